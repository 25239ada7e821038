/* The test loader as one flat binary, run at 1000:0000 with CS = DS = ES
 * = SS: code, read-only data and data from offset 0, then BSS and the
 * stack at the top of the 64 KB segment. The boot sector loads at most 64
 * sectors. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  .text 0 :
  {
    KEEP(*(.startup))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(512);
  }
  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __stack_top = 0xFFF0;
  /* Nothing may need a constructor: nothing would run it. */
  .constructors (NOLOAD) : { *(.init_array .init_array.* .ctors .ctors.*) }
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array .fini_array.* .dtors) }
}

ASSERT(SIZEOF(.text) <= 64 * 512, "the loader exceeds the 64 sectors the boot sector reads")
ASSERT(__bss_end + 4096 <= __stack_top, "the loader leaves less than 4 KB of stack")
ASSERT(SIZEOF(.constructors) == 0, "the loader has static constructors")
