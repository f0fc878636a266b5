// Console output to the standard error handle, and the buffered streams over the current input
// and output. Every byte kez moves passes through them. Text handed to DOS is first copied into
// the console's own buffer, which lives in the program's instance object.
#pragma once
#include <cstdint>
#include <string_view>

#include "dos/api/platform.h"
#include "kez/format/store_pipeline.h"
#include "kez/frontend/messages.h"
#include "kez/frontend/text_reader.h"

namespace kez {

class Console {
 public:
  // Quiet: notices and the progress line are dropped; the context (the input and the kez file
  // being worked on) is held back and written only in front of the next error text.
  void set_quiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }
  // One write of the whole text (in pieces only beyond the buffer); empty text writes nothing.
  // Errors and everything else that stays in a quiet run.
  void text(std::string_view s);
  void notice(std::string_view s);
  void notice_count(uint32_t value);
  // The input's name (in its lower-case display form) starts a new context.
  void context_name(std::string_view name);
  void context(std::string_view s);
  // The kez file within the input's context; replaces the one before.
  void file_context(std::string_view s);
  // A text whose switches are written with the switch character in place of "/", on standard
  // output or standard error.
  void with_switch_char(std::string_view s, char switch_char, bool to_stdout);
  void byte(uint8_t c);
  void number(uint32_t value);  // decimal, no leading zeros
  void count(uint32_t value);   // a summary count, up to 9,999
  // A name in its lower-case display form, blanks left out.
  void lower_name(std::string_view name);
  // The same text to standard output, for the one message that goes to both.
  void text_to_stdout(std::string_view s);

 private:
  void write(uint16_t handle, std::string_view s);
  void hold(std::string_view s, uint16_t& length);
  void write_held_context();
  char buffer_[2048];
  bool quiet_ = false;
  char held_[300];
  uint16_t input_context_ = 0;  // bytes of held_ that name the input
  uint16_t held_length_ = 0;
};

// The two data buffers, one after the other in one DOS memory block sized at start-up. Each
// starts at offset 0 of its own segment, so no offset within either can pass 64 KiB.
struct IoBuffers {
  uint16_t segment = 0;
  uint16_t size = 0;  // bytes of each buffer, a multiple of 16
  dos::FarPtr input() const { return dos::FarPtr{0, segment}; }
  dos::FarPtr output() const { return dos::FarPtr{0, uint16_t(segment + size / 16)}; }
};

// The input stream over an open file (or standard input).
class InputStream : public format::StoreInput {
 public:
  void attach(uint16_t handle, IoBuffers buffers) {
    handle_ = handle;
    buffers_ = buffers;
    valid_ = position_ = 0;
  }
  Outcome read(uint8_t* buffer, uint32_t count, uint32_t& got) override;
  Outcome rewind() override;
  uint16_t handle() const { return handle_; }

 private:
  uint16_t handle_ = 0;
  IoBuffers buffers_;
  uint16_t valid_ = 0;
  uint16_t position_ = 0;
};

// The output stream over the current output file (or standard output).
class OutputStream {
 public:
  void attach(uint16_t handle, IoBuffers buffers) {
    handle_ = handle;
    buffers_ = buffers;
    used_ = 0;
  }
  Outcome write(const uint8_t* bytes, size_t count);
  Outcome flush();
  uint16_t handle() const { return handle_; }

 private:
  uint16_t handle_ = 1;
  IoBuffers buffers_;
  uint16_t used_ = 0;
};

// A file read by the text reader (option file, tz file).
class HandleSource : public ByteSource {
 public:
  void attach(uint16_t handle) { handle_ = handle; }
  Answer read(uint8_t* buffer, uint16_t count) override;
  bool rewind() override;

 private:
  uint16_t handle_ = 0;
};

}  // namespace kez
