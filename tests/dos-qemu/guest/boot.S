// The boot sector of the test disk. The BIOS loads it to 0000:7C00 and
// enters it with DL = the boot drive. It reads the loader, which starts at
// the disk's second sector and is as many sectors long as the word at
// offset 1FCh says (make_disk.py writes it), to 1000:0000 with the BIOS's
// LBA read, and enters it with DL = the drive and CX = that count.
// A failure is written to the loader's log, the first serial port (set to
// 8N1 at 115200 baud first: the BIOS leaves it at 5 data bits), and to the
// debug console (port E9h), and ends QEMU through isa-debug-exit.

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

        movw    $0x3FB, %dx             // COM1 line control: divisor latch
        movb    $0x80, %al
        outb    %al, %dx
        movw    $0x3F8, %dx             // divisor 1: 115200 baud
        movb    $1, %al
        outb    %al, %dx
        incw    %dx
        xorb    %al, %al
        outb    %al, %dx
        movw    $0x3FB, %dx             // 8 data bits, no parity, 1 stop bit
        movb    $0x03, %al
        outb    %al, %dx

        movb    drive, %dl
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
        movb    $0x20, %ah              // the UART takes a byte
        call    wait_serial
        lodsb
        testb   %al, %al
        jz      .Lend
        movw    $0x3F8, %dx
        outb    %al, %dx
        outb    %al, $0xE9
        jmp     .Lfail
.Lend:
        movb    $0x60, %ah              // ... and has sent them all
        call    wait_serial
        movb    $0xFE, %al              // no program ran
        .globl  boot_final_write        // where the Bochs test stops
boot_final_write:
        outb    %al, $0xF4
1:      cli
        hlt
        jmp     1b

// Waits (bounded) until the line status register has the bits in AH.
wait_serial:
        movw    $0x3FD, %dx
        xorw    %cx, %cx
1:      inb     %dx, %al
        andb    %ah, %al
        cmpb    %ah, %al
        je      2f
        loop    1b
2:      ret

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
