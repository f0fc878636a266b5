// A file held in memory as the converter's byte source, for the readers' tests.
#pragma once
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "kez/frontend/text_reader.h"

namespace kez_frontend_test {

// piece caps every read, so that a small one exercises the refills; with fail every read fails.
class MemoryFile : public kez::ByteSource {
 public:
  explicit MemoryFile(std::string text, uint16_t piece = std::numeric_limits<uint16_t>::max(),
                      bool fail = false)
      : text_(std::move(text)), piece_(piece), fail_(fail) {}
  Answer read(uint8_t* buffer, uint16_t count) override {
    if (fail_) return {false, 0};
    uint16_t n = uint16_t(std::min<size_t>({count, piece_, text_.size() - at_}));
    std::copy_n(text_.data() + at_, n, buffer);
    at_ += n;
    return {true, n};
  }
  bool rewind() override {
    at_ = 0;
    return true;
  }

 private:
  std::string text_;
  size_t at_ = 0;
  uint16_t piece_;
  bool fail_;
};

}  // namespace kez_frontend_test
