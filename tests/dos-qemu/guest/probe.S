// PROBE.EXE: a small MS-DOS program that shows what the test loader gives
// a program, each on one line of standard output: the command tail, the
// handle table entry of handle 1, the path at the end of the environment,
// the relocated segment word, a file read whole (size from a seek to the
// end, then the bytes), the error of opening a missing file, a created
// file, and the key typed ahead. It ends with exit status 7. When its
// command tail starts with "S" it first calls a DOS function that the
// loader does not provide (AH=30h), with "I" it raises INT 20h.
//
// Tiny model: CS = DS = ES = SS, offsets from the start of the load image
// (probe.ld places the MZ header before it).

        .code16
        .section .header, "a", @progbits
        .ascii  "MZ"
        .word   __last_page_bytes
        .word   __pages
        .word   1                       // one relocation
        .word   2                       // header paragraphs
        .word   0x100                   // 4 KB of stack after the image
        .word   0x100
        .word   0                       // SS
        .word   __stack_top             // SP
        .word   0                       // checksum
        .word   _start                  // IP
        .word   0                       // CS
        .word   0x1C                    // the relocation table
        .word   0                       // overlay
        .word   relocated, 0            // the one relocation: relocated's segment word

        .section .text, "ax", @progbits
        .globl  _start
_start:
        movw    %ds, %cs:psp
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        cld

        // tail=[...]
        movw    $text_tail, %si
        call    write_text
        pushw   %ds
        movw    psp, %ds
        movzbw  0x80, %cx
        movw    $0x81, %si
        movw    $buffer, %di
        rep movsb
        popw    %ds
        movw    psp, %fs
        movzbw  %fs:0x80, %cx
        movw    $buffer, %dx
        call    write_bytes
        movw    $text_close, %si
        call    write_text

        // sft=XX
        movw    $text_sft, %si
        call    write_text
        movw    psp, %fs
        movb    %fs:0x19, %al
        call    write_hex
        call    write_line_end

        // path=...
        movw    $text_path, %si
        call    write_text
        movw    psp, %fs
        movw    %fs:0x2C, %fs
        xorw    %si, %si
1:      cmpb    $0, %fs:(%si)           // a variable, or the empty string
        je      3f
2:      incw    %si
        cmpb    $0, %fs:(%si)
        jne     2b
        incw    %si
        jmp     1b
3:      addw    $3, %si                 // the zero and the count word
        movw    $buffer, %di
4:      movb    %fs:(%si), %al
        testb   %al, %al
        jz      5f
        movb    %al, (%di)
        incw    %si
        incw    %di
        jmp     4b
5:      movw    %di, %cx
        subw    $buffer, %cx
        movw    $buffer, %dx
        call    write_bytes
        call    write_line_end

        // reloc=ok: the loader added the load segment to the word
        movw    $text_reloc_ok, %si
        movw    relocated, %ax
        movw    %cs, %bx
        cmpw    %ax, %bx
        je      1f
        movw    $text_reloc_bad, %si
