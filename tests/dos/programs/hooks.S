// The resident part of HOOKS.EXE (hooks.cpp): a timer hook that makes a
// Ctrl-Break as the BIOS's keyboard interrupt does, and a hook of the
// BIOS wait (INT 15h AH=86h) that reports failure.

        .code16
        .section .text.hooks, "ax", @progbits

// void hooks_install(uint32_t breakTicks, uint32_t waitMode): sets the
// hooks' values and points INT 1Ch and INT 15h at them.
        .globl  hooks_install
        .type   hooks_install, @function
hooks_install:
        movl    4(%esp), %eax
        movw    %ax, %cs:break_ticks
        movl    8(%esp), %eax
        movb    %al, %cs:wait_mode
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
        popl    %edx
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
1:      ljmp    *%cs:old_tick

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

        .balign 2
old_tick:       .long 0
old_system:     .long 0
break_ticks:    .word 0
wait_mode:      .byte 0

        .section .note.GNU-stack, "", @progbits
