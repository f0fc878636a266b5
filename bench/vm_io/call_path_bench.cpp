// The INT 21h read and write path of the host commands: a DOS program copies a host file in
// 1024-byte pieces, as TKT does, through the machine, the kernel and HostFs. One iteration is
// one whole run of the program on a 4 MiB file; bytes per second are the file's.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "dos/api/files.h"
#include "dos/api/program.h"
#include "dos/vm/fs/host_fs.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/machine.h"

namespace {

constexpr size_t piece = 1024;
constexpr size_t file_size = 4 << 20;

struct Copier {
  uint8_t main(const dos::Startup&) {
    // Names handed to DOS must be in DOS memory: the instance is.
    auto in = dos::open(in_name, dos::open_mode::read);
    auto out = dos::create(out_name);
    if (!in || !out) return 1;
    for (;;) {
      auto n = dos::read(*in, buffer, piece);
      if (!n) return 2;
      if (n.value() == 0) break;
      auto written = dos::write(*out, buffer, n.value());
      if (!written || written.value() != n.value()) return 3;
    }
    if (!dos::close(*out) || !dos::close(*in)) return 4;
    return 0;
  }
  char in_name[8] = "in.bin";
  char out_name[8] = "out.bin";
  uint8_t buffer[piece];
};

DOS_PROGRAM(Copier, copier_program)

void CopyInPieces(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vm_io-XXXXXX").string();
  std::filesystem::path folder = ::mkdtemp(pattern.data());
  std::ofstream(folder / "in.bin", std::ios::binary) << std::string(file_size, 'x');
  for (auto _ : state) {
    vm::Machine machine;
    vm::DosIo& io = vm::dos_io(machine);
    io.use_host_rules(std::make_unique<vm::fs::HostFs>(folder));
    machine.install_program(copier_program, "COPIER.COM");
    machine.set_program_file_reader(
        [](vm::Machine& m, std::string_view path) { return m.read_system_drive_file(path); });
    vm::RunResult result = machine.run("Z:\\COPIER.COM", "");
    if (result.error != dos::Error::none || result.code != 0) {
      state.SkipWithError("the copy failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file_size));
  std::filesystem::remove_all(folder);
}
BENCHMARK(CopyInPieces)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
