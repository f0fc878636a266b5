// DOS memory blocks (INT 21h functions 48h, 49h, 4Ah). Sizes are in paragraphs of 16 bytes;
// a block is named by the segment of its first data byte.
#pragma once
#include <cstdint>

#include "dos/api/result.h"

namespace dos {

// Allocates a block owned by the current process. On insufficient_memory, *largest (when
// given) receives the size of the largest free block.
Result<uint16_t> alloc(uint16_t paragraphs, uint16_t* largest = nullptr);

// The size of the largest free block: what a request for FFFFh paragraphs reports.
uint16_t largest_free_block();

// Releases a block.
Status free(uint16_t segment);

// Changes a block's size in place. On insufficient_memory, *largest (when given) receives the
// most the block can have.
Status resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest = nullptr);

}  // namespace dos
