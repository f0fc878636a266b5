// Throughput of a subroutine call in a script: 10,000 iterations of GOSUB/RETURN in a selfbatch
// script against the same loop with CALL of a batch file, run by the interpreter alone, each in
// a fresh virtual machine. The loop around the call is the same in both (four nested counters of
// ten, SET, IF and GOTO); the ratio of the two times is printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "dos/vm/fs/drive_fs.h"
#include "dos/vm/kernel/host_console.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/machine.h"
#include "selfbatch/image/image_builder.h"
#include "system_programs.h"

namespace {

namespace fs = std::filesystem;

std::string loop_with(const std::string& call, const std::string& tail) {
  return "@echo off\r\n"
         "set A=\r\n:a\r\nset B=\r\n:b\r\nset C=\r\n:c\r\nset D=\r\n:d\r\n" +
         call +
         "\r\n"
         "set D=%D%x\r\nif not \"%D%\"==\"xxxxxxxxxx\" goto d\r\n"
         "set C=%C%x\r\nif not \"%C%\"==\"xxxxxxxxxx\" goto c\r\n"
         "set B=%B%x\r\nif not \"%B%\"==\"xxxxxxxxxx\" goto b\r\n"
         "set A=%A%x\r\nif not \"%A%\"==\"xxxxxxxxxx\" goto a\r\n"
         "echo done %A%%B%%C%%D%\r\n" +
         tail;
}

class Folder {
 public:
  Folder() : path_(fs::temp_directory_path() / ("selfbatch_bench_" + std::to_string(getpid()))) {
    fs::create_directories(path_);
    write("LOOPCALL.BAT", loop_with("call SUB.BAT", ""));
    write("SUB.BAT", "@rem\r\n");
    std::string script = loop_with("gosub SUB", "jmp END\r\n:SUB\r\nreturn\r\n:END\r\n");
    auto image = selfbatch::image::build_image(script, {});
    write("LOOPSUB.EXE", std::string(image.bytes.begin(), image.bytes.end()));
  }
  ~Folder() { fs::remove_all(path_); }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Folder& folder() {
  static Folder f;
  return f;
}

// One run of COMMAND /C LINE in a fresh machine; the console text must end with the loop's
// "done" line.
void run_line(benchmark::State& state, const char* line) {
  for (auto _ : state) {
    vm::Machine m;
    vdos::install_system_programs(m);
    vm::DosIo& io = vm::dos_io(m);
    io.mount('C', std::make_unique<vm::fs::DriveFs>(vm::fs::MountOptions{folder().path()}));
    io.set_current_drive(2);
    auto out = std::make_unique<vm::CapturedOutput>();
    vm::CapturedOutput* captured = out.get();
    io.set_console_output(std::move(out));
    m.run_primary("Z:\\COMMAND.COM", std::string(" /C ") + line);
    if (captured->text.find("done xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx") == std::string::npos) {
      state.SkipWithError(("the loop did not finish: " + captured->text.substr(0, 200)).c_str());
      return;
    }
  }
}

void BM_GosubReturn10000(benchmark::State& state) {
  run_line(state, "LOOPSUB");
}
void BM_CallBatch10000(benchmark::State& state) {
  run_line(state, "LOOPCALL.BAT");
}
BENCHMARK(BM_GosubReturn10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CallBatch10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each benchmark's time per run for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) seconds_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double time(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double gosub = reporter.time("BM_GosubReturn10000/min_time:1.000");
  double call = reporter.time("BM_CallBatch10000/min_time:1.000");
  if (gosub > 0 && call > 0) {
    std::printf(
        "10,000 iterations: GOSUB/RETURN %.1f ms, CALL of a .BAT %.1f ms; CALL/GOSUB = %.2f\n",
        gosub, call, call / gosub);
  }
  benchmark::Shutdown();
  return 0;
}
