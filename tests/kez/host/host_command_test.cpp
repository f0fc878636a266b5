// kez as a Linux command: the host command run as a real process on temporary folders, with
// pipes, redirection, signals and (where a terminal is the point) tmux.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/test_files.h"
#include "kez_text.h"
#include "terminal/terminal.h"

namespace kez_test {
namespace {

namespace fs = std::filesystem;
using test_files::read_file;
using test_files::write_file;

struct Ran {
  int code;
  std::string out, err;
};

std::string text_of(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// The lines of a text without the ones at the given (1-based) line numbers.
std::string without_lines(const std::string& text, std::vector<size_t> numbers) {
  std::string out;
  size_t line = 1;
  for (size_t at = 0; at < text.size(); ++line) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (std::find(numbers.begin(), numbers.end(), line) == numbers.end())
      out += text.substr(at, end - at);
    at = end;
  }
  return out;
}

class KezHost : public ::testing::Test {
 protected:
  // A shell command in the test's folder (or a folder below it); kez is the host command, with
  // no option file, tz file or zone of the machine's own.
  Ran sh(const std::string& command, const std::string& folder = ".") {
    std::string script = "cd '" + (dir_ / folder).string() +
                         "' && export KEZ='" KEZ_COMMAND "' VDOS='" VDOS_COMMAND
                         "' && unset KEZOPT KEZTZ && export TZ=JST-9 && " +
                         command;
    write_file(dir_ / ".cmd", script + "\n");
    int code = test_files::run_shell("sh '" + (dir_ / ".cmd").string() + "' >'" +
                                     (dir_ / ".out").string() + "' 2>'" + (dir_ / ".err").string() +
                                     "' </dev/null");
    Ran r{code, read_file(dir_ / ".out"), read_file(dir_ / ".err")};
    for (const char* f : {".out", ".err", ".cmd"}) fs::remove(dir_ / f);
    return r;
  }
  void make(const std::string& folder) { fs::create_directories(dir_ / folder); }
  // A file of random bytes, stored with kez -s; answers its bytes.
  Bytes stored(const std::string& name, size_t size, uint32_t seed) {
    Bytes data = random_bytes(size, seed);
    write_file(dir_ / name, text_of(data));
    EXPECT_EQ(sh("$KEZ " + name + " -s").code, 0) << name;
    return data;
  }

