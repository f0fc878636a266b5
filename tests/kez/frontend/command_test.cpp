// The host command kez run as a real process on temporary folders.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/test_files.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

using test_files::read_file;
using test_files::write_file;

class KezCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string data(100, 0);
    std::mt19937 random(1);
    for (char& c : data) c = char(random());
    write_file(dir_ / "test.bin", data);
  }

  // Runs kez in the test's folder. env: assignments put before the command (TZ is given in the
  // DOS form so that runs do not depend on the machine's zone). On a terminal (through script)
  // standard output is the console, so kez writes files; otherwise standard output is a file
  // and receives the kez text.
  Outcome run(const std::string& args, const std::string& env = "TZ=JST-9", bool terminal = true) {
    std::string inner = "cd '" + dir_.string() + "' && env -u KEZOPT -u KEZTZ -u TZ " + env +
                        " '" KEZ_COMMAND "' " + args + " 2>'" + (dir_ / ".err").string() + "'";
    if (!terminal) inner += " </dev/null >'" + (dir_ / ".out").string() + "'";
    write_file(dir_ / ".cmd", inner + "\n");
    std::string command = terminal ? "script -qec 'sh " + (dir_ / ".cmd").string() +
                                         "' /dev/null >/dev/null </dev/null"
                                   : "sh '" + (dir_ / ".cmd").string() + "'";
    Outcome r{test_files::run_shell(command), read_file(dir_ / ".out"), read_file(dir_ / ".err")};
    for (const char* f : {".out", ".err", ".cmd"}) fs::remove(dir_ / f);
    return r;
  }

  test_files::TempFolder folder_{"kez-command"};
  const fs::path& dir_ = folder_.path();
};

constexpr std::string_view banner = "kez file converter for MS-DOS  Ver. 2.03\r\n";
constexpr std::string_view abnormal = "\r\nkez abnormal end.\a\r\n";

