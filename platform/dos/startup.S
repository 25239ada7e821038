// Program entry of the MS-DOS executable, and the interrupt handlers that
// must live in the code segment.
//
// DOS enters with CS:IP and SS:SP as the MZ header sets them (SS is the data
// segment, SP the top of the stack) and DS = ES = the program segment
// prefix. The code below checks for a 386, points DS and ES at the data
// segment, clears BSS, keeps the PSP segment, installs the Ctrl-Break and
// critical-error handlers, points FS at the far texts' segment (which
// follows the code segment, and which FS keeps for the whole run), runs the
// static constructors and calls the program. Every end goes through
// ferro_dos_exit, which puts the BIOS Ctrl-Break vector back before INT 21h
// AH=4Ch (DOS restores its own vectors 22h-24h from the PSP).
//
// The C++ code is 32-bit code run in real mode (operand and address size
// prefixes); it calls and returns with 32-bit return addresses, so this
// file calls it with calll and returns to it with retl.

        .code16
        .section .startup, "ax", @progbits
        .globl  _start
_start:
        // A 386 or later: on an 8086 flag bits 12-15 cannot be cleared, on
        // a 286 in real mode they cannot be set. Until the check has passed
        // the code must run on an 8086: it is assembled as 8086 code, so
        // that a conditional jump whose target lies too far for the short
        // form becomes a jump around a near jump (the 386's near form, 0Fh
        // 8xh, is POP CS on an 8086), and its failure path lies beside it.
        // A test disassembles everything up to ferro_cpu_checked.
        .arch   i8086
        cld
        pushf
        pushf
        popw    %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      .Lnot386
        movw    $0x7000, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        testw   $0x7000, %ax
        jz      .Lnot386
        popf
        jmp     ferro_cpu_checked

.Lnot386:
        popf
        pushw   %cs
        popw    %ds
        movw    $not386_message, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax            // status 1: kExitCpuTooOld (platform.h)
        int     $0x21

not386_message:
        .ascii  "FERRO needs an 80386 or later processor.\r\n$"

        .globl  ferro_cpu_checked
ferro_cpu_checked:
        .arch   default
        movw    %ds, %bx                // the PSP
        movw    %ss, %ax                // the data segment
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %cs:data_segment
        movl    $__stack_top, %esp      // the upper half of ESP must be 0

        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    %bx, ferro_psp_segment

        // Ctrl-Break: the BIOS calls INT 1Bh from its keyboard interrupt.
        movw    $0x351B, %ax
        int     $0x21
        movw    %bx, %cs:old_break_offset
        movw    %es, %cs:old_break_segment
        pushw   %ds
        pushw   %cs
        popw    %ds
        movw    $0x251B, %ax
        movw    $on_break, %dx
        int     $0x21
        // Ctrl-C seen by DOS ends the program as Ctrl-Break does.
        movw    $0x2523, %ax
        movw    $on_dos_break, %dx
        int     $0x21
        // A critical error (drive not ready, write protect) fails the DOS
        // call instead of asking the user; the program reports the failure.
        movw    $0x2524, %ax
        movw    $on_critical_error, %dx
        int     $0x21
        popw    %ds
        pushw   %ds
        popw    %es
        // FS from here on: the INT 21h calls above need not keep it.
        movw    %cs, %ax
        addw    $__text_paragraph, %ax
        movw    %ax, %fs

        movw    $__init_array_start, %si
.Lconstructors:
        cmpw    $__init_array_end, %si
        jae     .Lmain
        pushw   %si
        movl    (%si), %eax
        calll   *%eax
        popw    %si
        addw    $4, %si
        jmp     .Lconstructors
.Lmain:
        calll   ferro_dos_main
        pushl   %eax
        pushl   %eax                    // as if called: a return address slot
        jmp     ferro_dos_exit

// void ferro_dos_exit(int status), never returns.
        .globl  ferro_dos_exit
        .type   ferro_dos_exit, @function
ferro_dos_exit:
        cli
        movw    %cs:data_segment, %ax
        movw    %ax, %ss
        movl    %esp, %ebx
        sti
        movb    4(%ebx), %bl            // the status
        pushw   %bx
        pushw   %ds
        movw    $0x251B, %ax
        lds     %cs:old_break_offset, %dx
        int     $0x21
        popw    %ds
        popw    %bx
        movb    %bl, %al
        movb    $0x4C, %ah
        int     $0x21
1:      hlt
        jmp     1b

// INT 1Bh: note the key; the console ends the program at its next call.
on_break:
        pushw   %ds
        movw    %cs:data_segment, %ds
        movb    $1, ferro_break_pressed
        popw    %ds
        iret

// INT 23h: DOS met Ctrl-C or Ctrl-Break during one of its calls.
on_dos_break:
        movw    %cs:data_segment, %ax
        movw    %ax, %ds
        movw    %ax, %es
        pushl   $255
        pushl   $255
        jmp     ferro_dos_exit

// INT 24h: answer "fail".
on_critical_error:
        movb    $3, %al
        iret

        .balign 2
data_segment:           .word 0
old_break_offset:       .word 0
old_break_segment:      .word 0

        .section .data
        .globl  ferro_psp_segment
        .globl  ferro_break_pressed
        .balign 2
ferro_psp_segment:      .word 0
ferro_break_pressed:    .byte 0

        .section .note.GNU-stack, "", @progbits
