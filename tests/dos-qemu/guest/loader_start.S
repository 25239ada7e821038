// The test loader's entry and the code that must be written in assembly:
// the INT 21h entry, the entries of the DOS vectors it does not serve, and
// the jump into the program.
//
// The loader runs at 1000:0000 with CS = DS = ES = SS (loader.ld). Its C++
// code is 32-bit code run in real mode; it is called with calll and
// returns with retl, with arguments in 32-bit stack slots.

        .code16
        .section .startup, "ax", @progbits
        .globl  _start
_start:
        // From the boot sector: DL = the boot drive, CX = loader sectors.
        cli
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $__stack_top, %esp
        sti
        cld
        movw    $__bss_start, %di
        movw    %cx, %bx
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movzwl  %bx, %ecx
        movzbl  %dl, %edx
        pushl   %ecx
        pushl   %edx
        calll   loader_main             // never returns
1:      cli
        hlt
        jmp     1b

// INT 21h. The caller's registers go to loader_registers (layout in
// loader.cpp: eax 0, ebx 4, ecx 8, edx 12, esi 16, edi 20, ebp 24, ds 28,
// es 30, ip 32, cs 34, flags 36), the loader's C++ code serves the call on
// its own stack and changes them, and they go back to the caller, the
// carry flag of the returned flags included.
        .globl  loader_int21_entry
loader_int21_entry:
        movl    %eax, %cs:loader_registers + 0
        movl    %ebx, %cs:loader_registers + 4
        movl    %ecx, %cs:loader_registers + 8
        movl    %edx, %cs:loader_registers + 12
        movl    %esi, %cs:loader_registers + 16
        movl    %edi, %cs:loader_registers + 20
        movl    %ebp, %cs:loader_registers + 24
        movw    %ds, %cs:loader_registers + 28
        movw    %es, %cs:loader_registers + 30
        movw    %sp, %bp
        movw    %ss:0(%bp), %ax
        movw    %ax, %cs:loader_registers + 32
        movw    %ss:2(%bp), %ax
        movw    %ax, %cs:loader_registers + 34
        movw    %ss:4(%bp), %ax
        movw    %ax, %cs:loader_registers + 36
        movw    %ss, %cs:caller_ss
        movl    %esp, %cs:caller_esp
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $__stack_top, %esp
        sti                             // the BIOS disk and timer need it
        cld
        calll   loader_int21
        cli
        movw    caller_ss, %ss
        movl    caller_esp, %esp
        movw    %sp, %bp
        movw    loader_registers + 36, %ax
        movw    %ax, %ss:4(%bp)
        movl    loader_registers + 0, %eax
        movl    loader_registers + 4, %ebx
        movl    loader_registers + 8, %ecx
        movl    loader_registers + 12, %edx
        movl    loader_registers + 16, %esi
        movl    loader_registers + 20, %edi
        movl    loader_registers + 24, %ebp
        movw    loader_registers + 30, %es
        movw    loader_registers + 28, %ds
        iret

// INT 16h, before the BIOS serves it: the Enter keys the disk asks for
// beyond the 15 the BIOS keyboard buffer holds go into that buffer as it
// empties (loader_keys_left of them remain), so that a program can take
// more keys than the buffer holds. The BIOS itself then serves the call.
// The buffer lies in the BIOS data area, its bounds at 40:80h and 40:82h,
// its head and tail at 40:1Ah and 40:1Ch.
        .globl  loader_int16_entry
loader_int16_entry:
        cmpw    $0, %cs:loader_keys_left
        je      .Lbios16
        pushw   %ax
        pushw   %bx
        pushw   %ds
        movw    $0x40, %ax
        movw    %ax, %ds
.Ltop_up:
        cmpw    $0, %cs:loader_keys_left
        je      .Lfull
        movw    0x1C, %bx               // the tail: where the next key goes
        leaw    2(%bx), %ax
        cmpw    0x82, %ax
        jb      .Linside
        movw    0x80, %ax
.Linside:
        cmpw    0x1A, %ax               // the tail would meet the head: full
        je      .Lfull
        movw    $0x1C0D, (%bx)          // Enter: scan code 1Ch, character 0Dh
        movw    %ax, 0x1C
        decw    %cs:loader_keys_left
        jmp     .Ltop_up
.Lfull:
        popw    %ds
        popw    %bx
        popw    %ax
.Lbios16:
        ljmp    *%cs:loader_old_int16

// The DOS vectors that the loader does not serve: each stops the run with
// a message that names it.
        .macro  UNSERVED vector
        .globl  loader_int\vector\()_entry
loader_int\vector\()_entry:
        cli
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $__stack_top, %esp
        pushl   $0x\vector
        calll   loader_unserved_vector
        .endm

        UNSERVED 20                     // program end
        UNSERVED 25                     // absolute disk read
        UNSERVED 26                     // absolute disk write
        UNSERVED 27                     // end and stay resident
        UNSERVED 2F                     // multiplex

// void loader_run_program(psp, cs, ip, ss, sp): enters the program as DOS
// does, with DS = ES = its PSP and the stack of its header.
        .globl  loader_run_program
loader_run_program:
        movw    4(%esp), %bx
        movw    8(%esp), %cx
        movw    12(%esp), %dx
        movw    16(%esp), %si
        movw    20(%esp), %di
        cli
        movw    %si, %ss
        movzwl  %di, %esp
        sti
        pushw   %cx
        pushw   %dx
        movw    %bx, %ds
        movw    %bx, %es
        xorl    %eax, %eax
        xorl    %ebx, %ebx
        xorl    %ecx, %ecx
        xorl    %edx, %edx
        xorl    %esi, %esi
        xorl    %edi, %edi
        xorl    %ebp, %ebp
        lretw

        .balign 4
caller_esp:     .long 0
caller_ss:      .word 0

        .section .note.GNU-stack, "", @progbits
