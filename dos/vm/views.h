// The dos/api structure views over the machine's own memory, for the kernel.
#pragma once
#include "dos/api/structures.h"
#include "dos/vm/memory.h"

namespace vm {

struct MemoryAccess {
  Memory* memory = nullptr;
  uint8_t read8(FarPtr p) const { return memory->read8(p); }
  uint16_t read16(FarPtr p) const { return memory->read16(p); }
  void write8(FarPtr p, uint8_t v) const { memory->write8(p, v); }
  void write16(FarPtr p, uint16_t v) const { memory->write16(p, v); }
};

using Psp = dos::BasicPsp<MemoryAccess>;
using Mcb = dos::BasicMcb<MemoryAccess>;
using Environment = dos::BasicEnvironment<MemoryAccess>;
using FindRecord = dos::BasicFindRecord<MemoryAccess>;
using Fcb = dos::BasicFcb<MemoryAccess>;
using ExecParameters = dos::BasicExecParameters<MemoryAccess>;
using ListOfLists = dos::BasicListOfLists<MemoryAccess>;

inline Psp psp_at(Memory& m, uint16_t seg) {
  return Psp(seg, MemoryAccess{&m});
}
inline Mcb mcb_at(Memory& m, uint16_t seg) {
  return Mcb(seg, MemoryAccess{&m});
}
inline Environment environment_at(Memory& m, uint16_t seg) {
  return Environment(seg, MemoryAccess{&m});
}
inline ExecParameters exec_parameters_at(Memory& m, FarPtr p) {
  return ExecParameters(p, MemoryAccess{&m});
}
inline ListOfLists list_of_lists_at(Memory& m, FarPtr p) {
  return ListOfLists(p, MemoryAccess{&m});
}

}  // namespace vm
