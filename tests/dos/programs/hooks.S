// The resident part of HOOKS.EXE (hooks.cpp): a timer hook that makes a
// Ctrl-Break as the BIOS's keyboard interrupt does, a hook of the BIOS wait
// (INT 15h AH=86h) that reports failure, and a hook of DOS (INT 21h) that
// acts at a write to the file created last: the write fails, a Ctrl-Break
// comes with it, or DOS meets a critical error and asks the program's
// INT 24h handler what to do.

        .code16
        .section .text.hooks, "ax", @progbits

// void hooks_install(uint32_t breakTicks, uint32_t waitMode,
//                    uint32_t writeMode, uint32_t writeNumber): sets the
// hooks' values and points INT 1Ch, INT 15h and INT 21h at them.
        .globl  hooks_install
        .type   hooks_install, @function
hooks_install:
        movl    4(%esp), %eax
        movw    %ax, %cs:break_ticks
        movl    8(%esp), %eax
        movb    %al, %cs:wait_mode
        movl    12(%esp), %eax
        movb    %al, %cs:write_mode
        movl    16(%esp), %eax
        movw    %ax, %cs:write_number
        pushw   %es
        pushw   %ds
        pushl   %ebx
        pushl   %edx
        movw    $0x351C, %ax
        int     $0x21
        movw    %bx, %cs:old_tick
        movw    %es, %cs:old_tick + 2
        movw    $0x3515, %ax
        int     $0x21
        movw    %bx, %cs:old_system
        movw    %es, %cs:old_system + 2
        pushw   %cs
        popw    %ds
        movw    $0x251C, %ax
        movw    $on_tick, %dx
        int     $0x21
        movw    $0x2515, %ax
        movw    $on_system, %dx
        int     $0x21
        cmpb    $0, %cs:write_mode
        je      1f
        movw    $0x3521, %ax
        int     $0x21
        movw    %bx, %cs:old_dos
        movw    %es, %cs:old_dos + 2
        movw    $0x2521, %ax
        movw    $on_dos, %dx
        int     $0x21
1:      popl    %edx
        popl    %ebx
        popw    %ds
        popw    %es
        retl

// INT 1Ch, 18.2 times a second. When the count of ticks runs out: what
// the BIOS does on Ctrl-Break: the keyboard buffer emptied, the break flag
// (bit 7 of 0040:0071h) set, INT 1Bh, and a zero key code in the buffer.
on_tick:
        cmpw    $0, %cs:break_ticks
        je      1f
        decw    %cs:break_ticks
        jnz     1f
        call    make_break
1:      ljmp    *%cs:old_tick

make_break:
        pushw   %ds
        pushw   %ax
        pushw   %bx
        movw    $0x40, %ax
        movw    %ax, %ds
        movw    0x1A, %ax
        movw    %ax, 0x1C
        orb     $0x80, 0x71
        int     $0x1B
        movw    0x1C, %bx
        movw    $0, (%bx)
        addw    $2, %bx
        cmpw    0x82, %bx
        jb      2f
        movw    0x80, %bx
2:      movw    %bx, 0x1C
        popw    %bx
        popw    %ax
        popw    %ds
        ret

// INT 15h. AH=86h (wait CX:DX microseconds): mode 1 reports failure at
// once, without waiting; mode 2 lets the BIOS wait and then reports
// failure. Everything else goes to the BIOS.
on_system:
        cmpb    $0x86, %ah
        jne     1f
        cmpb    $0, %cs:wait_mode
        je      1f
        cmpb    $1, %cs:wait_mode
        je      2f
        pushf
        lcall   *%cs:old_system
2:      pushw   %bp
        movw    %sp, %bp
        orw     $1, 6(%bp)              // the caller's carry flag
        popw    %bp
        movb    $0x86, %ah
        iret
1:      ljmp    *%cs:old_system

// INT 21h. AH=3Ch (create): the handle DOS gives is the file created last,
// and the count of its writes starts again. AH=40h (write) to that handle:
// at its write_number-th write, once, write_mode says what happens:
//   1  the write fails (carry set, AX=5, access denied) and writes nothing;
//   2  a Ctrl-Break as the BIOS makes it, then the write as DOS does it;
//   3  a critical error (write fault on drive C, in the data area; fail,
//      retry and ignore allowed): the program's INT 24h handler is called
//      as DOS calls it, and its answer obeyed: fail (3) fails the write
//      (carry set, AX=53h), ignore (0) returns as if all was written,
//      retry (1) makes the write, abort (2) ends the program with
//      status 2.
on_dos:
        cmpb    $0x3C, %ah
        je      .Lcreate
        cmpb    $0x40, %ah
        jne     .Lchain
        cmpw    %cs:created_handle, %bx
        jne     .Lchain
        cmpw    $0, %cs:writes_left
        je      .Lchain
        decw    %cs:writes_left
        jnz     .Lchain
        movw    $0, %cs:write_number    // once: later creates count no writes
        cmpb    $1, %cs:write_mode
        je      .Lfail
        cmpb    $2, %cs:write_mode
        je      .Lbreak
        jmp     .Lcritical
.Lchain:
        ljmp    *%cs:old_dos

.Lcreate:
        pushf
        lcall   *%cs:old_dos
        jc      .Lreturn
        movw    %ax, %cs:created_handle
        pushw   %ax
        movw    %cs:write_number, %ax
        movw    %ax, %cs:writes_left
        popw    %ax
        clc
        jmp     .Lreturn

.Lfail:
        movw    $5, %ax
        stc
        jmp     .Lreturn

.Lbreak:
        call    make_break
        jmp     .Lchain

.Lcritical:
        pushw   %bx
        pushw   %cx
        pushw   %dx
        pushw   %si
        pushw   %di
        pushw   %bp
        pushw   %ds
        pushw   %es
        movw    $0x3F02, %ax            // write, data area, fail/retry/ignore; drive C
        movw    $0x000A, %di            // write fault
        xorw    %si, %si
        movw    %si, %bp
        movw    %si, %es
        pushf
        lcall   *%es:0x24 * 4
        popw    %es
        popw    %ds
        popw    %bp
        popw    %di
        popw    %si
        popw    %dx
        popw    %cx
        popw    %bx
        cmpb    $3, %al
        je      1f
        cmpb    $0, %al
        je      2f
        cmpb    $1, %al
        je      3f
        movw    $0x4C02, %ax            // abort
        jmp     .Lchain
1:      movw    $0x53, %ax              // fail: "fail on INT 24h"
        stc
        jmp     .Lreturn
2:      movw    %cx, %ax                // ignore: as if written
        clc
        jmp     .Lreturn
3:      movb    $0x40, %ah              // retry
        jmp     .Lchain

// Returns from INT 21h with the carry flag as it is now, in the caller's
// flags.
.Lreturn:
        pushw   %bp
        movw    %sp, %bp
        jc      1f
        andw    $0xFFFE, 6(%bp)
        popw    %bp
        iret
1:      orw     $1, 6(%bp)
        popw    %bp
        iret

        .balign 2
old_tick:       .long 0
old_system:     .long 0
old_dos:        .long 0
break_ticks:    .word 0
write_number:   .word 0
writes_left:    .word 0
created_handle: .word 0xFFFF
wait_mode:      .byte 0
write_mode:     .byte 0

        .section .note.GNU-stack, "", @progbits
