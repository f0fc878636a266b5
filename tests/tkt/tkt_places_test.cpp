// The same TKT runs in three places: the host command tkt (a real process on the host's files),
// TKT.COM on the virtual machine's system drive (C: a folder; in this process and through the
// vdos command), and the real-mode TKT.COM in DOSBox. Every case must give the same exit code, the
// same messages and the same output bytes everywhere, and the ones TKT's own table and formula say.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dos/vm/fs/drive_fs.h"
#include "dos/vm/kernel/host_console.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/kernel/kernel.h"
#include "dos/vm/machine.h"
#include "dos/vm/program_file.h"
#include "dosbox_session.h"
#include "files/test_files.h"
#include "tkt/tkt.h"
#include "tkt_expected.h"
#include "vm/folder_drive.h"

namespace {

namespace fs = std::filesystem;
using dosbox::read_file;
using dosbox::write_file;
using namespace tkt_test;

struct Case {
  const char* tail;       // as DOS passes it
  const char* host_tail;  // the same on the host, where "/" separates folders; null: tail
  const char* key;        // TKTKEY, or null
  const char* output;     // the file to compare, or null
  int exit_code;
  std::string expected_out;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {" IN.BIN OUT1.BIN Secret", nullptr, nullptr, "OUT1.BIN", 0, success_output()},
      {" S1500.BIN OUT2.BIN abc", nullptr, nullptr, "OUT2.BIN", 0, success_output()},
      {" EMPTY.BIN OUT3.BIN pw", nullptr, nullptr, "OUT3.BIN", 0, success_output()},
      {" IN.BIN OUT4.BIN PASS EXTRA", nullptr, nullptr, "OUT4.BIN", 0, success_output()},
      {" IN.BIN OLD.BIN pw", nullptr, nullptr, "OLD.BIN", 0, success_output()},
      {"", nullptr, nullptr, nullptr, 1, error_output(1)},
      {" IN.BIN", nullptr, nullptr, nullptr, 2, error_output(2)},
      {" IN.BIN OUT5.BIN", nullptr, nullptr, "OUT5.BIN", 3, error_output(3)},
      {" NONE.BIN OUT6.BIN pw", nullptr, nullptr, "OUT6.BIN", 4, error_output(4)},
      {" IN.BIN NODIR\\OUT7.BIN pw", " IN.BIN NODIR/OUT7.BIN pw", nullptr, nullptr, 5,
       error_output(5)},
      {" SAME.BIN SAME.BIN pw", nullptr, nullptr, "SAME.BIN", 5, error_output(5)},
      {" IN.BIN OUT8.BIN pw", nullptr, "KEY.BIN", "OUT8.BIN", 0, success_output()},
      {" IN.BIN OUT9.BIN pw", nullptr, "SHORTKEY.BIN", "OUT9.BIN", 6, error_output(6)},
  };
  return all;
}

struct Result {
  int exit_code = -1;
  std::string out;
  std::optional<std::string> output;  // the output file's bytes, if it exists
};

std::string key_table_file() {
  std::string k(256, '\0');
  for (size_t i = 0; i < k.size(); ++i) k[i] = char(i * 37 + 11);
  return k;
}

void make_inputs(const fs::path& dir) {
  fs::create_directories(dir);
  write_file(dir / "IN.BIN", sample(3000));
  write_file(dir / "S1500.BIN", sample(1500, 2));
  write_file(dir / "EMPTY.BIN", "");
  write_file(dir / "SAME.BIN", sample(700, 3));
  write_file(dir / "OLD.BIN", std::string(5000, 'x'));
  write_file(dir / "KEY.BIN", key_table_file());
  write_file(dir / "SHORTKEY.BIN", std::string(100, 'k'));
}

std::optional<std::string> output_of(const fs::path& dir, const Case& c) {
  if (!c.output || !fs::exists(dir / c.output)) return std::nullopt;
  return read_file(dir / c.output);
}

