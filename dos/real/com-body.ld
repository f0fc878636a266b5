/* Everything after the start address: code (start-up first), constants, data, then the parts
   that take no room in the file: .bss and the stack. */
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    *(.data .data.*)
  }
  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }
  . = ALIGN(16);
  . = . + __stack_size;
  __stack_top = .;
  __image_paragraphs = (__stack_top + 15) / 16;
  ASSERT(__stack_top <= 0xFFFE, "program, data and stack do not fit in the 64 KB of a .COM program")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
