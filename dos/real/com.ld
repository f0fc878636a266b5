/* A plain .COM program: code at 100h behind the PSP. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)
PROVIDE(__stack_size = 4096);

SECTIONS
{
  . = 0x100;
  __run_flags = 0;
  __exit_gate = 0;
  INCLUDE com-body.ld
}