  test_files::TempFolder folder_{"kez-host"};
  const fs::path& dir_ = folder_.path();
};

TEST_F(KezHost, OutputGoesWhereItWasAskedFor) {
  Bytes report = stored("report.pdf", 30000, 1);
  fs::remove(dir_ / "report.kez");
  Ran redirected = sh("$KEZ report.pdf -s > log");
  EXPECT_EQ(redirected.code, 0) << redirected.err;
  EXPECT_EQ(read_file(dir_ / "log"), "");
  EXPECT_TRUE(read_file(dir_ / "report.kez").starts_with("<<< report.pdf for MS-DOS"));
  EXPECT_NE(redirected.err.find("1 file(s) stored."), std::string::npos);

  make("piped");
  Ran piped = sh("cat ../report.kez | $KEZ -r | tail", "piped");
  EXPECT_EQ(piped.code, 0);
  EXPECT_EQ(piped.out, "");
  EXPECT_TRUE(read_file(dir_ / "piped" / "report.pdf") == text_of(report));
  EXPECT_NE(piped.err.find("1 file(s)/ 0 volume(s) restored."), std::string::npos);

  // With -so standard output carries exactly the restored bytes; the heading goes to stderr.
  make("so");
  Ran so = sh("$KEZ ../report.kez -r -so > file", "so");
  EXPECT_EQ(so.code, 0) << so.err;
  EXPECT_TRUE(read_file(dir_ / "so" / "file") == text_of(report));
  EXPECT_FALSE(fs::exists(dir_ / "so" / "report.pdf"));
  EXPECT_NE(so.err.find("*** 'report.pdf'(m) from '../report.kez' ***"), std::string::npos);
}

// The same exit codes in every place: 0 every input stored or restored, 1 usage (0 on the
// host, where the usage is the help), 2 a file failed or no kez file was found, 255 abnormal.
TEST_F(KezHost, ExitCodesTellFailureFromSuccess) {
  Bytes a = random_bytes(9000, 2);
  write_file(dir_ / "a.bin", text_of(a));
  write_file(dir_ / "empty.bin", "");
  write_file(dir_ / "prose.txt", "Hello,\r\nno kez text in here.\r\n");
  write_file(dir_ / "crc.txt", join(kez_volume_lines(a, {.stream_crc_xor = 1}, 0)));
  auto lines = kez_volume_lines(a, {}, 0);
  for (unsigned slot : {9u, 5u, 3u}) lines.erase(lines.begin() + find_line(lines, 0, slot));
  write_file(dir_ / "lost3.txt", join(lines));
  auto fields = header_fields(a, {});
  fields.format_code = 0x0909;
  write_file(dir_ / "header.txt", header_record_text(fields) + "\r\n");
  write_file(dir_ / "unix.txt",
             join(kez_volume_lines(a, {.name = "UNIX    BIN", .target = 0x30}, 0)));
  for (const char* folder : {"sub", "r1", "r2", "r3", "vm"}) make(folder);
  write_file(dir_ / "vm" / "A.BIN", text_of(a));
  write_file(dir_ / "vm" / "PROSE.TXT", "no kez text\r\n");
  struct Case {
    const char* what;
    std::string command;
    int code;
  };
  const Case cases[] = {
      {"store", "$KEZ a.bin -s", 0},
      {"store over an existing kez file", "$KEZ a.bin -s", 2},
      {"store an empty file", "$KEZ empty.bin -s", 2},
      {"one name of two matches nothing", "$KEZ a.bin nothere.bin -s -m sub", 2},
      {"no name matches", "$KEZ nothere.bin -s", 255},
      {"illegal switch", "$KEZ a.bin -x", 255},
      {"usage", "$KEZ -h", 0},
      {"restore", "$KEZ a.kez -r -m r1", 0},
      {"restore an identical file again", "$KEZ a.kez -r -m r1", 0},
      {"restore finds no kez file", "$KEZ prose.txt -r -m r2", 2},
      {"stream CRC error", "$KEZ crc.txt -r -m r2", 2},
      {"three lines of a block lost", "$KEZ lost3.txt -r -m r2", 2},
      {"unusable header", "$KEZ header.txt -r -m r2", 2},
      {"a file for another system", "$KEZ unix.txt -r -m r2", 2},
      {"the same file with its system selected", "$KEZ unix.txt -r -u r3", 0},
      {"virtual machine: store", "$VDOS KEZ A.BIN /S", 0},
      {"virtual machine: store over an existing kez file", "$VDOS KEZ A.BIN /S", 2},
      {"virtual machine: restore finds no kez file", "$VDOS KEZ PROSE.TXT /R", 2},
      {"virtual machine: usage", "$VDOS KEZ /H", 1},
  };
  for (const Case& c : cases) {
    Ran r = sh(c.command, std::string(c.what).starts_with("virtual") ? "vm" : ".");
    EXPECT_EQ(r.code, c.code) << c.what << ": " << c.command << "\n" << r.err;
  }
  EXPECT_TRUE(read_file(dir_ / "r1" / "a.bin") == text_of(a));
  EXPECT_TRUE(fs::exists(dir_ / "r3" / "unix.bin"));
  EXPECT_TRUE(fs::is_empty(dir_ / "r2"));
}

// A real mailbox: five files mailed as kez text, delivered plainly, quoted once and twice,
// re-wrapped at 72 columns and with two lines lost; restored without a switch.
TEST_F(KezHost, MailAsItArrivesRestoresWithoutSwitches) {
  struct Mailed {
    const char* name;
    size_t size;
    const char* kind;
    std::vector<size_t> lost_lines;
  };
  const std::vector<Mailed> mailed = {
      {"a.bin", 12000, "plain", {}},       {"b.txt", 40000, "quoted", {}},
      {"c.dat", 70000, "quoted2", {}},     {"d.bin", 25000, "wrapped72", {}},
      {"e.bin", 50000, "plain", {10, 30}}, {"f.bin", 30000, "plain", {10, 20, 30}},
  };
  make("src");
  std::vector<Bytes> data;
  std::string kinds;
  for (const Mailed& m : mailed) {
    data.push_back(random_bytes(m.size, uint32_t(data.size() + 10)));
    write_file(dir_ / "src" / m.name, text_of(data.back()));
    ASSERT_EQ(sh(std::string("$KEZ ") + m.name + " -s", "src").code, 0);
    std::string kez = std::string(m.name).substr(0, 1) + ".kez";
    write_file(dir_ / "src" / kez, without_lines(read_file(dir_ / "src" / kez), m.lost_lines));
    kinds += std::string(" ") + m.kind + "=src/" + kez;
  }
  const std::string script = "python3 '" KEZ_HOST_TEST_DIR "/make_mail.py' ";
  std::string good = kinds.substr(0, kinds.rfind(' '));  // all but the damaged one
  ASSERT_EQ(sh(script + "good.mbox" + good).code, 0);
  ASSERT_EQ(sh(script + "bad.mbox" + kinds).code, 0);
  EXPECT_NE(read_file(dir_ / "good.mbox").find("\n> > !!!"), std::string::npos);

  make("good");
  Ran r = sh("$KEZ ../good.mbox -r", "good");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("5 file(s)/ 0 volume(s) restored."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("   2 lost line(s) rebuilt.\r\n"), std::string::npos);
  for (size_t i = 0; i + 1 < mailed.size(); ++i)
    EXPECT_TRUE(read_file(dir_ / "good" / mailed[i].name) == text_of(data[i])) << mailed[i].name;

  make("bad");
  Ran bad = sh("$KEZ ../bad.mbox -r", "bad");
  EXPECT_EQ(bad.code, 2) << bad.err;
  EXPECT_NE(bad.err.find("error detect ... abort this file"), std::string::npos);
  EXPECT_NE(bad.err.find("5 file(s)/ 0 volume(s) restored."), std::string::npos);
  for (size_t i = 0; i + 1 < mailed.size(); ++i)
    EXPECT_TRUE(read_file(dir_ / "bad" / mailed[i].name) == text_of(data[i])) << mailed[i].name;
  EXPECT_FALSE(fs::exists(dir_ / "bad" / "f.bin"));
}

// The duplicate rule on the host: a 7bit file of 3599 bytes whose first block lost a data line
// and its diagonal-check line and whose extra block lost its line 1 and its diagonal line.
TEST_F(KezHost, TwoLinesLostInEachBlockRestore) {
  Bytes file = random_bytes(3599, 3);
  auto lines = kez_volume_lines(file, {}, 0);
  const unsigned diagonal =
      kez::format::geometry(kez::format::BlockFormat::seven_bit).lines_per_block;
  for (auto [block, slot] : {std::pair{0u, 7u}, {0u, diagonal}, {1u, 1u}, {1u, diagonal}})
    lines.erase(lines.begin() + find_line(lines, block, slot));
  write_file(dir_ / "in.txt", join(lines));
  Ran r = sh("$KEZ in.txt -r");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(read_file(dir_ / "test.bin") == text_of(file));
}

TEST_F(KezHost, LongHostNamesAreStoredUnderDosShortNames) {
  Bytes tests = random_bytes(5000, 4), nine = random_bytes(6000, 5), ten = random_bytes(7000, 6);
  write_file(dir_ / "Failed_Tests.tar.gz", text_of(tests));
  write_file(dir_ / "abcdefghi.pdf", text_of(nine));
  write_file(dir_ / "abcdefghij.pdf", text_of(ten));
  Ran r = sh("$KEZ '*.pdf' Failed_Tests.tar.gz -s");  // the shell leaves the wildcard to kez
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("'abcdefghi.pdf' is stored under the DOS name 'abcdefgh.pdf'\r\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("'abcdefghij.pdf' is stored under the DOS name 'abcdef~1.pdf'\r\n"),
            std::string::npos);
  EXPECT_NE(r.err.find("'Failed_Tests.tar.gz' is stored under the DOS name 'failed_t.gz'\r\n"),
            std::string::npos);
  EXPECT_NE(r.err.find("3 file(s) stored."), std::string::npos);
  make("out");
  Ran restored = sh("$KEZ ../*.kez -r", "out");
  EXPECT_EQ(restored.code, 0) << restored.err;
  EXPECT_TRUE(read_file(dir_ / "out" / "abcdefgh.pdf") == text_of(nine));
  EXPECT_TRUE(read_file(dir_ / "out" / "abcdef~1.pdf") == text_of(ten));
  EXPECT_TRUE(read_file(dir_ / "out" / "failed_t.gz") == text_of(tests));
}

TEST_F(KezHost, HintsAndHelpAsOnLinux) {
  write_file(dir_ / "a.bin", "a");
  Ran illegal = sh("$KEZ a.bin -x");
  EXPECT_EQ(illegal.code, 255);
  EXPECT_NE(illegal.err.find("type 'kez -h' to display usage."), std::string::npos);
  for (const char* help : {"-h", "--help"}) {
    Ran r = sh(std::string("$KEZ ") + help);
    EXPECT_EQ(r.code, 0) << help;
    EXPECT_NE(r.out.find(" -r : restore new file(s)"), std::string::npos) << help << r.out;
    EXPECT_NE(r.out.find("2 a file failed"), std::string::npos) << help;
  }
}

// Ctrl-C is the Break key: SIGINT during a store and a restore takes the Ctrl-Break path, and
// what the run was writing goes (unless -kp).
TEST_F(KezHost, InterruptEndsTheRunAndRemovesWhatItWasWriting) {
  // kez ARGS started with standard input from `input`, to be ended by SIGINT.
  auto interrupted = [&](const std::string& args, const std::string& input = "/dev/null") {
    std::string command = "cd '" + dir_.string() + "' && exec '" KEZ_COMMAND "' " + args + " 2>'" +
                          (dir_ / ".err").string() + "' <'" + input + "'";
    pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
      _exit(127);
    }
    return pid;
  };
  auto wait_for = [](const fs::path& growing, uintmax_t bytes) {
    std::error_code ec;
    for (int i = 0; i < 500; ++i) {
      if (fs::exists(growing, ec) && fs::file_size(growing, ec) >= bytes) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  auto ended = [&](pid_t pid) {
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    Ran r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", read_file(dir_ / ".err")};
    fs::remove(dir_ / ".err");
    return r;
  };
  // A big sparse file stores for long enough; its kez text grows after a first pass.
  test_files::run_shell("truncate -s 300M '" + (dir_ / "big.bin").string() + "'");
  for (bool keep : {false, true}) {
    pid_t pid = interrupted(keep ? "big.bin -s -kp" : "big.bin -s");
    wait_for(dir_ / "big.kez", 1000000);
    Ran store = ended(pid);
    EXPECT_EQ(store.code, 255) << store.err;
    EXPECT_NE(store.err.find("   Aborted by the user.\r\n"), std::string::npos) << store.err;
    EXPECT_EQ(fs::exists(dir_ / "big.kez"), keep);
    fs::remove(dir_ / "big.kez");
  }
  // A restore from a pipe that has delivered half of the text.
  std::string text = join(kez_volume_lines(random_bytes(200000, 11), {}, 0));
  fs::path pipe = dir_ / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  pid_t pid = interrupted("-r", pipe.string());
  FILE* writer = std::fopen(pipe.c_str(), "w");
  ASSERT_NE(writer, nullptr);
  std::fwrite(text.data(), 1, text.size() / 2, writer);
  std::fflush(writer);
  wait_for(dir_ / "test.bin", 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Ran restore = ended(pid);
  std::fclose(writer);
  EXPECT_EQ(restore.code, 255) << restore.err;
  EXPECT_NE(restore.err.find("output file is deleted."), std::string::npos) << restore.err;
  EXPECT_NE(restore.err.find("   Aborted by the user.\r\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "test.bin"));
}

TEST_F(KezHost, CtrlCAtTheQuestionIsTheBreakKey) {
  if (!test_terminal::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  write_file(dir_ / "m.txt", join(kez_volume_lines(random_bytes(1500, 7), {}, 0)));
  test_terminal::Terminal terminal("env TZ=JST-9 " KEZ_COMMAND " m.txt -q; echo EXIT=$?", 100, 20,
                                   dir_.string());
  ASSERT_TRUE(terminal.started());
  std::string screen = terminal.screen_with("Restore ?");
  ASSERT_NE(screen.find("(y=yes n=no r=all q=quit !=shell)"), std::string::npos) << screen;
  // The question reads its key from a terminal it has just made raw; give it the moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  terminal.type("C-c");
  screen = terminal.screen_with("EXIT=");
  EXPECT_NE(screen.find("Aborted by the user."), std::string::npos) << screen;
  EXPECT_NE(screen.find("EXIT=255"), std::string::npos) << screen;
  EXPECT_FALSE(fs::exists(dir_ / "test.bin"));
}

TEST_F(KezHost, ListQuietAndTheNotices) {
  Bytes big = stored("big.bin", 20000, 8);
  Bytes whole = random_bytes(9000, 9);
  auto complete = kez_volume_lines(whole, {.name = "WHOLE   BIN"}, 0);
  auto repairable = kez_volume_lines(whole, {.name = "FIXABLE BIN"}, 0);
  repairable.erase(repairable.begin() + find_line(repairable, 0, 4));
  auto damaged = kez_volume_lines(whole, {.name = "BROKEN  BIN"}, 0);
  for (unsigned slot : {9u, 5u, 3u}) damaged.erase(damaged.begin() + find_line(damaged, 0, slot));
  auto volumes = kez_volumes(whole, {.name = "PARTS   BIN", .volume_size = 3500});
  write_file(dir_ / "mail.txt", "Subject: files\r\n\r\n" + join(complete) + join(repairable) +
                                    join(damaged) + join(volumes[1]));
  auto before = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  Ran list = sh("$KEZ --list mail.txt");
  EXPECT_EQ(list.code, 2) << list.err;  // one of them is damaged beyond repair
  for (const char* expected :
       {"whole.bin          9000  1994-06-01 12:00  7bit       -          complete",
        "fixable.bin        9000  1994-06-01 12:00  7bit       -          repairable, 1 line(s) "
        "to rebuild",
        "broken.bin         9000  1994-06-01 12:00  7bit       -          damaged beyond repair",
        "parts.bin          9000  1994-06-01 12:00  7bit       2 of 3     complete"})
    EXPECT_NE(list.out.find(expected), std::string::npos) << expected << "\n" << list.out;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), before);
  EXPECT_EQ(sh("$KEZ --list big.kez").code, 0);

  // Quiet: a clean run says nothing; errors stay, with the input and the file they concern.
  make("q");
  Ran quiet = sh("$KEZ ../mail.txt -r --quiet", "q");
  EXPECT_EQ(quiet.code, 2);
  EXPECT_EQ(quiet.err.find("(0/"), std::string::npos) << quiet.err;
  EXPECT_EQ(quiet.err.find("file restored successfully."), std::string::npos);
  EXPECT_NE(quiet.err.find("../mail.txt: \r\nbroken.bin: \r\nerror detect ... abort this file"),
            std::string::npos)
      << quiet.err;
  EXPECT_TRUE(read_file(dir_ / "q" / "whole.bin") == text_of(whole));
  Ran silent = sh("$KEZ ../big.kez -r --quiet", "q");
  EXPECT_EQ(silent.code, 0);
  EXPECT_EQ(silent.err, "");

  // A store with -mv names its volumes; a partial file says which volumes it still misses.
  Ran divided = sh("$KEZ big.bin -s -mv 100 -m q");
  EXPECT_NE(divided.err.find("   6 volumes written: q/big.k01 to q/big.k06\r\n"), std::string::npos)
      << divided.err;
  make("p");
  Ran partial = sh("$KEZ ../q/big.k02 -r", "p");
  EXPECT_EQ(partial.code, 0) << partial.err;
  EXPECT_NE(partial.err.find("   volumes still missing: 1, 3-6 (of 6) in 'big.#00'\r\n"),
            std::string::npos)
      << partial.err;
}

}  // namespace
}  // namespace kez_test