std::vector<std::string> split(std::string_view tail) {
  std::vector<std::string> words;
  std::istringstream in{std::string(tail)};
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A command as a process in dir, with TKTKEY set or unset; args after the command's name.
Result run_command(const fs::path& dir, const Case& c, std::vector<std::string> args) {
  for (auto& w : split(c.host_tail ? c.host_tail : c.tail)) args.push_back(w);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (!std::string_view(*e).starts_with("TKTKEY=")) env.emplace_back(*e);
  }
  if (c.key) env.push_back(std::string("TKTKEY=") + c.key);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string out_file = (dir / "stdout.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  Result r;
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = read_file(out_file);
  fs::remove(out_file);
  r.output = output_of(dir, c);
  return r;
}

// The host command tkt on the host's files.
Result run_host(const fs::path& dir, const Case& c) {
  return run_command(dir, c, {TKT_COMMAND});
}

// vdos with the folder as C: and TKT.COM from its system drive, with DOS names (no key table
// cases: vdos passes no host variables to the machine).
Result run_vdos(const fs::path& dir, const Case& c) {
  Case dos_case = c;
  dos_case.host_tail = nullptr;
  return run_command(dir, dos_case, {VDOS_COMMAND, "Z:\\TKT.COM"});
}

// TKT.COM from the system drive of a machine whose drive C: is dir. prepare, when given, sees
// the machine just before the run.
Result run_machine(const fs::path& dir, const Case& c, std::optional<uint64_t> quota = {},
                   const std::function<void(vm::Machine&)>& prepare = {}) {
  vm::Settings settings;
  if (c.key) settings.environment.push_back(std::string("TKTKEY=") + c.key);
  vm::Machine machine(settings);
  vm::CapturedOutput& captured = test_vm::folder_as_drive_c(machine, dir, quota);
  vm::ProgramFileOptions options;
  options.embedded_header = true;
  machine.install_program(tkt_program, "TKT.COM", options);
  if (prepare) prepare(machine);
  const vm::RunResult run = machine.run("Z:\\TKT.COM", c.tail);
  Result r;
  if (run.error == dos::Error::none) r.exit_code = run.code;
  r.out = captured.text;
  r.output = output_of(dir, c);
  return r;
}

class TktPlaces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test_files::TempFolder("tkt_places");
    root_ = &folder_->path();
    for (const char* place : {"host", "vm", "vdos", "dosbox"}) make_inputs(*root_ / place);

    for (const auto& c : cases()) host_.push_back(run_host(*root_ / "host", c));
    for (const auto& c : cases()) machine_.push_back(run_machine(*root_ / "vm", c));
    for (const auto& c : cases()) {
      vdos_.push_back(c.key ? std::nullopt : std::optional(run_vdos(*root_ / "vdos", c)));
    }

    const fs::path box = *root_ / "dosbox";
    dosbox::Session session(box);
    session.install(TKT_COM);
    std::vector<size_t> index;
    for (const auto& c : cases()) {
      session.add_batch_line(std::string("SET TKTKEY=") + (c.key ? c.key : ""));
      index.push_back(session.add("TKT.COM", c.tail));
    }
    session.run();
    for (size_t i = 0; i < cases().size(); ++i) {
      const auto& o = session.outcome(index[i]);
      dosbox_.push_back(Result{o.exit_code, o.out, std::nullopt});
      // Output files are read after the whole batch: each case names its own file, except
      // the same-file case, whose file must be untouched anyway.
      dosbox_.back().output = output_of(box, cases()[i]);
    }
  }
  static void TearDownTestSuite() { delete folder_; }

  static inline test_files::TempFolder* folder_;
  static inline const fs::path* root_;
  static inline std::vector<Result> host_, machine_, dosbox_;
  static inline std::vector<std::optional<Result>> vdos_;
};

