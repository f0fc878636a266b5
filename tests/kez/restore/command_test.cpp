// The host command kez restoring real files: the program code on the virtual machine over the
// host's file system. A console on standard output (restores into files) is a pseudo-terminal
// from script(1).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/test_files.h"
#include "kez_text.h"

namespace kez_test {
namespace {

namespace fs = std::filesystem;

using test_files::read_file;
using test_files::write_file;
std::string as_string(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

struct Outcome {
  int exit_code;
  std::string err;  // standard error (with a console: everything the console showed)
};

class KezCommand : public ::testing::Test {
 protected:
  // kez ARGS in the test folder; with a console, standard output is a terminal.
  Outcome kez(const std::string& args, bool console) {
    std::string command = "cd '" + dir_.string() + "' && ";
    std::string run = std::string(KEZ_COMMAND) + " " + args;
    if (console) {
      command += "script -qec \"" + run + "\" /dev/null > err.txt 2>&1";
    } else {
      command += run + " 2> err.txt";
    }
    Outcome r{test_files::run_shell(command), read_file(dir_ / "err.txt")};
    // The terminal turns each LF into CR LF; take back what it added.
    for (size_t at; console && (at = r.err.find("\r\r\n")) != std::string::npos;)
      r.err.erase(at, 1);
    fs::remove(dir_ / "err.txt");
    return r;
  }
  bool has_script() {
    return test_files::run_shell("script -qec true /dev/null > /dev/null 2>&1") == 0;
  }

  test_files::TempFolder folder_{"kez_command"};
  const fs::path& dir_ = folder_.path();
};

TEST_F(KezCommand, VolumesOverThreeRunsCompleteTheFile) {
  if (!has_script()) GTEST_SKIP() << "script(1) is not installed";
  Bytes file = random_bytes(9000, 1);
  KezOptions o;
  o.volume_size = 3500;
  auto volumes = kez_volumes(file, o);
  ASSERT_EQ(volumes.size(), 3u);
  for (int v = 0; v < 3; ++v)
    write_file(dir_ / ("v" + std::to_string(v + 1) + ".txt"), join(volumes[v]));
  Outcome third = kez("v3.txt -r", true);
  EXPECT_NE(third.err.find("0 file(s)/ 1 volume(s) restored."), std::string::npos) << third.err;
  EXPECT_EQ(fs::file_size(dir_ / "test.#00"), 9000u + 260u);
  Outcome first = kez("v1.txt -r", true);
  EXPECT_NE(first.err.find("0 file(s)/ 1 volume(s) restored."), std::string::npos);
  Outcome again = kez("v1.txt -r", true);
  EXPECT_NE(again.err.find("file 'test.#00' is the same ... skip this file."), std::string::npos);
  Outcome second = kez("v2.txt -r", true);
  EXPECT_NE(second.err.find("CRC-16 and CRC-32 are OK.\r\n   renamed to 'test.bin'"),
            std::string::npos)
      << second.err;
  EXPECT_NE(second.err.find("1 file(s)/ 0 volume(s) restored."), std::string::npos);
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_TRUE(read_file(dir_ / "test.bin") == as_string(file));
  EXPECT_FALSE(fs::exists(dir_ / "test.#00"));
}

TEST_F(KezCommand, SameFileTwiceIsOnlyCompared) {
  if (!has_script()) GTEST_SKIP() << "script(1) is not installed";
  Bytes file = random_bytes(200000, 2);  // several output buffers
  write_file(dir_ / "mail.txt", "Subject: x\r\n\r\n" + join(kez_volume_lines(file, {}, 0)));
  Outcome one = kez("mail.txt -r", true);
  EXPECT_NE(one.err.find("file restored successfully."), std::string::npos) << one.err;
  Outcome two = kez("mail.txt -r", true);
  EXPECT_NE(two.err.find("files are the same."), std::string::npos) << two.err;
  EXPECT_NE(two.err.find("0 file(s)/ 0 volume(s) restored."), std::string::npos);
  EXPECT_TRUE(read_file(dir_ / "test.bin") == as_string(file));
}

TEST_F(KezCommand, UnrepairableBlockDeletesTheOutputUnlessKept) {
  if (!has_script()) GTEST_SKIP() << "script(1) is not installed";
  Bytes file = random_bytes(8000, 3);
  auto lines = kez_volume_lines(file, {}, 0);
  for (unsigned slot : {9u, 5u, 3u}) lines.erase(lines.begin() + find_line(lines, 1, slot));
  write_file(dir_ / "bad.txt", join(lines));
  Outcome r = kez("bad.txt -r", true);
  EXPECT_NE(r.err.find("output file is deleted."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("error lines => [68] \b->(%)"), std::string::npos);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_FALSE(fs::exists(dir_ / "test.bin"));
  Outcome kept = kez("bad.txt -r -kp", true);
  EXPECT_NE(kept.err.find("output file is kept because /kp was specified."), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "test.bin"));
}

TEST_F(KezCommand, LinksAtTheOutputNameAreNeverFollowed) {
  if (!has_script()) GTEST_SKIP() << "script(1) is not installed";
  Bytes file = random_bytes(3000, 7);
  write_file(dir_ / "in.txt", join(kez_volume_lines(file, {}, 0)));
  fs::path outside = dir_.string() + "_outside";
  fs::remove(outside);
  fs::create_symlink(outside,
                     dir_ / "test.bin");  // dangling: creating through it would write outside
  Outcome r = kez("in.txt -r", true);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_TRUE(fs::is_symlink(dir_ / "test.bin"));
  EXPECT_TRUE(read_file(dir_ / "test.000") == as_string(file));
}

TEST_F(KezCommand, StandardInputToStandardOutput) {
  Bytes file = random_bytes(5000, 4);
  auto lines = kez_volume_lines(file, {}, 0);
  lines.erase(lines.begin() + find_line(lines, 0, 7));
  write_file(dir_ / "in.txt", "> " + join(lines, "\r\n> "));
  // Quoted text restores without -lf; standard output carries exactly the restored bytes and
  // the heading goes with the messages.
  Outcome r = kez("-r -so < in.txt > out.bin", false);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("stdin: "), std::string::npos);
  EXPECT_NE(r.err.find("\r\n\n*** 'test.bin'(m) from 'stdin' ***\r\n"), std::string::npos);
  EXPECT_TRUE(read_file(dir_ / "out.bin") == as_string(file));
}

TEST_F(KezCommand, JunkAndLyingHeadersEndNormally) {
  auto f = header_fields(random_bytes(100, 5), {});
  f.format_code = 0x0909;
  std::string junk = header_record_text(f) + "\r\n";
  Bytes noise = random_bytes(20000, 6);
  junk += as_string(noise);
  write_file(dir_ / "junk.txt", junk);
  Outcome r = kez("junk.txt -r -so > out.bin", false);
  EXPECT_EQ(r.exit_code, 2) << r.err;  // a header that cannot be used, nothing restored
  EXPECT_NE(r.err.find("Unacceptable format (use upper version) ... \askip this file."),
            std::string::npos);
  EXPECT_NE(r.err.find("0 file(s)/ 0 volume(s) restored."), std::string::npos);
}

}  // namespace
}  // namespace kez_test

