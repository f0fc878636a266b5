// The host command kez against long inputs, as real processes: command lines, paths and
// program folders longer than DOS's limits are carried whole or refused with a clear message,
// and standard input is data only, never the keyboard.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/test_files.h"

namespace {

namespace fs = std::filesystem;
using test_files::read_file;
using test_files::write_file;

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// kez ARGS in dir; before, when given, is a shell command piped into it.
Outcome kez_in(const fs::path& dir, const std::string& args, const std::string& kez = KEZ_COMMAND,
               const std::string& before = "") {
  const std::string err = (dir / ".err").string(), out = (dir / ".out").string();
  const std::string command = "cd '" + dir.string() + "' && " + before +
                              "env -u KEZOPT -u KEZTZ TZ=JST-9 '" + kez + "' " + args + " >'" +
                              out + "' 2>'" + err + "'";
  Outcome r{test_files::run_shell(command), read_file(out), read_file(err)};
  fs::remove(out);
  fs::remove(err);
  return r;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// 60 names make a command line of about 780 bytes: beyond the root environment's 512 bytes it
// used to lose the switches (a store became a restore that stored nothing and ended with 0).
TEST(KezHostFaults, ALongCommandLineIsCarriedWhole) {
  const test_files::TempFolder folder("kez_long_line");
  std::string names;
  for (int i = 1000; i < 1060; ++i) {
    const std::string name = "file" + std::to_string(i) + ".dat";
    write_file(folder.path() / name, "contents of " + name);
    names += name + " ";
  }
  const Outcome r = kez_in(folder.path(), names + "-s -so");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("60 file(s) stored."), std::string::npos) << r.err;
  EXPECT_EQ(count(r.out, "for MS-DOS ( use kez )"), 60u);
}

TEST(KezHostFaults, ACommandLineLongerThanKezReadsIsRefused) {
  const test_files::TempFolder folder("kez_too_long");
  std::string names;
  for (int i = 0; i < 90; ++i) names += "file" + std::to_string(1000 + i) + ".dat ";
  const Outcome r = kez_in(folder.path(), names + "-s -so");
  EXPECT_EQ(r.code, 255);
  EXPECT_NE(r.err.find("kez: the command line is too long"), std::string::npos) << r.err;
}

// The kez file starts on the first line of standard input: its header record is on line 2, and
// the keyboard, polled for Ctrl-Break, must not have taken the first bytes.
TEST(KezHostFaults, TheKeyboardNeverReadsStandardInput) {
  const test_files::TempFolder folder("kez_stdin");
  const std::string data = "the data of the restored file\r\n";
  write_file(folder.path() / "data.bin", data);
  const Outcome stored = kez_in(folder.path(), "data.bin -s -so");
  ASSERT_EQ(stored.code, 0) << stored.err;
  write_file(folder.path() / "mail.txt", stored.out);
  const Outcome r = kez_in(folder.path(), "-r -so < mail.txt");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("[2] data.bin(m)"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(data), std::string::npos);
}

// A folder path of about 200 bytes: the input named by it, and a kez installed in it with its
// option file beside it, both work.
TEST(KezHostFaults, HostPathsLongerThanDosAllowsWork) {
  const test_files::TempFolder folder("kez_long_path");
  const fs::path deep =
      folder.path() / std::string(60, 'd') / std::string(60, 'e') / std::string(60, 'f');
  fs::create_directories(deep);
  write_file(deep / "data.bin", "deep data\r\n");
  const Outcome stored = kez_in(folder.path(), (deep / "data.bin").string() + " -s -so");
  EXPECT_EQ(stored.code, 0) << stored.err;
  EXPECT_NE(stored.out.find("data.bin for MS-DOS"), std::string::npos);

  fs::copy_file(KEZ_COMMAND, deep / "kez");
  fs::permissions(deep / "kez", fs::perms::owner_all);
  // The store entry holds a switch kez refuses: the refusal shows that the file was read.
  write_file(deep / "kez.opt", "defaults: -zz\r\n");
  const Outcome installed = kez_in(deep, "data.bin -s", (deep / "kez").string());
  EXPECT_EQ(installed.err.find("too long option filename."), std::string::npos) << installed.err;
  EXPECT_NE(installed.err.find("illegal switch(es)"), std::string::npos) << installed.err;
}

}  // namespace

namespace {

// With -lf every position is tried as a line start, so an attempt from a "!" goes on over
// 6000 bytes outside the alphabet and into the kez file after it. From a pipe, which cannot be
// positioned, the reader must still step back to the attempt's start and find that kez file.
TEST(KezHostFaults, LineEndsIgnoredFromAPipeLoseNoKezFile) {
  const test_files::TempFolder folder("kez_lf_pipe");
  write_file(folder.path() / "small.bin", "hello world data\r\n");
  const Outcome stored = kez_in(folder.path(), "small.bin -s -so");
  ASSERT_EQ(stored.code, 0) << stored.err;
  write_file(folder.path() / "mail.txt", "!" + std::string(6000, '\x01') + "\r\n" + stored.out);
  const struct {
    const char* args;
    const char* before;
  } inputs[] = {{"-r -lf -so", "cat mail.txt | "}, {"-r -lf -so < mail.txt", ""}};
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.args);
    const Outcome r = kez_in(folder.path(), in.args, KEZ_COMMAND, in.before);
    EXPECT_NE(r.err.find("1 file(s)/ 0 volume(s) restored."), std::string::npos) << r.err;
  }
}

}  // namespace

namespace {

// The host has no drive letters: "q:/" names no drive, and the parser says so at once.
TEST(KezHostFaults, ASlotPathWithADriveLetterIsNotFound) {
  const test_files::TempFolder folder("kez_drive_slot");
  write_file(folder.path() / "a.bin", "abc\r\n");
  const Outcome stored = kez_in(folder.path(), "a.bin -s -so");
  write_file(folder.path() / "a.txt", stored.out);
  const Outcome r = kez_in(folder.path(), "a.txt -r -m q:/");
  EXPECT_EQ(r.code, 255);
  EXPECT_NE(r.err.find("path 'q:/' not found."), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("file creation error."), std::string::npos) << r.err;
}

}  // namespace
