#include "tkt/scrambler.h"

namespace tkt {
namespace {

constexpr uint8_t blank = ' ';
constexpr uint8_t cr = '\r';

struct Scanner {
  std::span<uint8_t> text;
  size_t at = 0;

  uint8_t current() const { return at < text.size() ? text[at] : cr; }
  void skip_blanks() {
    while (current() == blank) ++at;
  }
  void skip_argument() {
    while (current() != blank && current() != cr) ++at;
  }
};

}  // namespace

Arguments scan_arguments(std::span<uint8_t> text) {
  Arguments a;
  Scanner s{text};
  s.skip_blanks();
  if (s.current() == cr) return Arguments{1};
  a.input = uint8_t(s.at);
  s.skip_argument();
  if (s.current() == cr) return Arguments{2};
  text[s.at++] = 0;

  s.skip_blanks();
  if (s.current() == cr) return Arguments{2};
  a.output = uint8_t(s.at);
  s.skip_argument();
  if (s.current() == cr) return Arguments{3};
  text[s.at++] = 0;

  s.skip_blanks();
  if (s.current() == cr) return Arguments{3};
  a.password = uint8_t(s.at);
  s.skip_argument();
  a.password_length = uint8_t(s.at - a.password);
  return a;
}

void scramble(std::span<const uint8_t> in, std::span<uint8_t> out,
              std::span<const uint8_t> password, const KeyTable& key, KeyPosition& at) {
  // Positions in locals: out may alias anything, so the compiler would reload them per byte.
  uint8_t table = at.table;
  size_t pass = at.password;
  for (size_t i = 0; i < in.size(); ++i) {
    out[i] = uint8_t(~(in[i] ^ password[pass] ^ key[table]));
    ++table;  // wraps at 256 by its width
    if (++pass == password.size()) pass = 0;
  }
  at.table = table;
  at.password = uint8_t(pass);
}

}  // namespace tkt