1:      call    write_text

        // size=XXXX, then the file's bytes
        movw    $0x3D00, %ax
        movw    $name_probe, %dx
        int     $0x21
        jc      fail
        movw    %ax, handle
        movw    %ax, %bx
        movw    $0x4202, %ax
        xorw    %cx, %cx
        xorw    %dx, %dx
        int     $0x21
        jc      fail
        movw    %ax, size
        movw    %dx, size + 2
        movw    $text_size, %si
        call    write_text
        movb    size + 3, %al
        call    write_hex
        movb    size + 2, %al
        call    write_hex
        movb    size + 1, %al
        call    write_hex
        movb    size, %al
        call    write_hex
        call    write_line_end
        movw    $0x4200, %ax
        movw    handle, %bx
        xorw    %cx, %cx
        xorw    %dx, %dx
        int     $0x21
        jc      fail
        movb    $0x3F, %ah
        movw    handle, %bx
        movw    $1024, %cx
        movw    $buffer, %dx
        int     $0x21
        jc      fail
        movw    %ax, %cx
        movw    $buffer, %dx
        call    write_bytes
        movb    $0x3E, %ah
        movw    handle, %bx
        int     $0x21
        jc      fail

        // missing=02
        movw    $0x3D00, %ax
        movw    $name_missing, %dx
        int     $0x21
        jnc     fail
        pushw   %ax
        movw    $text_missing, %si
        call    write_text
        popw    %ax
        call    write_hex
        call    write_line_end

        // OUT.TXT holds "created"
        movb    $0x3C, %ah
        xorw    %cx, %cx
        movw    $name_out, %dx
        int     $0x21
        jc      fail
        movw    %ax, %bx
        movb    $0x40, %ah
        movw    $text_created_end - text_created, %cx
        movw    $text_created, %dx
        int     $0x21
        jc      fail
        movb    $0x3E, %ah
        int     $0x21
        jc      fail

        // key=XX, the ASCII code of the first key typed ahead
        movw    $text_key, %si
        call    write_text
        movb    $0x01, %ah
        int     $0x16
        jz      1f
        movb    $0x00, %ah
        int     $0x16
        call    write_hex
        jmp     2f
1:      movw    $text_none, %si
        call    write_text
2:      call    write_line_end

        movw    psp, %fs                // the first word's first letter
        movw    $0x81, %si
1:      movb    %fs:(%si), %al
        incw    %si
        cmpb    $' ', %al
        je      1b
        cmpb    $'S', %al
        jne     1f
        movw    $0x3000, %ax            // the DOS version: not provided
        int     $0x21
1:      cmpb    $'I', %al
        jne     1f
        int     $0x20
1:      movw    $0x4C07, %ax
        int     $0x21

fail:   movw    $text_fail, %si
        call    write_text
        movw    $0x4C01, %ax
        int     $0x21

// Writes the zero-terminated text at SI to handle 1.
write_text:
        movw    %si, %dx
        xorw    %cx, %cx
1:      lodsb
        testb   %al, %al
        jz      write_bytes
        incw    %cx
        jmp     1b
// Writes CX bytes at DX to handle 1.
write_bytes:
        pushw   %ax
        pushw   %bx
        movb    $0x40, %ah
        movw    $1, %bx
        int     $0x21
        popw    %bx
        popw    %ax
        ret
write_line_end:
        movw    $text_line_end, %si
        jmp     write_text
// Writes AL as two hex digits.
write_hex:
        pushw   %ax
        movw    $digits, %bx
        movb    %al, %ah
        shrb    $4, %al
        xlat
        movb    %al, hex_text
        movb    %ah, %al
        andb    $0x0F, %al
        xlat
        movb    %al, hex_text + 1
        movw    $hex_text, %si
        call    write_text
        popw    %ax
        ret

digits:         .ascii "0123456789ABCDEF"
text_tail:      .asciz "tail=["
text_close:     .asciz "]\r\n"
text_sft:       .asciz "sft="
text_path:      .asciz "path="
text_reloc_ok:  .asciz "reloc=ok\r\n"
text_reloc_bad: .asciz "reloc=bad\r\n"
text_size:      .asciz "size="
text_missing:   .asciz "missing="
text_key:       .asciz "key="
text_none:      .asciz "none"
text_fail:      .asciz "a DOS call failed\r\n"
text_line_end:  .asciz "\r\n"
text_created:   .ascii "created\r\n"
text_created_end:
name_probe:     .asciz "PROBE.TXT"
name_missing:   .asciz "C:\\NONE.TXT"
name_out:       .asciz "out.txt"
        .balign 2
psp:            .word 0
handle:         .word 0
size:           .long 0
relocated:      .word 0
hex_text:       .asciz "00"
        .balign 16
buffer:         .space 1024

        .section .note.GNU-stack, "", @progbits
