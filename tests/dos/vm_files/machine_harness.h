// A machine with drive C: on a temporary folder, a key script, a virtual clock and the console
// captured, and one test program whose body each test writes in place.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>

#include "dos/api/files.h"
#include "dos/vm/fs/drive_fs.h"
#include "dos/vm/kernel/io.h"
#include "temp_folder.h"
#include "tests/dos/vm/harness.h"

namespace vm_files_test {

// The test program's instance: names and buffers handed to DOS must live here.
struct Body {
  uint8_t main(const dos::Startup& start);
  // Starts the same program as a child with the tail " CHILD".
  dos::Status exec_child();

  // Copies text into the name buffer (or the second one) as an ASCIZ name.
  const char* name(std::string_view text);
  const char* other(std::string_view text);

  uint16_t psp = 0;
  char name_buffer[128];
  char other_buffer[128];
  uint8_t data[4096];
  uint8_t dta[128];
  dos::MediaId media;
  dos::ExecBlock exec_block;
  char path[16];
  uint8_t tail[16];
  dos::EntrySlot break_slot;
  dos::EntrySlot critical_slot;
  uint8_t critical_answer = 3;  // what the test's INT 24h handler answers
  // Handlers that count their calls and pass them on to the vector they replaced.
  struct Probe {
    dos::EntrySlot slot;
    dos::FarPtr previous;
    uint16_t hits;
  };
  Probe probes[6];
};

// Points vector n at probe, which counts and passes each call on.
void install_probe(Body::Probe& probe, uint8_t n);

using BodyFn = std::function<uint8_t(Body&)>;

// Installs INT 24h and INT 23h handlers that note what they were called with. The INT 24h
// handler runs critical_hook (if set) before it answers.
void install_critical_handler(Body& b, uint8_t answer);
inline thread_local std::function<void()> critical_hook;
void install_break_handler(Body& b);

class IoTest : public vm_test::MachineTest {
 protected:
  explicit IoTest(vm::Settings settings = {});
  // Runs body as a program; a child that it starts with the tail " CHILD" runs child.
  vm::RunResult run(BodyFn body, BodyFn child = nullptr);
  vm::DosIo& io() { return vm::dos_io(machine); }
  vm::fs::DriveFs& drive_c() { return *drive_c_; }
  void keys(std::string_view script) { keys_->add(script); }
  // A key script with escapes, as vdos --keys takes it.
  void key_script(std::string_view text) {
    std::string error;
    ASSERT_TRUE(keys_->add_script(text, error)) << error;
  }
  const std::string& console() const { return console_->text; }

  TempFolder folder;

 private:
  vm::fs::DriveFs* drive_c_;
  vm::ScriptKeys* keys_;
  vm::CapturedOutput* console_;
};

}  // namespace vm_files_test
