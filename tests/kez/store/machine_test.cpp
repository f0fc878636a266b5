// KEZ in the virtual machine with DOS rules (a DriveFs drive C:), against the host command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dos/vm/fs/drive_fs.h"
#include "dos/vm/kernel/host_console.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/machine.h"
#include "files/test_files.h"
#include "kez/frontend/driver.h"
#include "vm/folder_drive.h"

namespace {

namespace fs = std::filesystem;

using test_files::read_file;
using test_files::write_file;

std::string sample(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s(size, 0);
  for (char& c : s) c = char(random());
  return s;
}

// Every kez text is lines of printable bytes ended by CR LF; a NUL or an overlong line means
// bytes were lost or overwritten on the way out.
::testing::AssertionResult well_formed(const std::string& text) {
  size_t at = 0, line = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return ::testing::AssertionFailure() << "no CR LF after " << at;
    if (end - at > 90) return ::testing::AssertionFailure() << "line " << line << " too long";
    if (text.find('\0', at) < end) return ::testing::AssertionFailure() << "NUL in line " << line;
    at = end + 2;
    ++line;
  }
  return ::testing::AssertionSuccess();
}

struct MachineRun {
  uint8_t code;
  std::string console;
};

MachineRun run_kez(const fs::path& folder, const std::string& tail,
                   std::optional<uint64_t> quota = std::nullopt, bool ctrl_break = false,
                   uint16_t memory_top = 0xA000) {
  vm::Settings settings;
  settings.memory_top = memory_top;
  settings.environment.push_back("TZ=JST-9");
  vm::Machine machine(settings);
  vm::CapturedOutput& captured = test_vm::folder_as_drive_c(machine, folder, quota);
  machine.install_program(kez_program, "KEZ.COM");
  if (ctrl_break) vm::dos_io(machine).inject_break();
  vm::RunResult r = machine.run("Z:\\KEZ.COM", tail);
  EXPECT_EQ(r.error, dos::Error::none);
  return {r.code, captured.text};
}

class KezMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both file systems show host times as local times; give both processes the same zone.
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    fs::create_directories(dir_ / "vm");
    fs::create_directories(dir_ / "host");
  }
  test_files::TempFolder folder_{"kez-machine"};
  const fs::path& dir_ = folder_.path();
};

// The kez text of one run of the host command, to standard output.
std::string host_text(const fs::path& folder, const std::string& args) {
  std::string command = "cd '" + folder.string() +
                        "' && env -u KEZOPT -u KEZTZ TZ=JST-9 '" KEZ_COMMAND "' " + args +
                        " -so </dev/null >.out 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()) & 0xFFFF, 0) << args;
  std::string text = read_file(folder / ".out");
  fs::remove(folder / ".out");
  return text;
}

TEST_F(KezMachine, SameTextOnTheHostAndInTheMachine) {
  std::string data = sample(25000, 3);
  write_file(dir_ / "vm" / "data.lzh", data);
  write_file(dir_ / "host" / "data.lzh", data);
  fs::last_write_time(dir_ / "host" / "data.lzh", fs::last_write_time(dir_ / "vm" / "data.lzh"));
  struct Case {
    std::string dos, host;
  };
  for (const Case& c :
       {Case{"/s", "-s"}, Case{"/s8 /e /t 7", "-s8 -e -t 7"}, Case{"/ss /u", "-ss -u"},
        Case{"/sn /p !\"#$%", "-sn -p '!\"#$%'"}, Case{"/o /?", "-o -?"},
        Case{"/os /t 0", "-os -t 0"}, Case{"/s /mv 200", "-s -mv 200"}}) {
    MachineRun r = run_kez(dir_ / "vm", " DATA.LZH " + c.dos);
    EXPECT_EQ(r.code, 0) << c.dos << "\n" << r.console;
    // The outputs in the order a reader joins them: volumes by number, or the single file.
    std::vector<fs::path> outputs;
    for (const auto& entry : fs::directory_iterator(dir_ / "vm"))
      if (entry.path().stem() == "DATA" && entry.path().extension() != ".LZH")
        outputs.push_back(entry.path());
    std::sort(outputs.begin(), outputs.end());
    std::string machine_text;
    for (const fs::path& p : outputs) {
      machine_text += read_file(p);
      fs::remove(p);
    }
    EXPECT_FALSE(machine_text.empty()) << c.dos;
    EXPECT_TRUE(well_formed(machine_text)) << c.dos;
    std::string host = host_text(dir_ / "host", "data.lzh " + c.host);
    EXPECT_EQ(machine_text.size(), host.size()) << c.dos;
    EXPECT_TRUE(machine_text == host)
        << c.dos << ": first difference at "
        << std::mismatch(host.begin(), host.end(), machine_text.begin(), machine_text.end()).first -
               host.begin();
  }
}

