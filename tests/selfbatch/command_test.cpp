// The selfbatch command as a process: one script that uses every keyword, TKT there and back,
// QX's result variable and a CALL of an ordinary batch file, built and run in both interpreter
// modes under each DOS version; the variables it sets, seen from the batch file that started it;
// and the command's own failures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "dos_lines.h"
#include "files/test_files.h"

namespace {

using selfbatch_test::dos_lines;
using test_files::TempFolder;

struct Outcome {
  int code;
  std::string output;
};

Outcome run(const std::string& folder, const std::string& command) {
  std::string line = "cd '" + folder + "' && " + command + " 2>&1";
  Outcome o{-1, {}};
  FILE* p = popen(line.c_str(), "r");
  if (!p) return o;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) o.output.append(buffer, n);
  int status = pclose(p);
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

const std::string selfbatch = SELFBATCH_PATH;
const std::string vdos = VDOS_PATH;

// Every keyword: ONGOTO and ONGOSUB with codes inside and beyond their lists (the codes come
// from TKT), JMP to an indented label, to :LABEL and to _DEFAULT_, GOSUB eight deep; the end is
// chosen by %1: EXIT, RETURN without GOSUB, or a ninth GOSUB.
const char* const every_keyword = R"(@ECHO OFF
ECHO start [%1]
TKT PLAIN.TXT SCR.TXT KEY > NUL
IF ERRORLEVEL 1 ECHO tkt failed
TKT SCR.TXT BACK.TXT KEY > NUL
IF NOT ERRORLEVEL 1 ECHO tkt round trip
TKT NOSUCH.TXT X.TXT KEY > NUL
IF ERRORLEVEL 4 ECHO tkt error 4
ONGOTO R0 R1 R2 R3 R4
ECHO not reached
:R4
ECHO ongoto took code 4
TKT PLAIN.TXT SCR2.TXT KEY > NUL
ONGOTO Z0 Z1
:Z0
ECHO ongoto took code 0
TKT NOSUCH.TXT X.TXT KEY > NUL
ONGOTO A B
ECHO ongoto beyond its list
ONGOSUB S0 S1
ECHO ongosub beyond its list
ONGOSUB S0 S1 S2 S3 S4
ECHO back from ongosub
TKT PLAIN.TXT SCR2.TXT KEY > NUL
ONGOSUB S0
ECHO back again
JMP loop
ECHO not reached
 ,	:LOOP the loop label
ECHO jmp found an indented label
JMP :COMMENTED
:COMMENTED with a comment
ECHO jmp colon form
CALL ORD.BAT
ECHO after call
QX -nQXVAR STRUPR shout
ECHO qx said %QXVAR%
SET SBVAR=from-script
GOSUB DEEP
ECHO eight deep and back %D%
JMP NOWHERE
:_DEFAULT_
IF "%1"=="stack" GOTO STACK
IF "%1"=="return" RETURN
ECHO exit
EXIT
ECHO not reached
:STACK
SET D=
GOSUB OVER
:OVER
GOSUB OVER
:S4
ECHO ongosub took code 4
RETURN
:S0
ECHO ongosub took code 0
RETURN
:DEEP
SET D=%D%x
IF %D%==xxxxxxxx GOTO UNWIND
GOSUB DEEP
:UNWIND
RETURN
)";

const char* const common_output = R"(tkt round trip
tkt error 4
ongoto took code 4
ongoto took code 0
ongoto beyond its list
ongosub beyond its list
ongosub took code 4
back from ongosub
ongosub took code 0
back again
jmp found an indented label
jmp colon form
in ord
Bad command or file name
after call
qx said SHOUT
eight deep and back xxxxxxxx
)";

class SelfbatchCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.write("SCRIPT.BAT", dos_lines(every_keyword));
    folder.write("ORD.BAT", dos_lines("ECHO in ord\nJMP NOWHERE\n"));
    folder.write("PLAIN.TXT", "a file to scramble\r\nand to get back\r\n");
    // EXIT is the interpreter's own command: under INT 2Eh it would end RUN.BAT too, so the
    // script ends here through a keyword error.
    folder.write("RUN.BAT", dos_lines("@ECHO OFF\nSB return\nECHO seen %SBVAR% %QXVAR%\n"));
  }
  TempFolder folder{"selfbatch-command"};
};

TEST_F(SelfbatchCommand, EveryKeywordInBothModesUnderEachDosVersion) {
  struct Ending {
    const char* argument;
    const char* output;
  } endings[] = {
      {"", "exit\n"},
      {"return", "\nRETURN without GOSUB\n"},
      {"stack", "\nout of stack(GOSUB)\n"},
  };
  for (const char* mode : {"exec", "int2e"}) {
    Outcome built = run(folder.path(), selfbatch + " build SCRIPT.BAT -o SB.EXE --mode " + mode);
    ASSERT_EQ(built.code, 0) << built.output;
    for (const char* version : {"3.22", "3.30", "5.00", "6.22"}) {
      for (const Ending& e : endings) {
        std::string what = std::string(mode) + " " + version + " " + e.argument;
        std::remove((folder.path() / "BACK.TXT").c_str());
        Outcome o = run(folder.path(),
                        selfbatch + " run --dos-version " + version + " SB.EXE " + e.argument);
        EXPECT_EQ(o.output,
                  dos_lines("start [" + std::string(e.argument) + "]\n" + common_output + e.output))
            << what;
        EXPECT_EQ(folder.read("BACK.TXT"), folder.read("PLAIN.TXT")) << what;
        EXPECT_NE(folder.read("SCR.TXT"), folder.read("PLAIN.TXT")) << what;
      }
      // What the script set stays in the shared environment for the batch file that started it.
      Outcome o = run(folder.path(), vdos + " --dos-version " + std::string(version) + " RUN.BAT");
      EXPECT_NE(o.output.find("seen from-script SHOUT\r\n"), std::string::npos)
          << mode << " " << version << ": " << o.output;
    }
  }
}

