#include "text_output.h"

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>

#include "dos/api/shift_jis.h"

namespace tkt_host {

TextForPeople::TextForPeople(int fd, const std::string& charset)
    : fd_(fd), converter_(::iconv_open(charset.c_str(), "CP932")) {}

TextForPeople::~TextForPeople() {
  if (converter_ != reinterpret_cast<void*>(-1)) ::iconv_close(static_cast<iconv_t>(converter_));
}

void TextForPeople::write(std::string_view bytes) {
  std::string kept = lead_;
  lead_.clear();
  for (char ch : bytes) {
    uint8_t c = uint8_t(ch);
    switch (state_) {
      case State::text:
        if (c == 0x1B) {
          state_ = State::escape;
        } else {
          kept += ch;
        }
        break;
      case State::escape:  // ESC [ starts a control sequence; ESC and one other byte end here
        state_ = c == '[' ? State::control_sequence : State::text;
        break;
      case State::control_sequence:  // parameters, then one final byte 40h-7Eh
        if (c >= 0x40 && c <= 0x7E) state_ = State::text;
        break;
    }
  }
  // A pair cut between two writes is converted once its second half has come.
  size_t i = 0;
  while (i < kept.size()) i += dos::is_sjis_lead(uint8_t(kept[i])) ? 2 : 1;
  if (i > kept.size()) {
    lead_ = kept.substr(kept.size() - 1);
    kept.pop_back();
  }
  write_converted(kept);
}

void TextForPeople::write_converted(const std::string& shift_jis) {
  std::string out;
  if (converter_ == reinterpret_cast<void*>(-1)) {
    out = shift_jis;
  } else {
    std::string in = shift_jis;
    char* from = in.data();
    size_t left = in.size();
    while (left > 0) {
      char buffer[1024];
      char* to = buffer;
      size_t room = sizeof buffer;
      size_t r = ::iconv(static_cast<iconv_t>(converter_), &from, &left, &to, &room);
      out.append(buffer, size_t(to - buffer));
      if (r == size_t(-1) && errno != E2BIG) {  // a byte CP932 does not know passes as it is
        out += *from++;
        --left;
      }
    }
  }
  for (size_t done = 0; done < out.size();) {
    ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
    if (n <= 0) return;
    done += size_t(n);
  }
}

std::string locale_charset() {
  std::setlocale(LC_CTYPE, "");
  std::string charset = ::nl_langinfo(CODESET);
  return charset.empty() || charset == "ANSI_X3.4-1968" ? "UTF-8" : charset;
}

}  // namespace tkt_host
