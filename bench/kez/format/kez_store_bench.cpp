// Throughput of the whole store pipeline in memory (MB/s of file bytes): checksum pass, block
// building, line checks, encoding and the text lines, without the file system.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "kez/format/crc.h"
#include "kez/format/store_pipeline.h"

namespace kez::format {
namespace {

class MemoryInput : public StoreInput {
 public:
  explicit MemoryInput(const std::vector<uint8_t>& data) : data_(data) {}
  Outcome read(uint8_t* buffer, uint32_t count, uint32_t& got) override {
    got = uint32_t(std::min<size_t>(count, data_.size() - at_));
    std::copy_n(data_.data() + at_, got, buffer);
    at_ += got;
    return Outcome::ok();
  }
  Outcome rewind() override {
    at_ = 0;
    return Outcome::ok();
  }

 private:
  const std::vector<uint8_t>& data_;
  size_t at_ = 0;
};

class NullOutput : public StoreOutput {};

// 4 MiB: far beyond the caches' reach of the branch predictor's, well inside memory.
void BM_Store(benchmark::State& state, StoreMode mode) {
  std::vector<uint8_t> data(4 << 20);
  std::mt19937 rng(7);
  for (auto& b : data) b = uint8_t(rng());
  auto pipeline = std::make_unique<StorePipeline>();
  StoreFile file;
  file.size = uint32_t(data.size());
  file.name = "bench.bin";
  std::copy_n("BENCH   BIN", 11, file.entry_name.begin());
  StoreSettings settings;
  settings.mode = mode;
  NullOutput output;
  for (auto _ : state) {
    MemoryInput input(data);
    if (!pipeline->store(file, settings, input, output).done()) state.SkipWithError("failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

// The checksum pass over one 5760-byte piece: both CRCs in one loop, and one after the other.
std::vector<uint8_t> piece() {
  std::vector<uint8_t> data(5760);
  std::mt19937 rng(8);
  for (auto& b : data) b = uint8_t(rng());
  return data;
}

void BM_FileCrcs_OneLoop(benchmark::State& state) {
  std::vector<uint8_t> data = piece();
  uint16_t reg16 = crc16_initial;
  uint32_t reg32 = crc32_initial;
  for (auto _ : state) crc16_crc32_update(reg16, reg32, data);
  benchmark::DoNotOptimize(reg16);
  benchmark::DoNotOptimize(reg32);
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

void BM_FileCrcs_TwoLoops(benchmark::State& state) {
  std::vector<uint8_t> data = piece();
  uint16_t reg16 = crc16_initial;
  uint32_t reg32 = crc32_initial;
  for (auto _ : state) {
    reg16 = crc16_update(reg16, data);
    reg32 = crc32_update(reg32, data);
  }
  benchmark::DoNotOptimize(reg16);
  benchmark::DoNotOptimize(reg32);
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

BENCHMARK(BM_FileCrcs_OneLoop);
BENCHMARK(BM_FileCrcs_TwoLoops);

BENCHMARK_CAPTURE(BM_Store, 7bit, StoreMode::seven_bit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Store, 8bit, StoreMode::eight_bit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Store, shift_jis, StoreMode::shift_jis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Store, non_kana, StoreMode::non_kana)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Store, old, StoreMode::old)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kez::format
