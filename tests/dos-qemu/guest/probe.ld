/* PROBE.EXE: the 32-byte MZ header, then the tiny-model image from
 * offset 0 of its segment, padded to whole paragraphs. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)
SECTIONS
{
  .header 0 : AT(0) { KEEP(*(.header)) . = 0x20; }
  .text 0 : AT(0x20) { *(.text .text.*) *(.rodata .rodata.*) *(.data .data.*) *(.bss .bss.*) . = ALIGN(16); }
  __file_size = 0x20 + SIZEOF(.text);
  __last_page_bytes = __file_size % 512;
  __pages = (__file_size + 511) / 512;
  __stack_top = SIZEOF(.text) + 0x1000 - 2;
  /DISCARD/ : { *(.note .note.*) *(.comment) }
}
ASSERT(__stack_top < 0x10000, "PROBE.EXE does not fit one segment")