// What the host command writes to a pipe or file: the same text in UTF-8, without the terminal
// escapes.
std::string for_people(const std::string& shift_jis) {
  std::string plain;
  for (size_t i = 0; i < shift_jis.size(); ++i) {
    if (shift_jis[i] != '\x1b') {
      plain += shift_jis[i];
      continue;
    }
    if (i + 1 < shift_jis.size() && shift_jis[i + 1] == '[') {
      i += 2;
      while (i < shift_jis.size() && !(shift_jis[i] >= 0x40 && shift_jis[i] <= 0x7E)) ++i;
    } else {
      ++i;
    }
  }
  iconv_t cd = iconv_open("UTF-8", "CP932");
  std::string out(plain.size() * 3, '\0');
  char* from = plain.data();
  char* to = out.data();
  size_t left = plain.size(), room = out.size();
  iconv(cd, &from, &left, &to, &room);
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

TEST_F(TktPlaces, EveryCaseGivesTheSameResultInAllThreePlaces) {
  for (size_t i = 0; i < cases().size(); ++i) {
    const Case& c = cases()[i];
    SCOPED_TRACE(std::string("TKT") + c.tail);
    for (const Result* r : {&host_[i], &machine_[i], &dosbox_[i]}) {
      const char* place = r == &host_[i] ? "host" : r == &machine_[i] ? "machine" : "DOSBox";
      EXPECT_EQ(r->exit_code, c.exit_code) << place;
      EXPECT_EQ(r->out, r == &host_[i] ? for_people(c.expected_out) : c.expected_out) << place;
    }
    EXPECT_EQ(machine_[i].output, host_[i].output);
    EXPECT_EQ(dosbox_[i].output, host_[i].output);
    if (const auto& v = vdos_[i]) {
      EXPECT_EQ(v->exit_code, c.exit_code) << "vdos";
      EXPECT_EQ(v->out, c.expected_out) << "vdos";
      EXPECT_EQ(v->output, host_[i].output) << "vdos";
    }
  }
}

TEST_F(TktPlaces, OutputsAreTheScrambledInputs) {
  const fs::path dir = *root_ / "host";
  const std::string in = read_file(dir / "IN.BIN");
  tkt::KeyTable key;
  const std::string k = key_table_file();
  std::copy(k.begin(), k.end(), key.begin());
  const struct {
    size_t index;
    std::optional<std::string> expected;
  } checks[] = {
      {0, scrambled(in, "Secret")},
      {1, scrambled(read_file(dir / "S1500.BIN"), "abc")},
      {2, std::string()},
      {3, scrambled(in, "PASS")},
      {4, scrambled(in, "pw")},
      {7, std::nullopt},  // no password: nothing created
      {8, std::nullopt},
      {10, sample(700, 3)},  // same file: the input is kept
      {11, scrambled(in, "pw", key)},
      {12, std::nullopt},  // unusable key table: nothing created
  };
  for (const auto& check : checks) {
    SCOPED_TRACE(std::string("TKT") + cases()[check.index].tail);
    EXPECT_EQ(host_[check.index].output, check.expected);
  }
}

// A full disk makes the write short: error 6, never exit code 0, and no half-written output.
TEST(TktMachine, ShortWriteFailsAndRemovesTheOutput) {
  const test_files::TempFolder folder("tkt_full");
  const fs::path& dir = folder.path();
  write_file(dir / "BIG.BIN", sample(5000));
  const Case c{" BIG.BIN OUT.BIN pw", nullptr, nullptr, "OUT.BIN", 6, ""};
  const Result r = run_machine(dir, c, 5000 + 2048);  // room for two of the five chunks
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_EQ(r.out, error_output(6, true));
  EXPECT_EQ(r.output, std::nullopt);
  EXPECT_EQ(read_file(dir / "BIG.BIN"), sample(5000));
}

// On the host a second name for the input can be a symlink: still the same file, still refused.
TEST(TktHost, OutputThroughASymlinkToTheInputIsRefused) {
  const test_files::TempFolder folder("tkt_link");
  const fs::path& dir = folder.path();
  make_inputs(dir);
  fs::create_symlink("SAME.BIN", dir / "LINK.BIN");
  const Case c{" SAME.BIN LINK.BIN pw", nullptr, nullptr, "SAME.BIN", 5, ""};
  const Result r = run_host(dir, c);
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.out, for_people(error_output(5)));
  EXPECT_EQ(r.output, sample(700, 3));
}

size_t open_entries(vm::Machine& m) {
  size_t n = 0;
  for (size_t i = 0; i < vm::DosIo::system_file_table_size; ++i) {
    n += vm::dos_io(m).sft(i).in_use() ? 1 : 0;
  }
  return n;
}

// Under the launcher TKT's handles belong to the interpreter and outlive TKT, so TKT closes
// them itself: at its exit call (4Ch) as many files are open as at its first call.
TEST(TktMachine, HandlesAreClosedBeforeEveryExit) {
  const test_files::TempFolder folder("tkt_handles");
  const fs::path& dir = folder.path();
  make_inputs(dir);
  write_file(dir / "BIG.BIN", sample(5000));
  const struct {
    Case c;
    std::optional<uint64_t> quota;
  } runs[] = {
      {{" IN.BIN OUT.BIN pw", nullptr, nullptr, nullptr, 0, ""}, std::nullopt},
      {{" IN.BIN NODIR\\OUT.BIN pw", nullptr, nullptr, nullptr, 5, ""}, std::nullopt},
      {{" SAME.BIN SAME.BIN pw", nullptr, nullptr, nullptr, 5, ""}, std::nullopt},
      {{" IN.BIN OUT.BIN pw", nullptr, "SHORTKEY.BIN", nullptr, 6, ""}, std::nullopt},
      {{" BIG.BIN FULL.BIN pw", nullptr, nullptr, nullptr, 6, ""}, fs::file_size(dir / "BIG.BIN")},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(std::string("TKT") + run.c.tail);
    std::optional<size_t> at_start, at_exit;
    const Result r = run_machine(dir, run.c, run.quota, [&](vm::Machine& m) {
      m.kernel().set_before_each_call([&m, &at_start, &at_exit](dos::Regs& regs) {
        if (!at_start) at_start = open_entries(m);
        if (regs.ah == 0x4C) at_exit = open_entries(m);
      });
    });
    EXPECT_EQ(r.exit_code, run.c.exit_code);
    ASSERT_TRUE(at_start && at_exit);
    EXPECT_EQ(*at_exit, *at_start);
  }
}

}  // namespace
