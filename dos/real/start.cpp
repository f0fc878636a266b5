// Start-up of a real-mode .COM program: memory check, stack, .bss, constructors, the program's
// entry, and the one way out (the exit gate when the image carries one, else DOS function 4Ch).
//
// Link-script symbols used here: __image_paragraphs (image, data and stack), __stack_top,
// __bss_start/__bss_end, __init_array_start/__init_array_end, __run_flags (105h with the
// embedded-program header, else 0) and __exit_gate (10Bh with the header, else 0).

asm(R"(
        .section .text.start,"ax",@progbits
        .code16
        .globl _start
_start:
        cld
        # The block DOS (or the launcher) gave us must hold image, data and stack. Its size is in
        # our memory control block, which is right for both: the PSP's memory-top word describes
        # the launcher when we run embedded.
        mov     %cs, %ax
        dec     %ax
        mov     %ax, %es
        mov     %es:3, %bx
        mov     %cs, %ax
        mov     %ax, %es
        cmp     $__image_paragraphs, %bx
        jb      .Lno_memory
        movl    $__stack_top, %esp
        # Run as an ordinary program, give back what lies beyond us so that a program we start
        # with 4B00h finds memory. Under the launcher the block is the launcher's to manage.
        mov     $__run_flags, %si
        test    %si, %si
        jz      .Lshrink
        testb   $1, (%si)
        jnz     .Lclear_bss
.Lshrink:
        mov     $0x4a, %ah
        mov     $__image_paragraphs, %bx
        int     $0x21
.Lclear_bss:
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb
        movw    $__stack_top, dos_real_free_sp
        mov     $__init_array_start, %si
.Lconstructors:
        cmp     $__init_array_end, %si
        jae     .Lmain
        calll   *(%si)
        add     $4, %si
        jmp     .Lconstructors
.Lmain:
        mov     %cs, %ax
        movzwl  %ax, %eax
        pushl   %eax
        calll   dos_program_main
        jmp     .Lexit

.Lno_memory:
        mov     $.Lno_memory_text, %dx
        mov     $0x09, %ah
        int     $0x21
        mov     $0xff, %al
        jmp     .Lexit

        .globl dos_real_exit
dos_real_exit:
        movb    4(%esp), %al
.Lexit:
        mov     $0x4c, %ah
        mov     $__exit_gate, %bx
        test    %bx, %bx
        jz      .Lexit_dos
        jmp     *%bx
.Lexit_dos:
        int     $0x21

        .section .rodata
.Lno_memory_text:
        .ascii  "Not enough memory\r\n$"
        .text
        .code16gcc
)");
