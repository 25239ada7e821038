// The boot sector of the test disk. The BIOS loads it to 0000:7C00 and
// enters it with DL = the boot drive. It reads the loader, which starts at
// the disk's second sector and is as many sectors long as the word at
// offset 1FCh says (make_disk.py writes it), to 1000:0000 with the BIOS's
// LBA read, and enters it with DL = the drive and CX = that count.
// A failure is written to the loader's log, the first serial port, and to
// the debug console (port E9h), and ends QEMU through isa-debug-exit.

        .code16
        .section .text
        .globl  _start
_start:
        cli
        xorw    %ax, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movw    $0x7C00, %sp
        sti
        cld
        movb    %dl, drive

        movw    $0x4100, %ax            // LBA reads available?
        movw    $0x55AA, %bx
        int     $0x13
        jc      .Lno_lba
        cmpw    $0xAA55, %bx
        jne     .Lno_lba

        movw    loader_sectors, %ax
        testw   %ax, %ax
        jz      .Lno_loader
        cmpw    $64, %ax
        ja      .Lno_loader
        movw    %ax, packet_count
        movw    $packet, %si
        movb    drive, %dl
        movb    $0x42, %ah
        int     $0x13
        jc      .Lread_failed

        movb    drive, %dl
        movw    loader_sectors, %cx
        ljmp    $0x1000, $0

.Lno_lba:
        movw    $no_lba, %si
        jmp     .Lfail
.Lno_loader:
        movw    $no_loader, %si
        jmp     .Lfail
.Lread_failed:
        movw    $read_failed, %si
.Lfail:
        movw    $0x3F8, %dx
.Lnext:
        lodsb
        testb   %al, %al
        jz      .Lend
        outb    %al, %dx
        outb    %al, $0xE9
        jmp     .Lnext
.Lend:
        movb    $0xFE, %al              // no program ran
        outb    %al, $0xF4
1:      cli
        hlt
        jmp     1b

no_lba:      .asciz "LOADER-STOP boot sector: the BIOS has no LBA disk reads\n"
no_loader:   .asciz "LOADER-STOP boot sector: no loader (0 or more than 64 sectors)\n"
read_failed: .asciz "LOADER-STOP boot sector: reading the loader failed\n"

drive:  .byte 0
        .balign 4
packet: .byte 16, 0                     // disk address packet
packet_count:
        .word 0
        .word 0, 0x1000                 // to 1000:0000
        .long 1, 0                      // from LBA 1

        .org    0x1FC
loader_sectors:
        .word   0
        .word   0xAA55
