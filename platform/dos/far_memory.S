// The conventional memory above the data segment, for the heap of a full
// walk (ALL): DS and ES are given segment limits of 4 GB ("big real mode"),
// so that the compiled code's 32-bit offsets reach past 64 KB, and the
// program's memory block is grown to all that DOS has free.
//
// uint32_t ferro_big_real_mode(void): 1 when DS, ES and SS now reach 4 GB;
// 0 when the processor runs in virtual 8086 mode (a memory manager such as
// EMM386, or a DOS box), where the limits cannot be changed. A segment
// register loaded in real mode keeps the limit, so the program's own DS, ES
// and SS, put back at the end, keep it too. SS needs it as well as DS: the
// compiled code reaches memory through EBP or ESP as a base register with
// SS, the data segment too, whatever the pointer in EBP points to.
//
// uint32_t ferro_grow_memory_block(uint32_t psp): grows the block of the
// program segment prefix psp to the largest size DOS allows (INT 21h
// AH=4Ah) and returns that size in paragraphs, 0 when DOS refused.
        .code16

        .section .text.ferro_big_real_mode, "ax", @progbits
        .globl  ferro_big_real_mode
        .type   ferro_big_real_mode, @function
ferro_big_real_mode:
        smsw    %ax
        testb   $1, %al                 // PE: virtual 8086 mode
        jnz     .Lrefused
        pushl   %ebx
        pushw   %ds
        pushw   %es
        xorl    %eax, %eax
        movw    %cs, %ax
        shll    $4, %eax
        addl    $big_gdt, %eax          // the table's linear address
        movl    %eax, %cs:big_gdt_pointer + 2
        pushfw
        cli
        movw    %ss, %cx                // no stack from here until SS is back
        lgdtl   %cs:big_gdt_pointer
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        jmp     .Lprotected
.Lprotected:
        movw    $8, %bx                 // the 4 GB data descriptor
        movw    %bx, %ds
        movw    %bx, %es
        movw    %bx, %ss
        andb    $0xFE, %al
        movl    %eax, %cr0
        jmp     .Lreal
.Lreal:
        movw    %cx, %ss
        popfw
        popw    %es
        popw    %ds
        popl    %ebx
        movl    $1, %eax
        retl
.Lrefused:
        xorl    %eax, %eax
        retl

        .balign 8
big_gdt:
        .quad   0                       // the null descriptor
        .word   0xFFFF, 0x0000          // limit 0-15, base 0-15
        .byte   0x00, 0x92, 0xCF, 0x00  // base 16-23, data read/write, 4 KB units, limit 16-19, base 24-31
big_gdt_pointer:
        .word   15
        .long   0

        .section .text.ferro_grow_memory_block, "ax", @progbits
        .globl  ferro_grow_memory_block
        .type   ferro_grow_memory_block, @function
ferro_grow_memory_block:
        pushl   %ebx
        pushw   %es
        movw    10(%esp), %es           // psp, above ES, EBX and the return address
        movw    $0xFFFF, %bx            // more than DOS has: it answers with the largest size
        movb    $0x4A, %ah
        int     $0x21
        movb    $0x4A, %ah
        int     $0x21
        jc      .Lgrow_refused
        movzwl  %bx, %eax
        jmp     .Lgrow_done
.Lgrow_refused:
        xorl    %eax, %eax
.Lgrow_done:
        popw    %es
        popl    %ebx
        retl

        .section .note.GNU-stack, "", @progbits