TEST_F(KezCommand, StoresTheSampleFile) {
  Outcome r = run("test.bin -s");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, std::string(banner) +
                       "[ store <7bit format> (m,\b) ]\r\ntest.bin: CRC checking"
                       "\b\b\b\b\b\b\b\b\b\b\b\b            \b\b\b\b\b\b\b\b\b\b\b\b"
                       "kez file is created.\r\n\r\n   1 file(s) stored.\r\n");
  std::string text = read_file(dir_ / "test.kez");
  EXPECT_TRUE(text.starts_with("<<< test.bin for MS-DOS ( use kez ) [ 9 lines ] >>>\r\n"));
  EXPECT_TRUE(text.ends_with("--- test.bin (9/9) ---\r\n"));
  // The same text to standard output with -so; standard output redirected without it still
  // gets nothing, and the kez file is written.
  fs::remove(dir_ / "test.kez");
  Outcome to_stdout = run("test.bin -s -so", "TZ=JST-9", false);
  EXPECT_EQ(to_stdout.out, text);
  EXPECT_NE(to_stdout.err.find("Output to the stdout.\r\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "test.kez"));
  Outcome redirected = run("test.bin -s", "TZ=JST-9", false);
  EXPECT_EQ(redirected.code, 0);
  EXPECT_EQ(redirected.out, "");
  EXPECT_EQ(read_file(dir_ / "test.kez"), text);
}

TEST_F(KezCommand, ErrorPaths) {
  write_file(dir_ / "empty.bin", "");
  write_file(dir_ / "...", "x");  // no short name can be made of dots alone
  write_file(dir_ / "bad.tz", "1990-01-01 00:00:00\r\n");
  write_file(dir_ / "tags.opt", "defaults: -e\r\n");
  fs::create_directories(dir_ / "out");
  struct Case {
    std::string args, env;
    int code;
    std::string err_tail;
  };
  const std::string ill = "\r\nillegal switch(es)\r\n\n  type 'kez -h' to display usage.";
  const std::vector<Case> cases = {
      {"test.bin -s -s8", "", 255, ill + std::string(abnormal)},
      {"test.bin -r -s", "", 255, ill + std::string(abnormal)},
      {"test.bin -s -m -u", "", 255, ill + std::string(abnormal)},
      {"test.bin -s -lf", "", 255, ill + std::string(abnormal)},
      {"test.bin -r -t 5", "", 255, ill + std::string(abnormal)},
      {"-x -h", "", 255, ill + std::string(abnormal)},
      {"missing.bin -s", "", 255,
       "\r\nfile 'missing.bin' not found.\r\n\r\nno files converted." + std::string(abnormal)},
      {"test.bin -s -mv 0", "", 255, "\r\n/mv number too short." + std::string(abnormal)},
      {"test.bin -s -m nodir", "", 255, "\r\npath 'nodir' not found.\r\n" + std::string(abnormal)},
      {"test.bin -s -p '\\20`~{}ow'", "", 255,
       "\r\nprefix must be one of the ' `~{}ow'." + std::string(abnormal)},
      {"test.bin -s", "TZ=JS", 255, "any: any character(s)\r\n" + std::string(abnormal)},
      {"test.bin -s", "KEZTZ=none.tz", 255,
       "\r\n   tz file open error.\r\n" + std::string(abnormal)},
      {"test.bin -s", "KEZTZ=bad.tz", 255,
       "test.bin: \r\n   tz file data error." + std::string(abnormal)},
      {"test.bin -s -@ work", "KEZOPT=tags.opt", 255,
       "\r\n   tag 'work:' not found.\r\n" + std::string(abnormal)},
      {"test.bin -s -@ work", "KEZOPT=none.opt", 255,
       "\r\n   option file 'none.opt' open error.\r\n" + std::string(abnormal)},
      {"test.bin -s -e", "KEZOPT=tags.opt", 255, ill + std::string(abnormal)},
      {"... -s", "", 255,
       "...: \r\nfilename error.\r\n   0 file(s) stored.\r\n" + std::string(abnormal)},
      {"", "", 255, "\r\n   Can't take input from a console." + std::string(abnormal)},
      {"empty.bin -s", "", 2,
       "empty.bin: source file is empty ... \askip this file.\r\n\r\n   0 file(s) stored.\r\n"},
      {"test.bin -q", "", 255,
       "\r\n   /q is not available\r\n   when the standard error handle is not assigned to a "
       "console." +
           std::string(abnormal)},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args, c.env.empty() ? "TZ=JST-9" : c.env);
    EXPECT_EQ(r.code, c.code) << c.args << " " << c.env << "\n" << r.err;
    EXPECT_TRUE(r.err.ends_with(c.err_tail)) << c.args << " " << c.env << "\n" << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "test.kez")) << c.args;
    fs::remove(dir_ / "test.kez");
  }
  // A write that fails (standard output on a full device) ends the run with the summary.
  std::string command = "cd '" + dir_.string() +
                        "' && TZ=JST-9 '" KEZ_COMMAND
                        "' test.bin -s -so </dev/null >/dev/full 2>.err";
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 255);
  EXPECT_TRUE(
      read_file(dir_ / ".err")
          .ends_with("\r\nfile write error.\r\n   0 file(s) stored.\r\n" + std::string(abnormal)));
  fs::remove(dir_ / ".err");
  Outcome long_name = run("test.bin -s", "TZ=JST-9 KEZOPT=" + std::string(128, 'a'));
  EXPECT_EQ(long_name.code, 255);
  EXPECT_TRUE(long_name.err.ends_with("\r\n   too long option filename." + std::string(abnormal)));
  // The usage is the host's help: on standard output with exit code 0, its switches with "-".
  write_file(dir_ / "help.opt", "work: -h\r\n");
  EXPECT_EQ(run("test.bin -s -@ work", "TZ=JST-9 KEZOPT=help.opt").code, 0);
  Outcome usage = run("-h", "TZ=JST-9", false);
  EXPECT_EQ(usage.code, 0);
  EXPECT_NE(usage.out.find(" -kp: keep file(s) even if error occured -qu: quick\r\n"
                           " exit codes: 0 done, 1 usage, 2 a file failed or none found, 255"),
            std::string::npos);
  EXPECT_NE(usage.out.find(" -c : CP/M and/or MSX-DOS "), std::string::npos);
  Outcome from_stdin = run("-s <test.bin");
  EXPECT_EQ(from_stdin.code, 255);
  EXPECT_TRUE(
      from_stdin.err.ends_with("\r\n   Can't take input from the stdin." + std::string(abnormal)));
}

