// The code that moves control between C++ and the rest of the machine: software interrupts,
// the common thunk behind every entry slot, and far transfers that may come back through a
// return point. Register images are laid out as the pushes below leave them, so the C++ side
// (platform.cpp) reads and writes them as plain structs.

asm(R"(
        .code16

# void dos_real_intr(uint32_t n, dos::Regs* r)
# Emulates INT n through the vector table (pushf, cli, far call), so every hook sees the call.
        .section .text.dos_real_intr,"ax",@progbits
        .globl dos_real_intr
dos_real_intr:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        push    %ds
        push    %es
        push    %fs
        push    %gs
        movzbw  28(%esp), %bx
        shl     $2, %bx
        xor     %ax, %ax
        mov     %ax, %fs
        pushl   %fs:(%bx)
        movw    36(%esp), %bx
        # An entry reached on a foreign stack runs below this point of ours.
        pushw   dos_real_free_sp
        movw    %sp, dos_real_free_sp
        push    %bx
        mov     0(%bx), %ax
        mov     4(%bx), %cx
        mov     6(%bx), %dx
        mov     8(%bx), %si
        mov     10(%bx), %di
        mov     12(%bx), %bp
        mov     18(%bx), %es
        pushw   16(%bx)
        mov     2(%bx), %bx
        pop     %ds
        pushf
        cli
        lcallw  *6(%esp)
        pushf
        push    %ds
        push    %bx
        mov     %ss, %bx
        mov     %bx, %ds
        mov     %sp, %bx
        mov     6(%bx), %bx
        mov     %ax, 0(%bx)
        mov     %cx, 4(%bx)
        mov     %dx, 6(%bx)
        mov     %si, 8(%bx)
        mov     %di, 10(%bx)
        mov     %bp, 12(%bx)
        mov     %es, 18(%bx)
        mov     %ss, 20(%bx)
        popw    2(%bx)
        popw    16(%bx)
        popw    26(%bx)
        add     $2, %sp
        popw    dos_real_free_sp
        add     $4, %sp
        pop     %gs
        pop     %fs
        pop     %es
        pop     %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        cld
        retl

# Reached by the near call in an entry slot: [sp] = slot + 3. Saves the full machine state on
# the caller's stack (44 bytes), moves to our own stack when the caller's is foreign, lets
# dos_real_enter run the entry, and resumes from the frame it returns (ss << 16 | sp):
# gs fs es ds, pushad image, then IP CS FLAGS for the IRET.
        .section .text.dos_real_entry_thunk,"ax",@progbits
        .globl dos_real_entry_thunk
dos_real_entry_thunk:
        pushf
        pushal
        push    %ds
        push    %es
        push    %fs
        push    %gs
        mov     %ss, %ax
        mov     %sp, %dx
        mov     %cs, %bx
        cmp     %ax, %bx
        je      1f
        mov     %bx, %ss
        mov     %cs:dos_real_free_sp, %sp
        sub     $16, %sp
1:
        # Keep clear of the saved block: the frame to resume may be written over it.
        sub     $16, %sp
        mov     %bx, %ds
        mov     %bx, %es
        movzwl  %sp, %esp
        cld
        movzwl  %dx, %edx
        movzwl  %ax, %eax
        pushl   %edx
        pushl   %eax
        calll   dos_real_enter
.Lresume_frame:
        mov     %ax, %bx
        shr     $16, %eax
        mov     %ax, %ss
        mov     %bx, %sp
        pop     %gs
        pop     %fs
        pop     %es
        pop     %ds
        popal
        iret

# void dos_real_transfer(uint32_t frame, const void* launch, uint16_t* save_sp_to)
# Pushes a resume frame (same layout as above, resuming at 2f) and stores its SP in
# *save_sp_to, so a return point can come back here. Then starts the 46-byte launch frame:
# at frame (ss << 16 | sp) where the caller has already written it, or when frame is 0 a copy
# of *launch just below the resume frame.
        .section .text.dos_real_transfer,"ax",@progbits
        .globl dos_real_transfer
dos_real_transfer:
        pushf
        push    %cs
        pushw   $2f
        pushal
        push    %ds
        push    %es
        push    %fs
        push    %gs
        movw    58(%esp), %bx
        test    %bx, %bx
        jz      1f
        mov     %sp, (%bx)
1:
        movw    %sp, dos_real_free_sp
        movl    50(%esp), %eax
        test    %eax, %eax
        jnz     .Lresume_frame
        movw    54(%esp), %si
        sub     $46, %sp
        mov     %sp, %di
        mov     $46, %cx
        cld
        rep movsb
        pop     %gs
        pop     %fs
        pop     %es
        pop     %ds
        popal
        iret
2:
        retl

        .text
        .code16gcc
)");