TEST_F(SelfbatchCommand, ScrambledAndPlainImagesAndTheComForm) {
  for (const char* options :
       {"-o SB.EXE", "-o SB.EXE --plain", "-o SB.COM", "-o SB.COM --flags 91h"}) {
    std::remove((folder.path() / "SB.EXE").c_str());
    std::remove((folder.path() / "SB.COM").c_str());
    Outcome built = run(folder.path(), selfbatch + " build SCRIPT.BAT " + options);
    ASSERT_EQ(built.code, 0) << options << built.output;
    std::string image = folder.exists("SB.EXE") ? "SB.EXE" : "SB.COM";
    EXPECT_EQ(image == "SB.EXE", folder.read(image).substr(0, 2) == "MZ") << options;
    bool plain = std::string(options).find("--plain") != std::string::npos;
    EXPECT_EQ(folder.read(image).find("ongoto took code") != std::string::npos, plain) << options;
    Outcome o = run(folder.path(), selfbatch + " run " + image);
    EXPECT_EQ(o.output, dos_lines(std::string("start []\n") + common_output + "exit\n")) << options;
  }
}

TEST_F(SelfbatchCommand, BadInputGetsAMessageAndLeavesNoImage) {
  folder.write("BIG.BAT", std::string(0x10000, 'x'));
  struct Case {
    std::string args;
    int code;
    const char* message;
  } cases[] = {
      {"build NOSUCH.BAT -o SB.EXE", 1, "selfbatch: cannot read NOSUCH.BAT"},
      {"build BIG.BAT -o SB.COM", 1, "this image can carry at most"},
      {"build SCRIPT.BAT -o NODIR/SB.EXE", 1, "selfbatch: cannot write NODIR/SB.EXE"},
      {"build SCRIPT.BAT", 2, "build needs SCRIPT and -o OUT"},
      {"build SCRIPT.BAT -o SB.EXE --flags 1FF", 2, "--flags wants a hexadecimal byte"},
      {"build SCRIPT.BAT -o SB.EXE --mode fast", 2, "--mode wants exec or int2e"},
      {"run NOSUCH.EXE", 127, "selfbatch: cannot find NOSUCH.EXE"},
      {"frobnicate", 2, "unknown command frobnicate"},
  };
  for (const Case& c : cases) {
    Outcome o = run(folder.path(), selfbatch + " " + c.args);
    EXPECT_EQ(o.code, c.code) << c.args << ": " << o.output;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << c.args << ": " << o.output;
    EXPECT_FALSE(folder.exists("SB.EXE") || folder.exists("SB.COM")) << c.args;
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".selfbatch-")) << entry.path();
  Outcome help = run(folder.path(), selfbatch + " --help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.output.find("usage: selfbatch build SCRIPT -o OUT.EXE"), std::string::npos);
  EXPECT_NE(help.output.find("--windows-enhanced"), std::string::npos);
}

TEST_F(SelfbatchCommand, WindowsEnhancedModeSharesTheParentsEnvironment) {
  folder.write("SET.BAT", dos_lines("@ECHO OFF\nSET SBVAR=from-script\n"));
  folder.write("NESTED.BAT", dos_lines("@ECHO OFF\nCOMMAND /C SB\nECHO seen [%SBVAR%]\n"));
  ASSERT_EQ(run(folder.path(), selfbatch + " build SET.BAT -o SB.EXE").code, 0);
  EXPECT_NE(run(folder.path(), vdos + " NESTED.BAT").output.find("seen [from-script]"),
            std::string::npos);
  EXPECT_NE(run(folder.path(), vdos + " --windows-enhanced NESTED.BAT").output.find("seen []"),
            std::string::npos);
}

}  // namespace

namespace {

TEST_F(SelfbatchCommand, AnImageElsewhereRunsWithTheCurrentFolderAsC) {
  std::filesystem::create_directories(folder.path() / "sub");
  ASSERT_EQ(run(folder.path(), selfbatch + " build SCRIPT.BAT -o sub/SB.EXE").code, 0);
  Outcome o = run(folder.path(), selfbatch + " run sub/SB.EXE");
  EXPECT_EQ(o.output, dos_lines(std::string("start []\n") + common_output + "exit\n"));
  EXPECT_EQ(folder.read("BACK.TXT"), folder.read("PLAIN.TXT"));
}

}  // namespace
