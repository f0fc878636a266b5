// TKT's console text when standard output is a pipe or a file: its Shift-JIS messages in the
// locale's character set, and no terminal escapes (colour, cursor moves), which only a terminal
// understands.
#pragma once
#include <string>
#include <string_view>

#include "dos/vm/kernel/host_console.h"

namespace tkt_host {

class TextForPeople : public vm::ConsoleOutput {
 public:
  // charset: what iconv calls the target, such as "UTF-8".
  TextForPeople(int fd, const std::string& charset);
  ~TextForPeople() override;
  TextForPeople(const TextForPeople&) = delete;
  TextForPeople& operator=(const TextForPeople&) = delete;
  void write(std::string_view bytes) override;

 private:
  enum class State { text, escape, control_sequence };
  void write_converted(const std::string& shift_jis);

  int fd_;
  void* converter_;  // iconv_t, or (iconv_t)-1 when the charset is unknown: bytes pass as they are
  State state_ = State::text;
  std::string lead_;  // a lead byte whose second half has not come yet
};

// The locale's character set for text to pipes and files; a plain C locale counts as UTF-8.
std::string locale_charset();

}  // namespace tkt_host
