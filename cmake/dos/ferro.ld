/* Lays out a real-mode MS-DOS executable in the small memory model and
 * writes its 32-byte MZ header itself; the image needs no relocations.
 *
 *   file offset 0      MZ header (2 paragraphs)
 *   file offset 20h    code segment: CS = load segment, offsets from 0
 *   then               text segment: FS, offsets from 0: the far texts
 *                      and name tables (text/far_text.h)
 *   then               data segment: DS = ES = SS, offsets from 0:
 *                      16 zero bytes (no object has the null address),
 *                      read-only data, data, constructor table, padding
 *                      that ends the file image on a 512-byte page,
 *                      then (not in the file) BSS, heap and stack.
 *
 * DOS loads exactly the pages that the header declares, so whatever the
 * build appends after the image (the vendor list) stays on disk. The data
 * segment is 64 KB long; the header asks DOS for all of it.
 *
 * Symbols given on the command line:
 *   __stack_size      bytes kept for the stack at the top of the data segment
 * and, from a program that holds device records (platform/dos/dos_heap.cpp),
 * for make_exe.py, which checks that the heap holds a full table of them:
 *   __record_size     sizeof(DeviceRecord)
 *   __record_slots    device records that must fit the heap
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)            /* "MZ" */
    SHORT(0)                 /* bytes in the last page: the image is whole pages */
    SHORT(__image_pages)     /* pages of 512 bytes, header included */
    SHORT(0)                 /* relocation entries */
    SHORT(2)                 /* header size in paragraphs */
    SHORT(__extra_paragraphs) /* memory needed beyond the image */
    SHORT(__extra_paragraphs) /* and no more */
    SHORT(__data_paragraph)  /* SS, relative to the load segment */
    SHORT(__stack_top)       /* SP */
    SHORT(0)                 /* checksum */
    SHORT(_start)            /* IP */
    SHORT(0)                 /* CS, relative to the load segment */
    SHORT(0x1C)              /* relocation table offset (empty table) */
    SHORT(0)                 /* overlay number */
    LONG(0)                  /* up to 32 bytes */
  }

  .text 0 : AT(0x20)
  {
    KEEP(*(.startup))
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_size = SIZEOF(.text);
  __text_paragraph = __code_size / 16;

  .fartext 0 : AT(0x20 + __code_size)
  {
    *(.fartext .fartext.*)
    . = ALIGN(16);
  }
  __text_size = SIZEOF(.fartext);
  __data_paragraph = (__code_size + __text_size) / 16;

  .data 0 : AT(0x20 + __code_size + __text_size)
  {
    LONG(0) LONG(0) LONG(0) LONG(0)
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
    . = ALIGN(16);
    __data_end = .;
    /* End the file image on a page: DOS loads whole pages. */
    . = . + (512 - (0x20 + __code_size + __text_size + .) % 512) % 512;
  }
  __image_size = 0x20 + __code_size + __text_size + SIZEOF(.data);
  __image_pages = __image_size / 512;

  /* BSS starts where the data end, over the zeros that pad the file image
   * to its last page: the startup clears BSS anyway, and the heap of device
   * records gets those bytes. */
  .bss __data_end (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }

  __heap_start = __bss_end;
  __heap_end = 0x10000 - __stack_size;
  __stack_top = 0xFFFC;
  __extra_paragraphs = (__code_size + __text_size + 0x10000 - (__image_size - 0x20)) / 16;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array .fini_array.* .dtors) }
}

/* Real mode gives every segment 64 KB; the emulators do not fault when an
 * offset runs past that, so these are the only guards. */
ASSERT(__code_size <= 0x10000, "the code exceeds its 64 KB segment")
ASSERT(__text_size <= 0x10000, "the far texts exceed their 64 KB segment")
ASSERT(__bss_end <= __heap_end, "data and BSS leave no room for the stack in the 64 KB data segment")
ASSERT(__image_size % 512 == 0, "the file image does not end on a page")
ASSERT(_start < 0x10000, "the entry lies outside the code segment")
