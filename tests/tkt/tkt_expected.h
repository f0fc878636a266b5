// What TKT prints and writes, built from its own message table and transformation, for the
// tests that run it in the three places.
#pragma once
#include <string>
#include <string_view>

#include "tkt/messages.h"
#include "tkt/scrambler.h"

namespace tkt_test {

inline std::string text(tkt::Text t) {
  return std::string(tkt::texts[size_t(t)]);
}

inline std::string success_output() {
  return text(tkt::Text::banner) + text(tkt::Text::processing) + text(tkt::Text::finished);
}

// processing: whether the error came after the processing text (a read or write error).
inline std::string error_output(uint8_t number, bool processing = false) {
  std::string s = text(tkt::Text::banner);
  if (processing) s += text(tkt::Text::processing);
  return s + text(tkt::error_text(number)) + text(tkt::Text::usage);
}

inline std::string scrambled(std::string_view in, std::string_view password,
                             const tkt::KeyTable& key = tkt::builtin_key_table) {
  std::string out(in.size(), '\0');
  tkt::KeyPosition at;
  tkt::scramble(std::span(reinterpret_cast<const uint8_t*>(in.data()), in.size()),
                std::span(reinterpret_cast<uint8_t*>(out.data()), out.size()),
                std::span(reinterpret_cast<const uint8_t*>(password.data()), password.size()), key,
                at);
  return out;
}

inline std::string sample(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 16);
  }
  return s;
}

}  // namespace tkt_test
