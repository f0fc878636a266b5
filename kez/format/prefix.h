// The prefix rule: chosen characters never begin a text line of a stored kez file.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kez::format {

class PrefixSet {
 public:
  void add(uint8_t byte) { bits_[byte >> 3] |= uint8_t(1u << (byte & 7)); }
  bool contains(uint8_t byte) const { return (bits_[byte >> 3] >> (byte & 7)) & 1; }
  bool empty() const {
    for (uint8_t b : bits_)
      if (b) return false;
    return true;
  }

 private:
  std::array<uint8_t, 32> bits_{};
};

// In order of preference. None of them can start a valid line in any encoding, so a reader
// trying one as a line start rejects it at once.
inline constexpr std::string_view prefix_candidates = " `~{}ow";

// The first candidate not in the set, or none when the set holds all seven.
constexpr std::optional<uint8_t> choose_prefix_character(const PrefixSet& set) {
  for (char c : prefix_candidates)
    if (!set.contains(uint8_t(c))) return uint8_t(c);
  return std::nullopt;
}

// Puts the prefix character in front of the line in buffer[0, length) when its first byte is
// in the set; returns the new length, or 0 when the buffer has no room for the prefix.
constexpr size_t apply_prefix(const PrefixSet& set, uint8_t prefix_character,
                              std::span<uint8_t> buffer, size_t length) {
  if (length == 0 || !set.contains(buffer[0])) return length;
  if (length + 1 > buffer.size()) return 0;
  for (size_t i = length; i > 0; --i) buffer[i] = buffer[i - 1];
  buffer[0] = prefix_character;
  return length + 1;
}

}  // namespace kez::format
