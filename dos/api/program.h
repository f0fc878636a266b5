// How a program starts and ends, the same in every place.
//
// A program is a class with all its state as members (one instance per running process: in the
// virtual machine two processes may run the same program at once) and a member
//     uint8_t main(const dos::Startup& start);
// whose result is the exit code. Declare it once, in the program's own .cpp, with
//     DOS_PROGRAM(ClassName, ident)
// In real mode this is the image's entry: the instance is the image's static storage. In the
// virtual machine it defines `const dos::ProgramInfo ident`, which the system drive's table of
// programs names; the machine builds the instance inside the process's own memory, behind the
// loaded image, so far_of() works on its members.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dos/api/platform.h"

namespace dos {

struct Startup {
  uint16_t psp;  // command tail at psp:0080h, environment segment at psp:002Ch
};

struct ProgramInfo {
  const char* name;  // e.g. "TKT"
  size_t instance_size;
  size_t instance_align;
  void* (*construct)(void* where);
  uint8_t (*run)(void* self, const Startup& start);
};

}  // namespace dos

#if defined(DOS_REAL_MODE)
#define DOS_PROGRAM(Class, ident)                                   \
  extern "C" uint8_t dos_program_main(uint16_t psp) {               \
    static Class instance;                                          \
    return instance.main(::dos::Startup{psp});                      \
  }
#else
#include <new>
#define DOS_PROGRAM(Class, ident)                                                    \
  extern const ::dos::ProgramInfo ident;                                             \
  const ::dos::ProgramInfo ident{                                                    \
      #Class, sizeof(Class), alignof(Class),                                         \
      [](void* where) -> void* { return new (where) Class(); },                      \
      [](void* self, const ::dos::Startup& s) -> uint8_t {                           \
        return static_cast<Class*>(self)->main(s);                                   \
      }};
#endif
