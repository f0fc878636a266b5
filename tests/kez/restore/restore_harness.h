// Host inputs and a recording sink for running the restore pipeline on buffers.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kez/format/restore_pipeline.h"

namespace kez_test {

// Text as the restore input, handed out in pieces; seek can be refused, as a pipe would.
class TextInput : public kez::format::RestoreInput {
 public:
  explicit TextInput(std::string text, bool seekable = true, size_t piece = 4096)
      : text_(std::move(text)), seekable_(seekable), piece_(piece) {}

  ReadResult read(uint8_t* destination, uint16_t max) override {
    size_t n = std::min({size_t(max), piece_, text_.size() - at_});
    std::copy_n(text_.data() + at_, n, destination);
    at_ += n;
    return {uint16_t(n), false};
  }
  bool seek(uint32_t offset) override {
    if (!seekable_ || offset > text_.size()) return false;
    at_ = offset;
    ++seeks;
    return true;
  }
  int seeks = 0;

 private:
  std::string text_;
  bool seekable_;
  size_t piece_;
  size_t at_ = 0;
};

// One restored kez file as the sink saw it.
struct Restored {
  kez::format::KezFileInfo info;
  std::vector<uint8_t> data;
  std::string marks;  // one per block: o, 1, 2 or x
  uint32_t lines_done = 0;
  bool ended = false;
  bool failed = false;
  kez::format::RestoreFailure failure{};
  std::vector<kez::format::ErrorLine> error_lines;
};

class RecordingSink : public kez::format::RestoreSink {
 public:
  std::vector<Restored> files;
  int unacceptable = 0;
  int headers_found = 0;
  kez::format::BeginAnswer answer = kez::format::BeginAnswer::go_on;

  void header_found(const kez::format::KezFileInfo&) override { ++headers_found; }
  void header_unacceptable(const kez::format::KezFileInfo&) override { ++unacceptable; }
  kez::format::BeginAnswer begin(const kez::format::KezFileInfo& info) override {
    if (answer != kez::format::BeginAnswer::go_on) return answer;
    files.push_back({});
    files.back().info = info;
    return answer;
  }
  void line_done() override { ++files.back().lines_done; }
  void block_ended(uint8_t repaired) override {
    files.back().marks += repaired == 0 ? 'o' : char('0' + repaired);
  }
  void block_failed() override { files.back().marks += 'x'; }
  kez::format::SinkAnswer data(std::span<const uint8_t> bytes) override {
    auto& d = files.back().data;
    d.insert(d.end(), bytes.begin(), bytes.end());
    return kez::format::SinkAnswer::go_on;
  }
  kez::format::SinkAnswer end() override {
    files.back().ended = true;
    return kez::format::SinkAnswer::go_on;
  }
  kez::format::SinkAnswer failure(kez::format::RestoreFailure what,
                                  std::span<const kez::format::ErrorLine> lines) override {
    files.back().failed = true;
    files.back().failure = what;
    files.back().error_lines.assign(lines.begin(), lines.end());
    return kez::format::SinkAnswer::go_on;
  }
};

struct RunResult {
  kez::format::RestoreEnd end;
  RecordingSink sink;
};

inline RunResult restore_text(const std::string& text, bool ignore_line_ends = false,
                              size_t window = 16384, bool seekable = true) {
  TextInput input(text, seekable);
  RunResult r;
  std::vector<uint8_t> buffer(window);
  kez::format::RestorePipeline pipeline(input, r.sink, buffer, ignore_line_ends);
  r.end = pipeline.run();
  return r;
}

}  // namespace kez_test
