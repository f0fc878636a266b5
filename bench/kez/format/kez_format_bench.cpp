// Throughput of the line codecs (payload bytes: D per line) and of the CRCs, on one core.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kez/format/block.h"
#include "kez/format/crc.h"
#include "kez/format/geometry.h"
#include "kez/format/line_codec.h"

namespace kez::format {
namespace {

// Built blocks of random data, with every line's text, so a run cycles over real lines: enough
// of them (about 250 KB of payload) that the branch predictor cannot learn the data, as it
// would over a few blocks.
constexpr int corpus_blocks = 64;

struct Corpus {
  const Geometry& g;
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<std::vector<uint8_t>> texts;  // first character included
  std::vector<uint8_t> input;               // every line with CR LF, as the reader sees them

  explicit Corpus(BlockFormat format) : g(geometry(format)) {
    std::mt19937 rng(5);
    for (int b = 0; b < corpus_blocks; ++b) {
      std::vector<uint8_t> stream(g.data_bytes_per_block());
      for (auto& byte : stream) byte = uint8_t(rng());
      std::vector<uint8_t>& block = blocks.emplace_back(block_buffer_size(g));
      build_block(g, stream, block);
      for (unsigned slot = 1; slot <= g.payload_size; ++slot) {
        std::vector<uint8_t> text(max_text_line_length);
        text.resize(encode_block_line(g, block, slot, text));
        texts.push_back(text);
        input.insert(input.end(), text.begin(), text.end());
        input.push_back('\r');
        input.push_back('\n');
      }
    }
  }
};

void BM_Encode(benchmark::State& state, BlockFormat format) {
  Corpus corpus(format);
  const Geometry& g = corpus.g;
  uint8_t out[max_text_line_length];
  size_t lines = 0;
  for (auto _ : state) {
    for (const auto& block : corpus.blocks)
      for (unsigned slot = 1; slot <= g.payload_size; ++slot) {
        benchmark::DoNotOptimize(encode_line(g.encoding, block, record_offset(g, slot), out));
        benchmark::ClobberMemory();
        ++lines;
      }
  }
  state.SetBytesProcessed(int64_t(lines * g.payload_size));
}

// Each line in a buffer of its own: the window holds exactly the line. (An 8bit candidate may
// be the 80-character old line, so a lone 79-character 8bit line is read character by
// character; BM_DecodeInput shows the usual case.)
void BM_Decode(benchmark::State& state, BlockFormat format) {
  Corpus corpus(format);
  const Geometry& g = corpus.g;
  LineRecord record;
  size_t lines = 0;
  for (auto _ : state) {
    for (const auto& text : corpus.texts) {
      CharSource source(std::span<const uint8_t>(text).subspan(1));
      DecodeResult result = decode_line(g.encoding, text[0], source, record);
      if (!result.accepted()) state.SkipWithError("line rejected");
      benchmark::DoNotOptimize(record);
      ++lines;
    }
  }
  state.SetBytesProcessed(int64_t(lines * g.payload_size));
}

// Lines one after the other in one input buffer, the way the restore side reads them.
void BM_DecodeInput(benchmark::State& state, BlockFormat format) {
  Corpus corpus(format);
  const Geometry& g = corpus.g;
  LineRecord record;
  size_t lines = 0;
  for (auto _ : state) {
    CharSource source(corpus.input);
    for (int c = source.get(); c != CharSource::end_of_input; c = source.get()) {
      if (c == CharSource::line_end) continue;
      if (!decode_line(g.encoding, uint8_t(c), source, record).accepted())
        state.SkipWithError("line rejected");
      benchmark::DoNotOptimize(record);
      ++lines;
    }
  }
  state.SetBytesProcessed(int64_t(lines * g.payload_size));
}

BENCHMARK_CAPTURE(BM_Encode, 7bit, BlockFormat::seven_bit);
BENCHMARK_CAPTURE(BM_Encode, 8bit, BlockFormat::eight_bit);
BENCHMARK_CAPTURE(BM_Encode, shift_jis, BlockFormat::shift_jis);
BENCHMARK_CAPTURE(BM_Encode, non_kana, BlockFormat::non_kana);
BENCHMARK_CAPTURE(BM_Decode, 7bit, BlockFormat::seven_bit);
BENCHMARK_CAPTURE(BM_Decode, 8bit, BlockFormat::eight_bit);
BENCHMARK_CAPTURE(BM_Decode, shift_jis, BlockFormat::shift_jis);
BENCHMARK_CAPTURE(BM_Decode, non_kana, BlockFormat::non_kana);
BENCHMARK_CAPTURE(BM_DecodeInput, 7bit, BlockFormat::seven_bit);
BENCHMARK_CAPTURE(BM_DecodeInput, 8bit, BlockFormat::eight_bit);
BENCHMARK_CAPTURE(BM_DecodeInput, shift_jis, BlockFormat::shift_jis);
BENCHMARK_CAPTURE(BM_DecodeInput, non_kana, BlockFormat::non_kana);

std::vector<uint8_t> crc_input() {
  std::vector<uint8_t> data(5760);  // the store's CRC pass reads this much at a time
  std::mt19937 rng(6);
  for (auto& b : data) b = uint8_t(rng());
  return data;
}

void BM_Crc16(benchmark::State& state) {
  std::vector<uint8_t> data = crc_input();
  for (auto _ : state) benchmark::DoNotOptimize(crc16_update(crc16_initial, data));
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

void BM_Crc32(benchmark::State& state) {
  std::vector<uint8_t> data = crc_input();
  for (auto _ : state) benchmark::DoNotOptimize(crc32_update(crc32_initial, data));
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

// A line check: 63 bytes at a time, as every decoded 7bit line is checked.
void BM_Crc16_LineCheck(benchmark::State& state) {
  std::vector<uint8_t> data = crc_input();
  for (auto _ : state)
    for (size_t at = 0; at + 63 <= data.size(); at += 63)
      benchmark::DoNotOptimize(check_line({data.data() + at, 63}));
  state.SetBytesProcessed(int64_t(state.iterations() * (data.size() / 63) * 63));
}

// Both CRCs over the 60 data bytes of each 7bit row, as the restore side sums a block.
void BM_Crc_Rows(benchmark::State& state) {
  std::vector<uint8_t> data = crc_input();
  uint16_t reg16 = crc16_initial;
  uint32_t reg32 = crc32_initial;
  for (auto _ : state)
    for (size_t at = 0; at + 60 <= data.size(); at += 60) {
      reg16 = crc16_update(reg16, {data.data() + at, 60});
      reg32 = crc32_update(reg32, {data.data() + at, 60});
    }
  benchmark::DoNotOptimize(reg16);
  benchmark::DoNotOptimize(reg32);
  state.SetBytesProcessed(int64_t(state.iterations() * (data.size() / 60) * 60));
}

BENCHMARK(BM_Crc16);
BENCHMARK(BM_Crc32);
BENCHMARK(BM_Crc16_LineCheck);
BENCHMARK(BM_Crc_Rows);

}  // namespace
}  // namespace kez::format
