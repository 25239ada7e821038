// Software interrupts into the BIOS and DOS from the C++ code.
//
// void ferro_int_NN(InterruptRegisters* block) loads EAX, EBX, ECX, EDX, ESI
// and EDI from the block, raises interrupt NN and stores the six registers,
// the flags and ES back into it. Every other register (EBP and the upper
// halves included), DS, ES and FS (the far texts' segment) are kept for the
// caller whatever the BIOS does with them.
//
// Block layout (interrupt.h): eax 0, ebx 4, ecx 8, edx 12, esi 16, edi 20,
// flags 24 (16 bits), es 26 (16 bits, out only).

        .code16

        .macro  INTERRUPT vector
        .section .text.ferro_int_\vector, "ax", @progbits
        .globl  ferro_int_\vector
        .type   ferro_int_\vector, @function
ferro_int_\vector:
        pushal
        pushw   %fs
        pushw   %ds
        pushw   %es
        movl    42(%esp), %esi          // the block, above 38 saved bytes and the return address
        pushl   %esi
        movl    0(%esi), %eax
        movl    4(%esi), %ebx
        movl    8(%esi), %ecx
        movl    12(%esi), %edx
        movl    20(%esi), %edi
        movl    16(%esi), %esi
        int     $0x\vector
        pushfw
        pushw   %es
        pushl   %esi
        movw    14(%esp), %si           // the caller's DS
        movw    %si, %ds
        movl    8(%esp), %esi           // the block
        movl    %eax, 0(%esi)
        movl    %ebx, 4(%esi)
        movl    %ecx, 8(%esi)
        movl    %edx, 12(%esi)
        movl    %edi, 20(%esi)
        popl    %eax
        movl    %eax, 16(%esi)
        popw    %ax
        movw    %ax, 26(%esi)
        popw    %ax
        movw    %ax, 24(%esi)
        popl    %eax
        popw    %es
        popw    %ds
        popw    %fs
        popal
        retl
        .endm

        INTERRUPT 10                    // video
        INTERRUPT 15                    // system services (wait)
        INTERRUPT 16                    // keyboard
        INTERRUPT 21                    // DOS

        .section .note.GNU-stack, "", @progbits
