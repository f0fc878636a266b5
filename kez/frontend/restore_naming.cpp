#include "kez/frontend/restore_naming.h"

#include <algorithm>

#include "kez/frontend/switches.h"
#include "kez/frontend/text.h"

namespace kez {
namespace {

enum class ByteRule : uint8_t { keep, replace, lead };

// Safe restored names have a lead-byte range of their own, narrower than the text rule of
// dos/api/shift_jis.h: the lead bytes of such a name reach only 0xEA; 0xEB-0xFF are replaced.
constexpr bool is_restored_name_lead(uint8_t c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEA);
}

constexpr ByteRule byte_rule(uint8_t c) {
  if (is_restored_name_lead(c)) return ByteRule::lead;
  if (c == 0x21 || (c >= 0x23 && c <= 0x29) || c == 0x2D || (c >= '0' && c <= '9') ||
      (c >= 0x40 && c <= 0x5A) || (c >= 0x5E && c <= 0x7B) || c == 0x7D || c == 0x7E ||
      (c >= 0xA1 && c <= 0xDF))
    return ByteRule::keep;
  return ByteRule::replace;
}

constexpr bool valid_name_trail(uint8_t c) {
  return c >= 0x40 && c <= 0xFC && c != 0x5C && c != 0x7C && c != 0x7F;
}

// Makes one part (name or extension) safe into out; answers its length.
size_t safe_part(const uint8_t* part, size_t size, bool first_is_name, bool lower_case, char* out) {
  size_t n = 0;
  if (first_is_name && part[0] == ' ') {
    out[n++] = '_';
    return n;
  }
  for (size_t i = 0; i < size; ++i) {
    uint8_t c = part[i];
    if (c == ' ') break;
    switch (byte_rule(c)) {
      case ByteRule::keep:
        out[n++] = char(lower_case ? ascii_lower(c) : c);
        break;
      case ByteRule::replace:
        out[n++] = '_';
        break;
      case ByteRule::lead:
        if (i + 1 < size && valid_name_trail(part[i + 1])) {
          out[n++] = char(c);
          out[n++] = char(part[++i]);
        } else {
          out[n++] = '_';
          if (i + 1 < size) {
            out[n++] = '_';
            ++i;
          }
        }
        break;
    }
  }
  return n;
}

RestoreName make_name(std::string_view base, std::string_view extension) {
  RestoreName name;
  base = base.substr(0, 8);
  extension = extension.substr(0, 3);
  std::copy(base.begin(), base.end(), name.bytes.begin());
  name.base_length = uint8_t(base.size());
  name.length = name.base_length;
  if (!extension.empty()) {
    name.bytes[name.length++] = '.';
    std::copy(extension.begin(), extension.end(), name.bytes.begin() + name.length);
    name.length = uint8_t(name.length + extension.size());
  }
  return name;
}

constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

uint8_t restore_slot(uint8_t code) {
  if (code == 0xFF) return uint8_t(Slot::all);
  if (code >= 0x50) return uint8_t(Slot::other);
  return uint8_t(code >> 4);  // 0x00-0x4F: m, c, 9, u, ma in slot order
}

RestoreName safe_name(const std::array<uint8_t, format::header_name_size>& header_name,
                      bool lower_case) {
  char base[8], extension[3];
  size_t base_length = safe_part(header_name.data(), 8, true, lower_case, base);
  size_t extension_length = safe_part(header_name.data() + 8, 3, false, lower_case, extension);
  return make_name({base, base_length}, {extension, extension_length});
}

RestoreName device_safe(const RestoreName& name) {
  char base[9];
  base[0] = '_';
  std::string_view old = name.base().substr(0, 7);
  std::copy(old.begin(), old.end(), base + 1);
  return make_name({base, old.size() + 1}, name.extension());
}

RestoreName numbered_name(const RestoreName& name, uint16_t number) {
  char digits[3] = {char('0' + number / 100 % 10), char('0' + number / 10 % 10),
                    char('0' + number % 10)};
  return make_name(name.base(), {digits, 3});
}

RestoreName partial_name(const RestoreName& name, uint8_t number) {
  char digits[3] = {'#', char('0' + number / 10 % 10), char('0' + number % 10)};
  return make_name(name.base(), {digits, 3});
}

RestoreName with_extension(const RestoreName& name, std::string_view extension) {
  return make_name(name.base(), extension);
}

int numbered_extension(std::string_view e) {
  if (e.size() != 3 || !is_digit(e[0]) || !is_digit(e[1]) || !is_digit(e[2])) return -1;
  return (e[0] - '0') * 100 + (e[1] - '0') * 10 + (e[2] - '0');
}

int partial_extension(std::string_view e) {
  if (e.size() != 3 || e[0] != '#' || !is_digit(e[1]) || !is_digit(e[2])) return -1;
  return (e[1] - '0') * 10 + (e[2] - '0');
}

size_t display_header_name(const std::array<uint8_t, format::header_name_size>& header_name,
                           char* out) {
  size_t n = 0;
  auto part = [&](size_t from, size_t size) {
    for (size_t i = from; i < from + size; ++i) {
      uint8_t c = header_name[i];
      if (c == ' ') continue;
      // Shown on the terminal: control bytes and a lead byte without its trail as "_".
      if (i + 1 < from + size && dos::is_sjis_pair(c, header_name[i + 1])) {
        out[n++] = char(c);
        out[n++] = char(header_name[++i]);
      } else {
        out[n++] = is_sjis_lead(c) ? '_' : visible(uint8_t(ascii_lower(c)));
      }
    }
  };
  part(0, 8);
  out[n++] = '.';
  part(8, 3);
  return n;
}

size_t join_path(std::string_view directory, std::string_view name, char* out, size_t out_size) {
  if (directory.size() + name.size() + 1 > out_size) return 0;
  char* end = std::copy(directory.begin(), directory.end(), out);
  end = std::copy(name.begin(), name.end(), end);
  *end = '\0';
  return size_t(end - out);
}

}  // namespace kez
