// Script text for the selfbatch tests, written with \n and given DOS's CR LF line ends.
#pragma once
#include <string>
#include <string_view>

namespace selfbatch_test {

inline std::string dos_lines(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace selfbatch_test
