// Programs that the launcher tests run inside the machine, and what they saw. PROBE is an
// embedded program (it looks at the program block it was started in); SPY hooks INT 21h and
// stays resident; FINDER makes a command search and the load and execute after it as the
// interpreter does; READER works on the virtual batch file; FAKE stands in for an interpreter
// whose code holds no usable patterns.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dos/api/platform.h"
#include "dos/vm/machine.h"

namespace selfbatch_test {

struct ProbeRun {
  std::string tail;  // count byte's worth of text after 80h
  uint8_t tail_count = 0;
  std::string fcb1, fcb2;  // name and extension, 11 characters each
  uint8_t run_flags = 0;
  uint8_t gate[5]{};
  uint16_t environment = 0;          // PSP:2Ch
  uint16_t service_environment = 0;  // the word 42FEh BX=FFFFh names
  uint16_t service_bx = 0;           // 42FEh BX=FFFEh
  uint8_t service_dl = 0;
  bool cx_refused = false;      // 42FEh BX=FFFFh CX=1: carry and AX=1
  bool resize_refused = false;  // 4Ah on the shared environment: carry and AX=8
  dos::FarPtr int21{};
  dos::FarPtr int23{};
  uint8_t int23_byte = 0;
  uint8_t forwarding[16]{};
  std::string launcher_environment;  // the first bytes at the segment the launcher's 2Ch names
  uint8_t stored_run_flags = 0xEE;   // in the launcher's copy of the image
  uint8_t stored_gate = 0xEE;
};

struct FinderRun {
  bool answered = false;
  uint16_t cx_after = 0;
  std::string found_name;
  bool rest_untouched = false;  // the DTA bytes other than the found name
  bool exec_ok = false;
};

struct ReaderRun {
  bool second_search_answered = false;  // success, the DTA left as it was
  bool lower_case_refused = false;
  bool opened = false;
  uint16_t device_info = 0xFFFF;
  uint32_t length = 0, current_after_read = 0;
  std::string first_bytes;
  uint16_t read_at_end = 0xFFFF;
  uint16_t read_far_beyond = 0xFFFF;  // 32 bytes at FFFFFFF0h
  uint16_t read_last_16 = 0xFFFF;     // 32 bytes at 16 before the end (seek from the end by -16)
  uint16_t environment_before = 0, environment_after = 0;
};

enum class FakeMode : uint8_t { plain, own_copy, decoys, no_return_code };

struct Observations {
  std::vector<ProbeRun> probes;
  std::vector<std::string> spy_calls;  // "find CX NAME", "exec NAME TAIL"
  bool spy_recording = false;
  dos::FarPtr spy_previous{};
  std::vector<FinderRun> finders;
  std::vector<ReaderRun> readers;
  std::string root_environment;  // ROOTZERO's block after the run of C:\SB.EXE
  FakeMode fake_mode = FakeMode::plain;
  bool fake_returned = false;
};

// The observations of the thread's current test.
Observations& observations();

// PROBE's image in the embedded form, as the builder embeds it.
std::vector<uint8_t> probe_image();

// Registers the programs and puts PROBE.COM, SPY.COM, FINDER.COM, READER.COM, FAKE.COM,
// ROOTZERO.COM and HOG.COM on the system drive.
void install_test_programs(vm::Machine& machine);

}  // namespace selfbatch_test
