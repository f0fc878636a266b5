/* A .COM program with the 16-byte embedded-program header: a short jump over it to 110h, the
   run flags at 105h, the image size at 109h and the exit gate at 10Bh, stored as INT 21h. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)
PROVIDE(__stack_size = 4096);
PROVIDE(__header_tag = 0x00);
PROVIDE(__header_tag_word = 0x0000);

SECTIONS
{
  . = 0x100;
  .header : {
    BYTE(0xEB) BYTE(0x0E)
    BYTE(__header_tag)
    SHORT(__header_tag_word)
    BYTE(0x00)
    BYTE(0x00)
    BYTE(0xFD) BYTE(0xFC)
    SHORT(__image_end - 0x100)
    BYTE(0xCD) BYTE(0x21) BYTE(0x00) BYTE(0x00) BYTE(0x00)
  }
  __run_flags = 0x105;
  __exit_gate = 0x10B;
  INCLUDE com-body.ld
}
