// Throughput of the batch language: a loop of 10,000 iterations of SET, IF and GOTO, run by
// our interpreter in the virtual machine and by dosbox's interpreter, timed side by side in one
// run. Each side's start-up is measured with an empty batch file and taken off.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos/shell/shell.h"
#include "dos/vm/fs/drive_fs.h"
#include "dos/vm/kernel/host_console.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/machine.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Four nested counters of ten: the innermost SET, IF, GOTO runs 10,000 times.
const char* const loop_script =
    "@echo off\r\n"
    "set A=\r\n"
    ":a\r\n"
    "set B=\r\n"
    ":b\r\n"
    "set C=\r\n"
    ":c\r\n"
    "set D=\r\n"
    ":d\r\n"
    "set D=%D%x\r\n"
    "if not \"%D%\"==\"xxxxxxxxxx\" goto d\r\n"
    "set C=%C%x\r\n"
    "if not \"%C%\"==\"xxxxxxxxxx\" goto c\r\n"
    "set B=%B%x\r\n"
    "if not \"%B%\"==\"xxxxxxxxxx\" goto b\r\n"
    "set A=%A%x\r\n"
    "if not \"%A%\"==\"xxxxxxxxxx\" goto a\r\n"
    "echo done %A%%B%%C%%D%>RESULT.TXT\r\n";

const char* const empty_script = "@echo off\r\necho done>RESULT.TXT\r\n";

void write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

std::string read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

double run_ours(const fs::path& folder, const char* batch, std::string& output) {
  std::fflush(stdout);
  auto start = Clock::now();
  vm::Machine m;
  m.install_program(command_com_program, "COMMAND.COM");
  vm::DosIo& io = vm::dos_io(m);
  io.mount('C', std::make_unique<vm::fs::DriveFs>(vm::fs::MountOptions{folder}));
  io.set_current_drive(2);
  auto out = std::make_unique<vm::CapturedOutput>();
  vm::CapturedOutput* captured = out.get();
  io.set_console_output(std::move(out));
  m.run("Z:\\COMMAND.COM", std::string(" /C ") + batch);
  output = captured->text + read(folder / "RESULT.TXT");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// dosbox runs the same script with EXIT as its last line (that ends dosbox).
double run_dosbox(const fs::path& folder, const char* script, std::string& output) {
  write(folder / "DOSBOX.CNF", "[cpu]\ncycles=max\n");
  write(folder / "DBX.BAT", std::string(script) + "exit\r\n");
  const char* batch = "DBX.BAT";
  std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() +
                        "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 dosbox "
                        "-noconsole -conf DOSBOX.CNF -c 'mount c \"" +
                        folder.string() + "\"' -c 'c:' -c '" + batch + "' > dosbox.log 2>&1";
  auto start = Clock::now();
  int rc = std::system(command.c_str());
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  output = read(folder / "RESULT.TXT");
  if (rc != 0) output += "(dosbox exit " + std::to_string(rc) + ")";
  return seconds;
}

}  // namespace

// --ours-only times only our interpreter (for profiling it).
int main(int argc, char** argv) {
  bool ours_only = argc > 1 && std::string(argv[1]) == "--ours-only";
  fs::path folder = fs::temp_directory_path() / ("shell_bench_" + std::to_string(getpid()));
  fs::create_directories(folder);
  write(folder / "LOOP.BAT", loop_script);
  write(folder / "EMPTY.BAT", empty_script);

  std::string out;
  double ours_empty = run_ours(folder, "EMPTY.BAT", out);
  double ours = run_ours(folder, "LOOP.BAT", out);
  std::printf("vdos:   %.3f s (start-up %.3f s)  output: %s", ours, ours_empty, out.c_str());
  if (ours_only) {
    fs::remove_all(folder);
    return 0;
  }
  double theirs_empty = run_dosbox(folder, empty_script, out);
  double theirs = run_dosbox(folder, loop_script, out);
  std::printf("dosbox: %.3f s (start-up %.3f s)  output: %s\n", theirs, theirs_empty, out.c_str());
  double a = ours - ours_empty, b = theirs - theirs_empty;
  std::printf("10,000 iterations of SET/IF/GOTO: vdos %.3f s, dosbox %.3f s, dosbox/vdos = %.2f\n",
              a, b, a > 0 ? b / a : 0.0);
  fs::remove_all(folder);
  return 0;
}
