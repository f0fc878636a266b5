// libFuzzer target over the restore pipeline: any bytes at all as the input, with and without
// /lf, small and large windows, inputs that can and cannot be positioned. The sink checks what
// the pipeline promises: the fixed points in their order, no byte beyond a volume's share of
// the file, no more lines done than the kez file has.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kez/format/restore_pipeline.h"

namespace {

using namespace kez::format;

class BytesInput final : public RestoreInput {
 public:
  BytesInput(const uint8_t* data, size_t size, bool seekable)
      : data_(data), size_(size), seekable_(seekable) {}
  ReadResult read(uint8_t* destination, uint16_t max) override {
    size_t n = size_ - at_ < max ? size_ - at_ : max;
    // Short reads too: a pipe delivers what it has.
    if (n > 1 && (at_ & 1)) n /= 2;
    std::memcpy(destination, data_ + at_, n);
    at_ += n;
    return {uint16_t(n), false};
  }
  bool seek(uint32_t offset) override {
    if (!seekable_ || offset > size_) return false;
    at_ = offset;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  bool seekable_;
  size_t at_ = 0;
};

void check(bool ok) {
  if (!ok) std::abort();
}

class CheckingSink final : public RestoreSink {
 public:
  void header_found(const KezFileInfo&) override { check(!open_); }
  BeginAnswer begin(const KezFileInfo& info) override {
    check(info.geometry != nullptr && !open_);
    check(info.volume <= info.volumes && info.volumes <= 250);
    check(info.output_offset <= info.fields.file_size);
    check(info.volume_bytes <= info.fields.file_size - info.output_offset);
    info_ = info;
    open_ = true;
    handed_ = lines_ = 0;
    if ((++files_ % 3) != 0) return BeginAnswer::go_on;
    open_ = false;
    return BeginAnswer::skip;
  }
  void line_done() override {
    check(open_);
    check(++lines_ <= info_.total_lines);
  }
  void block_ended(uint8_t k) override { check(open_ && k <= 2); }
  void block_failed() override { check(open_); }
  SinkAnswer data(std::span<const uint8_t> bytes) override {
    check(open_);
    handed_ += bytes.size();
    check(handed_ <= info_.volume_bytes);
    return SinkAnswer::go_on;
  }
  SinkAnswer end() override {
    check(open_ && handed_ == info_.volume_bytes && lines_ == info_.total_lines);
    open_ = false;
    return SinkAnswer::go_on;
  }
  SinkAnswer failure(RestoreFailure what, std::span<const ErrorLine> lines) override {
    check(open_);
    check(what == RestoreFailure::too_many_errors ? lines.size() == 3 : lines.empty());
    open_ = false;
    return SinkAnswer::go_on;
  }

 private:
  KezFileInfo info_{};
  bool open_ = false;
  uint64_t handed_ = 0;
  uint32_t lines_ = 0;
  uint32_t files_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  BytesInput input(data + 1, size - 1, (mode & 2) != 0);
  CheckingSink sink;
  std::vector<uint8_t> window((mode & 4) ? 512 : 8192);
  RestorePipeline pipeline(input, sink, window, (mode & 1) != 0);
  check(pipeline.run() == RestoreEnd::end_of_input);
  return 0;
}