TEST_F(KezCommand, ExistingOutputIsSkippedAndTheRestStored) {
  write_file(dir_ / "a.bin", "aaaa");
  write_file(dir_ / "b.bin", "bbbb");
  write_file(dir_ / "c.bin", "cccc");
  write_file(dir_ / "b.kez", "keep me");
  Outcome r = run("a.bin b.bin c.bin -s");
  EXPECT_EQ(r.code, 2);  // the skipped input failed
  EXPECT_NE(r.err.find("b.bin: file 'b.kez' already exist ... \askip this file.\r\nc.bin: "),
            std::string::npos);
  EXPECT_TRUE(r.err.ends_with("\r\n   2 file(s) stored.\r\n"));
  EXPECT_EQ(read_file(dir_ / "b.kez"), "keep me");
  EXPECT_TRUE(fs::exists(dir_ / "a.kez") && fs::exists(dir_ / "c.kez"));
}

TEST_F(KezCommand, VolumesSlotsOptionsAndWildcards) {
  std::string big(20000, 'x');
  write_file(dir_ / "Big.Dat", big);
  fs::create_directories(dir_ / "sub-dir");
  write_file(dir_ / "kez.opt", "defaults: -mv 150\r\n");
  Outcome r = run("'B*.Dat' -s -u sub-dir/", "TZ=JST-9 KEZOPT=kez.opt");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("[ store <7bit format> (u,\b) ]"), std::string::npos);
  EXPECT_NE(r.err.find("big.dat: "), std::string::npos);
  for (std::string v : {"01", "02", "03"})
    EXPECT_TRUE(fs::exists(dir_ / "sub-dir" / ("big.k" + v))) << v;
  EXPECT_FALSE(fs::exists(dir_ / "sub-dir" / "big.k04"));
  std::string second = read_file(dir_ / "sub-dir" / "big.k02");
  EXPECT_EQ(second.find('\0'), std::string::npos);
  EXPECT_TRUE(second.starts_with("<<< big.dat for UNIX ( use kez ) ["));
  EXPECT_NE(second.find("\r\n=== <part 2/3> ["), std::string::npos);
  // The existence check looks at every volume before any is written.
  fs::remove(dir_ / "sub-dir" / "big.k01");
  fs::remove(dir_ / "sub-dir" / "big.k03");
  Outcome again = run("Big.Dat -s -u sub-dir", "TZ=JST-9 KEZOPT=kez.opt");
  EXPECT_NE(again.err.find("file 'sub-dir/big.k02' already exist"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "sub-dir" / "big.k01"));
}

TEST_F(KezCommand, HelpAndVersionAsOnLinux) {
  Outcome help = run("--help", "", false);
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage:"), std::string::npos);
  Outcome version = run("--version", "", false);
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "kez 2.03\n");
}

TEST_F(KezCommand, PrefixAnnouncementAndPrefixedLines) {
  Outcome r = run("test.bin -s -p a b '\\7e' '\\41' ! '\\1b'");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("[ store <7bit format> (m,\b) ]\r\nprefix character ' ' is ahead of "
                       "'\\1b!Aab~'\r\n"),
            std::string::npos)
      << r.err;
  std::string text = read_file(dir_ / "test.kez");
  EXPECT_NE(text.find("\r\n !!!"), std::string::npos);  // header records behind the prefix
  EXPECT_EQ(text.find("\r\n!"), std::string::npos);
}

TEST_F(KezCommand, ZoneOfTheHostDatabaseGivesTheSameOffsetAsTheDosForm) {
  std::string dos_form = run("test.bin -s -so", "TZ=JST-9", false).out;
  std::string zone = run("test.bin -s -so", "TZ=Asia/Tokyo", false).out;
  EXPECT_FALSE(dos_form.empty());
  EXPECT_EQ(zone, dos_form);
  // Another zone gives another header record (its offset differs).
  EXPECT_NE(run("test.bin -s -so", "TZ=Europe/Berlin", false).out, dos_form);
}

}  // namespace