// The free-space check asks for exactly the bytes that are then written.
TEST_F(KezMachine, DiskSpaceEstimateMeetsTheQuota) {
  std::string data = sample(30000, 5);
  write_file(dir_ / "vm" / "f.bin", data);
  write_file(dir_ / "host" / "f.bin", data);
  for (std::string mode :
       {"/s", "/s8 /e", "/ss /p !", "/o", "/sn /t 3", "/s /mv 200", "/os /e /mv 333"}) {
    std::string host_mode = mode;
    for (char& ch : host_mode)
      if (ch == '/') ch = '-';
    std::string text = host_text(dir_ / "host", "f.bin " + host_mode);
    // The volumes one after the other; every one but the last takes whole clusters.
    std::vector<uint64_t> volumes;
    for (size_t at = 0; at < text.size();) {
      size_t next = std::min(text.find("\r\n<<< ", at), text.find("\r\n\x1b[32mf.bin", at));
      next = next == std::string::npos ? text.size() : next + 2;
      volumes.push_back(next - at);
      at = next;
    }
    uint64_t needed = 0;
    for (size_t v = 0; v < volumes.size(); ++v)
      needed += v + 1 < volumes.size() ? (volumes[v] + 511) / 512 * 512 : volumes[v];
    uint64_t used = data.size();
    uint64_t room = (needed + 511) / 512 * 512;  // free space comes in 512-byte clusters
    MachineRun short_run = run_kez(dir_ / "vm", " F.BIN " + mode, used + room - 512);
    EXPECT_EQ(short_run.code, 2) << mode;  // the input that did not fit failed
    EXPECT_NE(short_run.console.find("disk full [ " + std::to_string(needed) +
                                     " bytes ] ... \askip this file.\r\n"),
              std::string::npos)
        << mode << "\n"
        << short_run.console;
    EXPECT_TRUE(short_run.console.ends_with("   0 file(s) stored.\r\n"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "vm"), fs::directory_iterator()), 1);
    MachineRun enough = run_kez(dir_ / "vm", " F.BIN " + mode, used + room);
    EXPECT_EQ(enough.code, 0) << mode << "\n" << enough.console;
    EXPECT_TRUE(enough.console.ends_with("   1 file(s) stored.\r\n")) << enough.console;
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(dir_ / "vm"))
      if (entry.path().stem() == "F" && entry.path().extension() != ".BIN")
        written.push_back(entry.path());
    std::sort(written.begin(), written.end());
    ASSERT_EQ(written.size(), volumes.size()) << mode;
    for (size_t v = 0; v < written.size(); ++v) {
      EXPECT_EQ(fs::file_size(written[v]), volumes[v]) << mode << " volume " << v + 1;
      fs::remove(written[v]);
    }
  }
}

TEST_F(KezMachine, DosRulesOnDriveC) {
  write_file(dir_ / "vm" / "readme.txt", "hello");
  fs::create_directories(dir_ / "vm" / "out");
  MachineRun r = run_kez(dir_ / "vm", " C:README.TXT /S /M C:\\OUT\\");
  EXPECT_EQ(r.code, 0) << r.console;
  EXPECT_NE(r.console.find("c:readme.txt: "), std::string::npos) << r.console;
  bool created = fs::exists(dir_ / "vm" / "out" / "README.KEZ") ||
                 fs::exists(dir_ / "vm" / "out" / "readme.kez");
  EXPECT_TRUE(created);
  MachineRun missing = run_kez(dir_ / "vm", " README.TXT /s /m Q:");
  EXPECT_EQ(missing.code, 255);
  EXPECT_NE(missing.console.find("\r\npath 'Q:' not found.\r\n"), std::string::npos);
  MachineRun console_input = run_kez(dir_ / "vm", " /s");
  EXPECT_EQ(console_input.code, 255);
  EXPECT_NE(console_input.console.find("Can't take input from a console."), std::string::npos);
}

TEST_F(KezMachine, CtrlBreakWritesTheSummaryAndEndsAbnormally) {
  write_file(dir_ / "vm" / "a.bin", "data");
  MachineRun r = run_kez(dir_ / "vm", " A.BIN /s", std::nullopt, true);
  EXPECT_EQ(r.code, 255) << r.console;
  EXPECT_TRUE(
      r.console.ends_with("\r\n   0 file(s) stored.\r\n   Aborted by the user.\r\n"
                          "\r\nkez abnormal end.\a\r\n"))
      << r.console;
}

TEST_F(KezMachine, MemoryForTheDataBuffers) {
  write_file(dir_ / "vm" / "a.bin", sample(20000, 9));
  // Room for the program's 64 KiB and not one paragraph of buffers: the run cannot start.
  MachineRun none = run_kez(dir_ / "vm", " A.BIN /s", std::nullopt, false, 0x1300);
  EXPECT_EQ(none.code, 255);
  EXPECT_TRUE(none.console.ends_with(
      "\r\nmemory allocation error.\r\n   0 file(s) stored.\r\n\r\nkez abnormal end.\a\r\n"))
      << none.console;
  // Less than the full request: smaller buffers, the same text.
  MachineRun small = run_kez(dir_ / "vm", " A.BIN /s", std::nullopt, false, 0x1600);
  EXPECT_EQ(small.code, 0) << small.console;
  std::string small_text = read_file(dir_ / "vm" / "A.KEZ");
  EXPECT_TRUE(well_formed(small_text));
  fs::remove(dir_ / "vm" / "A.KEZ");
  EXPECT_EQ(run_kez(dir_ / "vm", " A.BIN /s").code, 0);
  EXPECT_EQ(read_file(dir_ / "vm" / "A.KEZ"), small_text);
}

}  // namespace
