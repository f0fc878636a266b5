#include "kez/frontend/naming.h"

#include "kez/frontend/text.h"

namespace kez {
namespace {

// Bytes that cannot stand in a directory entry.
bool is_forbidden(uint8_t c) {
  if (c <= ' ') return true;
  constexpr std::string_view forbidden = "\"*+,/:;<=>?[\\]|";
  return forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// The short-name form of one part (base or extension): at most limit characters.
size_t short_part(std::string_view part, size_t limit, char* out) {
  size_t n = 0;
  for (size_t i = 0; i < part.size() && n < limit; ++i) {
    uint8_t c = static_cast<uint8_t>(part[i]);
    if (c == ' ' || c == '.') continue;
    if (c >= 0x80) {
      while (i + 1 < part.size() && (uint8_t(part[i + 1]) & 0xC0) == 0x80) ++i;  // one character
      out[n++] = '_';
    } else {
      out[n++] = is_forbidden(c) ? '_' : static_cast<char>(ascii_upper(c));
    }
  }
  return n;
}

}  // namespace

size_t short_name(std::string_view name, uint16_t tail, std::span<char, 13> out) {
  size_t dot = name.rfind('.');
  // Dots that only lead the name start no extension (".profile").
  if (dot != std::string_view::npos && name.find_first_not_of('.') >= dot)
    dot = std::string_view::npos;
  std::string_view base = name.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  char digits[6];
  size_t tail_length = tail == 0 ? 0 : format_decimal(tail, digits) + 1;
  size_t n = short_part(base, 8 - tail_length, out.data());
  if (tail != 0) {
    out[n++] = '~';
    for (size_t i = 0; i + 1 < tail_length; ++i) out[n++] = digits[i];
  }
  char ext[3];
  size_t e = short_part(extension, 3, ext);
  if (n == tail_length && e == 0) return 0;
  if (n == 0) out[n++] = '_';
  if (e > 0) {
    out[n++] = '.';
    for (size_t i = 0; i < e; ++i) out[n++] = ext[i];
  }
  out[n] = 0;
  return n;
}

std::optional<EntryName> entry_name(std::string_view name) {
  if (name.empty() || name.size() > max_name_part) return std::nullopt;
  EntryName out;
  out.fill(' ');
  size_t field = 0, limit = 8, used = 0;  // field 0: name part at 0, extension at 8
  for (size_t i = 0; i < name.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(name[i]);
    if (c == '.') {
      if (field == 8 || used == 0) return std::nullopt;
      field = 8, limit = 3, used = 0;
      continue;
    }
    if (is_forbidden(c)) return std::nullopt;
    size_t width = is_sjis_lead(c) ? 2 : 1;
    if (used + width > limit || i + width > name.size()) return std::nullopt;
    out[field + used++] = static_cast<uint8_t>(ascii_upper(c));
    if (width == 2) out[field + used++] = static_cast<uint8_t>(name[++i]);
  }
  if (field == 0 && used == 0) return std::nullopt;
  return out;
}

std::array<char, 2> volume_code(uint16_t v) {
  char tens = v < 100 ? static_cast<char>('0' + v / 10) : static_cast<char>('a' + (v / 10 - 10));
  return {tens, static_cast<char>('0' + v % 10)};
}

uint16_t store_output_path(std::string_view slot_path, std::string_view name, uint16_t volume,
                           char* out, uint16_t out_size) {
  size_t dot = find_byte(name, '.');
  std::string_view stem = name.substr(0, dot == std::string_view::npos ? name.size() : dot);
  size_t length = slot_path.size() + stem.size() + 4;
  if (length + 1 > out_size) return 0;
  size_t n = 0;
  for (char c : slot_path) out[n++] = c;
  for (char c : stem) out[n++] = c;
  for (char c : std::string_view(".kez")) out[n++] = c;
  if (volume != 0) {
    std::array<char, 2> code = volume_code(volume);
    out[n - 2] = code[0];
    out[n - 1] = code[1];
  }
  out[n] = 0;
  return static_cast<uint16_t>(n);
}

}  // namespace kez