#ifdef VDOS_COMMAND
namespace kez_test {
namespace {

// KEZ in the virtual machine with DOS rules, its question answered by a key script: the keys
// come from the keyboard, the text from the file.
class KezInVdos : public KezCommand {
 protected:
  Outcome vdos(const std::string& keys, const std::string& args) {
    std::string command = "cd '" + dir_.string() + "' && " + VDOS_COMMAND + " --keys '" + keys +
                          "' 'Z:\\KEZ.COM' " + args + " > out.txt 2> err.txt";
    Outcome r{test_files::run_shell(command), read_file(dir_ / "out.txt")};
    fs::remove(dir_ / "out.txt");
    fs::remove(dir_ / "err.txt");
    return r;
  }
  void write_two_files() {
    KezOptions a, b;
    b.name = "SECOND  BIN";
    write_file(dir_ / "TWO.TXT", join(kez_volume_lines(random_bytes(150, 1), a, 0)) +
                                     join(kez_volume_lines(random_bytes(5000, 2), b, 0)));
  }
};

TEST_F(KezInVdos, QuestionKeysAndTheShellEscape) {
  write_two_files();
  // x means nothing; ! runs the command interpreter (which reads "exit"); n skips; y restores.
  Outcome r = vdos("x!exit\\rny", "TWO.TXT /q");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("Restore ? (y/n/r/q/!) "), std::string::npos);
  EXPECT_NE(r.err.find("C:\\>"), std::string::npos);  // the shell's prompt
  EXPECT_NE(r.err.find("\askip this file.\r\n"), std::string::npos);
  EXPECT_NE(r.err.find("1 file(s)/ 0 volume(s) restored."), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "TEST.BIN"));
  EXPECT_TRUE(fs::exists(dir_ / "SECOND.BIN"));
}

TEST_F(KezInVdos, RestoreAllAndQuit) {
  write_two_files();
  Outcome all = vdos("r", "TWO.TXT /q");
  EXPECT_NE(all.err.find("2 file(s)/ 0 volume(s) restored."), std::string::npos) << all.err;
  fs::remove(dir_ / "TEST.BIN");
  Outcome quit = vdos("Q", "TWO.TXT /q");
  EXPECT_EQ(quit.exit_code, 255);
  EXPECT_NE(quit.err.find("quit\r\n"), std::string::npos);
  EXPECT_NE(quit.err.find("kez abnormal end."), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "TEST.BIN"));
}

}  // namespace
}  // namespace kez_test
#endif
