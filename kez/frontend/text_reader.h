// The text reader shared by the option file and the tz file: one open file at a time, read
// through a fixed buffer, with ^Z read as a CR so it never ends the file.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kez {

// Where the reader's bytes come from: an open file.
class ByteSource {
 public:
  struct Answer {
    bool ok;
    uint16_t count;  // 0 at the end of the file
  };
  virtual Answer read(uint8_t* /*buffer*/, uint16_t /*count*/) { return {false, 0}; }
  virtual bool rewind() { return false; }
};

class TextReader {
 public:
  static constexpr int end_of_file = -1;
  static constexpr int read_failed = -2;
  static constexpr uint16_t buffer_size = 5257;

  // Starts reading source from its beginning.
  bool start(ByteSource& source) {
    source_ = &source;
    position_ = valid_ = 0;
    return source.rewind();
  }

  int next() {
    if (position_ == valid_) {
      if (source_ == nullptr) return end_of_file;
      ByteSource::Answer a = source_->read(buffer_, buffer_size);
      if (!a.ok) return read_failed;
      if (a.count == 0) return end_of_file;
      position_ = 0;
      valid_ = a.count;
    }
    uint8_t c = buffer_[position_++];
    return c == 26 ? '\r' : c;
  }

 private:
  ByteSource* source_ = nullptr;
  uint16_t position_ = 0;
  uint16_t valid_ = 0;
  uint8_t buffer_[buffer_size];
};

}  // namespace kez
