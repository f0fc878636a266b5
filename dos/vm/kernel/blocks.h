// The memory control block chain: first-fit allocation, release and resizing, as functions
// 48h, 49h and 4Ah and the loader use them.
#pragma once
#include <cstdint>

#include "dos/vm/machine.h"

namespace vm {

struct BlockAnswer {
  Error error = Error::none;
  uint16_t segment = 0;  // the block's data segment
  uint16_t largest = 0;  // on insufficient_memory: the most that was available
};

BlockAnswer allocate_block(Machine& m, uint16_t paragraphs, uint16_t owner);
// The largest free block, after joining neighbouring free blocks.
BlockAnswer largest_free_block(Machine& m);
Error free_block(Machine& m, uint16_t segment);
BlockAnswer resize_block(Machine& m, uint16_t segment, uint16_t paragraphs);
// Releases every block a process owns (at its termination).
void free_blocks_of(Machine& m, uint16_t owner);
// Ends the calling process when its stack lies in memory it gave back (a free block): the
// block about to be handed out, or the child about to be loaded, would overwrite it. `doing`
// names the call ("allocating memory", "starting a program").
void refuse_stack_in_free_memory(Machine& m, const Regs& r, const char* doing);

}  // namespace vm
