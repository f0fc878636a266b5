#include "kez/format/line_codec.h"

#include <algorithm>
#include <type_traits>

#include "kez/format/alphabets.h"
#include "kez/format/bit_stream.h"
#include "kez/format/crc.h"

namespace kez::format {
namespace {

// Bytes the codecs may load or store past a record's end: the host's 7bit groups move eight
// bytes at a time, and the non-kana bit buffer loads a word up to eight bytes beyond the last
// byte it takes.
constexpr size_t codec_look_ahead = 16;
static_assert(codec_look_ahead >= bit_reader_look_ahead);
// Room for the longest record, its surplus byte and the codecs' look-ahead.
using PaddedRecord = std::array<uint8_t, max_record_size + codec_look_ahead>;
static_assert(sizeof(PaddedRecord) >= crc16_padded_size);

constexpr unsigned seven_bit_base = 91;
constexpr unsigned shift_jis_base = 182;
constexpr unsigned extended_base = 123;
constexpr unsigned non_kana_pair_limit = 91 * extended_base;  // below: ASCII + extended symbol
constexpr unsigned non_kana_first_lead = 91;  // extended symbols from here are lead bytes
// The non-kana counter starts here and loses one per character; the tail it ends with makes
// every line 79 bytes long.
constexpr int non_kana_counter_start = 75;

// ---- encoders ----

#if !defined(DOS_REAL_MODE)
// The two characters of every 13-bit value, so the host's inner loop has no division. Real
// mode has no room for 16 KB of table and divides.
constexpr std::array<std::array<uint8_t, 2>, 8192> make_seven_bit_pairs() {
  std::array<std::array<uint8_t, 2>, 8192> pairs{};
  for (unsigned v = 0; v < pairs.size(); ++v)
    pairs[v] = {seven_bit_alphabet[v / seven_bit_base], seven_bit_alphabet[v % seven_bit_base]};
  return pairs;
}
constexpr auto seven_bit_pairs = make_seven_bit_pairs();

inline uint8_t* put_seven_bit_pair(unsigned v, uint8_t* out) {
  __builtin_memcpy(out, seven_bit_pairs[v].data(), 2);
  return out + 2;
}

// After the four 6-bit fields of a 7bit line its 37 fields of 13 bits start on a byte
// boundary, and eight of them fill exactly 13 bytes: the host moves them a group at a time
// with constant shifts, fields 0-3 of a group in one word and fields 4-7 (from bit 52) in a
// second. The last group has five fields.
constexpr size_t seven_bit_head_bytes = 3;
constexpr size_t seven_bit_group_bytes = 13;
constexpr int seven_bit_pair_fields = 37;

inline uint64_t load_le64(const uint8_t* p) {
  uint64_t word;
  __builtin_memcpy(&word, p, sizeof word);
  return word;
}

uint8_t* encode_seven_bit(const uint8_t* record, uint8_t* out) {
  uint32_t head = record[0] | (record[1] << 8) | (record[2] << 16);
  for (int i = 0; i < 4; ++i) *out++ = seven_bit_alphabet[(head >> (6 * i)) & 0x3F];
  const uint8_t* group = record + seven_bit_head_bytes;
  for (int left = seven_bit_pair_fields; left > 0; left -= 8, group += seven_bit_group_bytes) {
    const uint64_t words[2] = {load_le64(group), load_le64(group + 6) >> 4};
    for (int i = 0; i < std::min(left, 8); ++i)
      out = put_seven_bit_pair(unsigned(words[i / 4] >> (13 * (i % 4))) & 0x1FFF, out);
  }
  return out;
}
#else
inline uint8_t* put_seven_bit_pair(unsigned v, uint8_t* out) {
  out[0] = seven_bit_alphabet[v / seven_bit_base];
  out[1] = seven_bit_alphabet[v % seven_bit_base];
  return out + 2;
}

uint8_t* encode_seven_bit(const uint8_t* record, uint8_t* out) {
  BitReader bits(record);
  for (int i = 0; i < 4; ++i) *out++ = seven_bit_alphabet[bits.take(6)];
  for (int i = 0; i < 37; ++i) out = put_seven_bit_pair(bits.take(13), out);
  return out;
}
#endif

#if !defined(DOS_REAL_MODE)
// The two characters of every pair of 7-bit fields (14 bits, the first field low), so the
// host writes two characters per load. Real mode has no room for the 32 KB.
constexpr std::array<std::array<uint8_t, 2>, 16384> make_eight_bit_pairs() {
  std::array<std::array<uint8_t, 2>, 16384> pairs{};
  for (unsigned v = 0; v < pairs.size(); ++v)
    pairs[v] = {eight_bit_alphabet[v & 0x7F], eight_bit_alphabet[v >> 7]};
  return pairs;
}
constexpr auto eight_bit_pairs = make_eight_bit_pairs();

// Eight 7-bit fields fill exactly seven bytes: the host takes them a group at a time from one
// 64-bit load with constant shifts, two fields at a time, and the fields left over likewise.
uint8_t* encode_eight_bit(const uint8_t* record, int fields, uint8_t* out) {
  constexpr int group_fields = 8, group_bytes = 7;
  const uint8_t* group = record;
  auto put_pairs = [&](uint64_t word, int pairs) {
    for (int i = 0; i < pairs; ++i, out += 2)
      __builtin_memcpy(out, eight_bit_pairs[(word >> (14 * i)) & 0x3FFF].data(), 2);
  };
  for (int left = fields; left >= group_fields; left -= group_fields, group += group_bytes)
    put_pairs(load_le64(group), group_fields / 2);
  const uint64_t word = load_le64(group);
  const int left = fields % group_fields;
  put_pairs(word, left / 2);
  if (left % 2) *out++ = eight_bit_alphabet[(word >> (7 * (left - 1))) & 0x7F];
  return out;
}
#else
uint8_t* encode_eight_bit(const uint8_t* record, int fields, uint8_t* out) {
  BitReader bits(record);
  for (int i = 0; i < fields; ++i) *out++ = eight_bit_alphabet[bits.take(7)];
  return out;
}
#endif

// Each byte after the line-number character comes from table A, except that a lead byte taken
// from table A is followed by a table B byte: so every lead byte has a valid trail byte. The
// choice is made by selection, not by a branch on the data.
struct ShiftJisTables {
  std::array<uint8_t, shift_jis_base> lead_in_a;  // 1 when table A's byte is a lead byte
  // The last byte in first position: a lead byte's half-width katakana counterpart stands in,
  // so a line never ends with a lead byte.
  std::array<uint8_t, 128> last_in_first;
};
constexpr ShiftJisTables make_shift_jis_tables() {
  ShiftJisTables t{};
  for (unsigned i = 0; i < shift_jis_base; ++i) t.lead_in_a[i] = is_shift_jis_lead_byte(table_a[i]);
  for (unsigned i = 0; i < t.last_in_first.size(); ++i)
    t.last_in_first[i] = uint8_t(table_a[i] + 0x40 * t.lead_in_a[i]);
  return t;
}
constexpr ShiftJisTables shift_jis_tables = make_shift_jis_tables();

// a when choose_b is 0, b when it is 1, by masks: a conditional would be compiled as a branch,
// and a branch on random data is mispredicted half the time.
constexpr uint8_t select_byte(unsigned choose_b, uint8_t a, uint8_t b) {
  return uint8_t(a ^ ((a ^ b) & (0u - choose_b)));
}

#if !defined(DOS_REAL_MODE)
// The host takes a whole 15-bit value at a time: its two bytes after a byte that leaves no
// trail due (low half) and after a lead byte from table A (high half), and the state each
// leaves. Real mode has no room for the 160 KB.
struct ShiftJisPairs {
  uint32_t bytes[32768];
  uint8_t trail_due_after[32768];  // bit 0: from the low half, bit 1: the high
};
// Kept lean (plain arrays, no calls in the loop): every compiler must finish it within its
// constant-evaluation budget.
constexpr ShiftJisPairs make_shift_jis_pairs() {
  ShiftJisPairs t{};
  const uint8_t* const from_a = table_a.data();
  const uint8_t* const from_b = table_b.data();
  const uint8_t* const lead_in_a = shift_jis_tables.lead_in_a.data();
  for (unsigned a = 0, v = 0; a < shift_jis_base; ++a) {
    // After a byte that leaves no trail due, a is taken from table A, and b from table B when
    // that was a lead byte; after a lead byte, a is its trail from table B and b from table A.
    const uint32_t first_free = from_a[a], first_due = from_b[a];
    const unsigned a_lead = lead_in_a[a];
    for (unsigned b = 0; b < shift_jis_base && v < 32768; ++b, ++v) {
      const uint32_t second_free = a_lead ? from_b[b] : from_a[b];
      t.bytes[v] =
          first_free | (second_free << 8) | (first_due << 16) | (uint32_t(from_a[b]) << 24);
      t.trail_due_after[v] = uint8_t((a_lead ? 0 : lead_in_a[b]) | (lead_in_a[b] << 1));
    }
  }
  return t;
}
// Built once at start-up: as a constant expression it takes more steps than clang allows.
const ShiftJisPairs shift_jis_pairs = make_shift_jis_pairs();

// Unrolled, every field is read at a constant place; the state goes from value to value
// through one shift and mask.
uint8_t* encode_shift_jis(const uint8_t* record, uint8_t* out) {
  *out++ = eight_bit_alphabet[record[0] & 0x7F];
  unsigned trail_due = 0;
#pragma GCC unroll 38
  for (int i = 0; i < 38; ++i, out += 2) {
    const unsigned bit = 7 + 15 * i;
    const unsigned v = unsigned(load_le64(record + bit / 8) >> (bit % 8)) & 0x7FFF;
    const uint16_t pair = uint16_t(shift_jis_pairs.bytes[v] >> (16 * trail_due));
    __builtin_memcpy(out, &pair, 2);
    trail_due = (shift_jis_pairs.trail_due_after[v] >> trail_due) & 1u;
  }
  const unsigned last = record[72] >> 1;  // the 7 bits from stream bit 577
  *out++ = select_byte(trail_due, shift_jis_tables.last_in_first[last], table_b[last]);
  return out;
}
#else
// The byte for symbol index in the state (trail_due 1: after a lead byte from table A); the
// state after it.
constexpr uint8_t shift_jis_byte(unsigned index, unsigned& trail_due) {
  uint8_t byte = select_byte(trail_due, table_a[index], table_b[index]);
  trail_due = (trail_due ^ 1u) & shift_jis_tables.lead_in_a[index];
  return byte;
}

uint8_t* encode_shift_jis(const uint8_t* record, uint8_t* out) {
  BitReader bits(record);
  *out++ = eight_bit_alphabet[bits.take(7)];
  unsigned trail_due = 0;
  for (int i = 0; i < 38; ++i) {
    unsigned v = bits.take(15);
    *out++ = shift_jis_byte(v / shift_jis_base, trail_due);
    *out++ = shift_jis_byte(v % shift_jis_base, trail_due);
  }
  unsigned index = bits.take(7);
  *out++ = select_byte(trail_due, shift_jis_tables.last_in_first[index], table_b[index]);
  return out;
}
#endif

#if !defined(DOS_REAL_MODE)
// The host's non-kana units without a branch on the data, from one table entry per 14-bit
// value v: its two bytes, and whether it takes a third (a table B byte from the next 7 bits,
// after an ASCII + lead-byte pair). All three bytes are written every time and the output and
// the bit position move on by what the unit really used. Real mode has no room for its 64 KB.
struct NonKanaUnit {
  uint8_t first;
  uint8_t second;
  uint8_t third;  // 1 when the unit takes a trail byte of its own
  uint8_t unused;
};

constexpr NonKanaUnit non_kana_unit(unsigned v) {
  if (v < non_kana_pair_limit) {
    unsigned second = v % extended_base;
    return {extended_alphabet[v / extended_base], extended_alphabet[second],
            uint8_t(second >= non_kana_first_lead ? 1 : 0), 0};
  }
  v -= non_kana_pair_limit;
  return {extended_alphabet[non_kana_first_lead + v / shift_jis_base], table_b[v % shift_jis_base],
          0, 0};
}

constexpr std::array<NonKanaUnit, 16384> make_non_kana_units() {
  std::array<NonKanaUnit, 16384> units{};
  for (unsigned v = 0; v < units.size(); ++v) units[v] = non_kana_unit(v);
  return units;
}
constexpr auto non_kana_units = make_non_kana_units();

// The units' third flags alone, a quarter of the size: the bit position waits for them.
constexpr std::array<uint8_t, 16384> make_non_kana_third() {
  std::array<uint8_t, 16384> third{};
  for (unsigned v = 0; v < third.size(); ++v) third[v] = non_kana_units[v].third;
  return third;
}
constexpr auto non_kana_third = make_non_kana_third();

// LSB-first bits from a 64-bit register refilled a word at a time: after a refill it holds
// at least 56 bits. Reads up to eight bytes beyond the last bit taken.
class BitBuffer {
 public:
  explicit BitBuffer(const uint8_t* bytes) : next_(bytes) {}
  void refill() {
    bits_ |= load_le64(next_) << count_;
    next_ += (63 - count_) >> 3;
    count_ |= 56;
  }
  uint64_t peek(unsigned width) const { return bits_ & ((uint64_t(1) << width) - 1); }
  void consume(unsigned width) {
    bits_ >>= width;
    count_ -= width;
  }

 private:
  const uint8_t* next_;
  uint64_t bits_ = 0;
  unsigned count_ = 0;
};

uint8_t* encode_non_kana(uint8_t line_number, const uint8_t* fields, uint8_t* out) {
  *out++ = extended_alphabet[line_number];
  BitBuffer bits(fields);
  int remaining = non_kana_counter_start;
  // Writes the unit at bit 0 of window and answers whether it took a third byte.
  auto unit_at = [&](uint64_t window) {
    const NonKanaUnit& unit = non_kana_units[window & 0x3FFF];
    out[0] = unit.first;
    out[1] = unit.second;
    out[2] = table_b[(window >> 14) & 0x7F];
    out += 2 + unit.third;
    remaining -= int(2 + unit.third);
    return unit.third;
  };
  // Two units a step while both are due (each takes at most 3 of the counter): the second
  // unit starts 14 or 21 bits on, and whether it takes a third byte is looked up for both
  // starts at once, so the step waits for one table load instead of two.
  while (remaining >= 3) {
    bits.refill();
    uint64_t window = bits.peek(42);
    unsigned first_third = non_kana_third[window & 0x3FFF];
    unsigned after_pair = non_kana_third[(window >> 14) & 0x3FFF];
    unsigned after_three = non_kana_third[(window >> 21) & 0x3FFF];
    unsigned second_third = after_pair ^ ((after_pair ^ after_three) & (0u - first_third));
    unit_at(window);
    unit_at(window >> (14 + 7 * first_third));
    bits.consume(28 + 7 * (first_third + second_third));
  }
  while (remaining >= 0) {
    bits.refill();
    bits.consume(14 + 7 * unit_at(bits.peek(21)));
  }
  bits.refill();
  if (remaining == -1) {
    out = put_seven_bit_pair(bits.peek(13), out);
  } else if (remaining == -2) {
    *out++ = seven_bit_alphabet[bits.peek(6)];
  }
  return out;
}
#else
uint8_t* encode_non_kana(uint8_t line_number, const uint8_t* fields, uint8_t* out) {
  BitReader bits(fields);
  *out++ = extended_alphabet[line_number];
  int remaining = non_kana_counter_start;
  do {
    unsigned v = bits.take(14);
    if (v < non_kana_pair_limit) {
      unsigned second = v % extended_base;
      *out++ = extended_alphabet[v / extended_base];
      *out++ = extended_alphabet[second];
      --remaining;
      if (second >= non_kana_first_lead) {
        *out++ = table_b[bits.take(7)];
        --remaining;
      }
    } else {
      v -= non_kana_pair_limit;
      *out++ = extended_alphabet[non_kana_first_lead + v / shift_jis_base];
      *out++ = table_b[v % shift_jis_base];
      --remaining;
    }
    --remaining;
  } while (remaining >= 0);
  if (remaining == -1) {
    out = put_seven_bit_pair(bits.take(13), out);
  } else if (remaining == -2) {
    *out++ = seven_bit_alphabet[bits.take(6)];
  }
  return out;
}
#endif

// ---- decoders ----
//
// Each decoder runs with one of two readers. SourceReader takes characters from the source
// and passes over the ones the rules skip. WindowReader reads straight from the source's
// current window, which must hold the longest line, and gives up (as if at end of input) at
// the first character that would be skipped; the attempt then runs again with SourceReader
// from the same start. Without a skip both see the same characters, so every other outcome of
// the fast attempt is the outcome of the line.

// The characters a line takes after its first one when nothing is skipped.
constexpr size_t line_rest_length(Encoding encoding) {
  // An 8bit candidate may be the long old-format line.
  return encoding == Encoding::eight_bit ? text_line_length(Encoding::eight_bit_long) - 1
                                         : text_line_length(encoding) - 1;
}

class SourceReader {
 public:
  explicit SourceReader(CharSource& source) : source_(source) {}
  int raw() { return source_.get(); }
  // Whether reading goes on after a character that the rules pass over.
  bool skipped() { return true; }

 private:
  CharSource& source_;
};

class WindowReader {
 public:
  explicit WindowReader(const uint8_t* next) : next_(next) {}
  uint8_t raw() { return *next_++; }
  bool skipped() { return false; }
  const uint8_t* position() const { return next_; }
  // The characters at the position, for decoders that read several at once.
  const uint8_t* peek() const { return next_; }
  void take(size_t count) { next_ += count; }

 private:
  const uint8_t* next_;
};

// A symbol index, or CharSource::line_end / end_of_input. Line ends are in no alphabet, so a
// source that ignores them delivers them here as characters to skip.
template <class Reader, size_t N>
inline int next_symbol(Reader& in, const std::array<uint8_t, N>& inverse) {
  for (;;) {
    int c = in.raw();
    if (c >= CharSource::line_end) return c;
    uint8_t v = inverse[unsigned(c) % N];
    if (v != invalid_symbol) return v;
    if (!in.skipped()) return CharSource::end_of_input;
  }
}

// A 7bit character carrying 6 bits: characters of value 64 or more are passed over.
template <class Reader>
inline int next_six_bit_symbol(Reader& in) {
  for (;;) {
    int v = next_symbol(in, seven_bit_inverse);
    if (v < 64 || v >= CharSource::line_end) return v;
    if (!in.skipped()) return CharSource::end_of_input;
  }
}

constexpr DecodeStatus cut_status(int c) {
  return c == CharSource::line_end ? DecodeStatus::line_end : DecodeStatus::end_of_input;
}

#define KEZ_NEXT(var, expr) \
  int var = (expr);         \
  if (var >= CharSource::line_end) return cut_status(var)

template <class Reader>
DecodeStatus decode_seven_bit(uint8_t first, Reader& in, BitWriter& bits) {
  uint8_t v = seven_bit_inverse[first & 0x7F];
  if (v >= 64) return DecodeStatus::bad_first_character;
  bits.put(v, 6);
  for (int i = 0; i < 3; ++i) {
    KEZ_NEXT(c, next_six_bit_symbol(in));
    bits.put(uint16_t(c), 6);
  }
  for (int i = 0; i < 37; ++i) {
    KEZ_NEXT(a, next_symbol(in, seven_bit_inverse));
    KEZ_NEXT(b, next_symbol(in, seven_bit_inverse));
    unsigned value = unsigned(a) * seven_bit_base + unsigned(b);
    if (value >= 8192) return DecodeStatus::out_of_range;
    bits.put(uint16_t(value), 13);
  }
  return DecodeStatus::accepted;
}

template <class Reader>
DecodeStatus decode_eight_bit(uint8_t first, Reader& in, BitWriter& bits) {
  uint8_t v = eight_bit_inverse[first];
  if (v >= 70) return DecodeStatus::bad_first_character;
  bits.put(v, 7);
  int fields = v == geometry(BlockFormat::old).diagonal_line_number ? 79 : 78;
  for (int i = 0; i < fields; ++i) {
    KEZ_NEXT(c, next_symbol(in, eight_bit_inverse));
    bits.put(uint16_t(c), 7);
  }
  return DecodeStatus::accepted;
}

template <class Reader>
DecodeStatus decode_shift_jis(uint8_t first, Reader& in, BitWriter& bits) {
  uint8_t v = eight_bit_inverse[first];
  if (v >= 74) return DecodeStatus::bad_first_character;
  bits.put(v, 7);
  // In second position (after a lead byte taken in first position) bytes come from table B.
  bool second = false;
  auto next = [&]() -> int {
    for (;;) {
      int c = in.raw();
      if (c >= CharSource::line_end) return c;
      uint8_t s = second ? table_b_inverse[c] : table_a_inverse[c];
      if (s == invalid_symbol) {
        if (!in.skipped()) return CharSource::end_of_input;
        continue;
      }
      second = !second && ((c >= 0x80 && c <= 0x9F) || c >= 0xE0);
      return s;
    }
  };
  for (int i = 0; i < 38; ++i) {
    KEZ_NEXT(a, next());
    KEZ_NEXT(b, next());
    unsigned value = unsigned(a) * shift_jis_base + unsigned(b);
    if (value >= 32768) return DecodeStatus::out_of_range;
    bits.put(uint16_t(value), 15);
  }
  for (;;) {
    int c = in.raw();
    if (c >= CharSource::line_end) return cut_status(c);
    uint8_t s = invalid_symbol;
    if (second)
      s = table_b_inverse[c];
    else if (c < 0x89 || (c >= 0xA0 && c <= 0xC8))
      s = table_a_inverse[c];
    else if (c >= 0xC9 && c <= 0xDF)
      s = table_a_inverse[c - 0x40];  // the katakana that stands in for a final lead byte
    if (s >= 128) {                   // the invalid mark included
      if (!in.skipped()) return DecodeStatus::end_of_input;
      continue;
    }
    bits.put(s, 7);
    return DecodeStatus::accepted;
  }
}

// Values that no encoder produces (a lead-byte unit beyond 14 bits, a trail symbol beyond 7
// bits, a tail pair beyond 13 bits) reject the candidate rather than being cut to size.
template <class Reader>
DecodeStatus decode_non_kana(uint8_t first, Reader& in, uint8_t& line_number, BitWriter& bits) {
  uint8_t v = first < 0x80 ? seven_bit_inverse[first] : invalid_symbol;
  if (v >= 70) return DecodeStatus::bad_first_character;
  line_number = v;
  int remaining = non_kana_counter_start;
  do {
    KEZ_NEXT(x, next_symbol(in, extended_inverse));
    --remaining;
    if (unsigned(x) >= non_kana_first_lead) {
      KEZ_NEXT(y, next_symbol(in, table_b_inverse));
      unsigned value =
          (unsigned(x) - non_kana_first_lead) * shift_jis_base + non_kana_pair_limit + unsigned(y);
      if (value >= 16384) return DecodeStatus::out_of_range;
      bits.put(uint16_t(value), 14);
    } else {
      KEZ_NEXT(y, next_symbol(in, extended_inverse));
      bits.put(uint16_t(unsigned(x) * extended_base + unsigned(y)), 14);
      if (unsigned(y) >= non_kana_first_lead) {
        --remaining;
        KEZ_NEXT(z, next_symbol(in, table_b_inverse));
        if (z >= 128) return DecodeStatus::out_of_range;
        bits.put(uint16_t(z), 7);
      }
    }
    --remaining;
  } while (remaining >= 0);
  if (remaining == -1) {
    KEZ_NEXT(a, next_symbol(in, seven_bit_inverse));
    KEZ_NEXT(b, next_symbol(in, seven_bit_inverse));
    unsigned value = unsigned(a) * seven_bit_base + unsigned(b);
    if (value >= 8192) return DecodeStatus::out_of_range;
    bits.put(uint16_t(value), 13);
  } else if (remaining == -2) {
    KEZ_NEXT(c, next_six_bit_symbol(in));
    bits.put(uint16_t(c), 6);
  }
  return DecodeStatus::accepted;
}

#undef KEZ_NEXT

#if !defined(DOS_REAL_MODE)
// The 13-bit value of every pair of 7bit characters (bit 7 cleared), indexed by the two
// characters: one load per pair instead of two and a multiplication. Marked instead of a
// value: a pair with a character to skip, and a pair whose value needs more than 13 bits.
constexpr uint16_t pair_skips = 0x8000;
constexpr uint16_t pair_out_of_range = 0x4000;

constexpr std::array<uint16_t, 128 * 128> make_seven_bit_pair_values() {
  std::array<uint16_t, 128 * 128> values{};
  for (unsigned a = 0; a < 128; ++a)
    for (unsigned b = 0; b < 128; ++b) {
      unsigned x = seven_bit_inverse[a], y = seven_bit_inverse[b];
      unsigned value = x * seven_bit_base + y;
      values[a * 128 + b] = x == invalid_symbol || y == invalid_symbol ? pair_skips
                            : value >= 8192                            ? pair_out_of_range
                                                                       : uint16_t(value);
    }
  return values;
}
constexpr auto seven_bit_pair_values = make_seven_bit_pair_values();

// Up to four pairs into one word, pair i at bit 13i, with the outcomes of decode_seven_bit
// and the window reader: a character to skip gives up, a value beyond 13 bits rejects.
template <int Pairs>
DecodeStatus take_seven_bit_pairs(WindowReader& in, uint64_t& word) {
  word = 0;
  for (int i = 0; i < Pairs; ++i) {
    const uint8_t* text = in.peek();
    uint16_t value = seven_bit_pair_values[(text[0] & 0x7F) * 128u + (text[1] & 0x7F)];
    if (value & pair_skips) return DecodeStatus::end_of_input;
    in.take(2);
    if (value & pair_out_of_range) return DecodeStatus::out_of_range;
    word |= uint64_t(value) << (13 * i);
  }
  return DecodeStatus::accepted;
}

// The host's 7bit decoder for a line within the window: the groups of encode_seven_bit.
DecodeStatus decode_seven_bit(uint8_t first, WindowReader& in, uint8_t* record) {
  uint32_t head = seven_bit_inverse[first & 0x7F];
  if (head >= 64) return DecodeStatus::bad_first_character;
  for (int i = 1; i < 4; ++i) {
    uint32_t v = seven_bit_inverse[in.raw() & 0x7F];
    if (v >= 64) return DecodeStatus::end_of_input;  // the invalid mark included
    head |= v << (6 * i);
  }
  __builtin_memcpy(record, &head, seven_bit_head_bytes);
  uint8_t* group = record + seven_bit_head_bytes;
  for (int left = seven_bit_pair_fields; left > 0; left -= 8, group += seven_bit_group_bytes) {
    uint64_t low, high = 0;
    DecodeStatus status = take_seven_bit_pairs<4>(in, low);
    if (status == DecodeStatus::accepted)
      status = left >= 8 ? take_seven_bit_pairs<4>(in, high) : take_seven_bit_pairs<1>(in, high);
    if (status != DecodeStatus::accepted) return status;
    const uint64_t words[2] = {low | (high << 52), high >> 12};
    __builtin_memcpy(group, words, sizeof words);
  }
  return DecodeStatus::accepted;
}

// The 14-bit value of every pair of 8bit characters (the first one's field low), indexed by the
// two bytes as a little-endian 16-bit word, and 0x8000 when either is not in the alphabet: one
// load per two characters.
struct EightBitPairValues {
  uint16_t values[65536];
};
constexpr uint16_t eight_bit_pair_invalid = 0x8000;
constexpr EightBitPairValues make_eight_bit_pair_values() {
  EightBitPairValues t{};
  for (unsigned word = 0; word < 65536; ++word) {
    const unsigned a = eight_bit_inverse[word & 0xFF], b = eight_bit_inverse[word >> 8];
    t.values[word] = (a | b) & 0x80 ? eight_bit_pair_invalid : uint16_t(a | (b << 7));
  }
  return t;
}
// Built once at start-up, like shift_jis_pairs: clang's constant evaluation stops short of it.
const EightBitPairValues eight_bit_pair_values = make_eight_bit_pair_values();

// The host's 8bit decoder for a line within the window: the line number and the first
// character, then the others two at a time (the pairs start at odd places of the rest), four
// pairs (seven bytes) a group, each group stored as soon as it is complete; the field after
// the last pair is the ordinary line's last or, with the old long line's, one pair more. One
// test at the end finds a character to skip.
DecodeStatus decode_eight_bit(uint8_t first, WindowReader& in, uint8_t* record) {
  const unsigned number = eight_bit_inverse[first];
  if (number >= 70) return DecodeStatus::bad_first_character;
  const bool long_line = number == geometry(BlockFormat::old).diagonal_line_number;
  const uint8_t* rest = in.peek();
  auto pair = [&](int p) {  // pair p >= 1 is rest[2p - 1] and rest[2p]
    uint16_t two;
    __builtin_memcpy(&two, rest + 2 * p - 1, 2);
    return unsigned(eight_bit_pair_values.values[two]);
  };
  const unsigned head = eight_bit_inverse[rest[0]];
  unsigned marks = head << 8;  // bit 15 for the invalid mark
  constexpr int pairs = 39, groups = 10;
#pragma GCC unroll 10
  for (int g = 0; g < groups; ++g) {
    uint64_t word = 0;
    for (int k = 0; k < 4 && 4 * g + k < pairs; ++k) {
      const int p = 4 * g + k;
      const unsigned v = p == 0 ? number | (head << 7) : pair(p);
      marks |= v;
      word |= uint64_t(v) << (14 * k);
    }
    if (g == groups - 1) {  // fields 78 and 79 at bit 42 of the last group
      unsigned tail;
      if (long_line) {
        tail = pair(pairs);
        marks |= tail;
      } else {
        tail = eight_bit_inverse[rest[77]];
        marks |= tail << 8;
      }
      word |= uint64_t(tail) << 42;
    }
    __builtin_memcpy(record + 7 * g, &word, sizeof word);
  }
  if (marks & eight_bit_pair_invalid) return DecodeStatus::end_of_input;
  in.take(long_line ? 79 : 78);
  return DecodeStatus::accepted;
}

// One bit per byte of a shift JIS line after its line-number character (77 of them).
using wide_bits = unsigned __int128;

// An opening byte (one that may start a double-byte character) in first position puts the
// next byte in second position, and a byte in second position puts the next in first: within
// each run of opening bytes the positions alternate from first, whatever came before the run.
// Given bit j set for an opening byte at j, answers bit j set for a byte j in second position.
// Runs that start at an even bit are found by the carry of adding their start bits: it clears
// them.
constexpr wide_bits second_positions(wide_bits opens) {
  constexpr wide_bits even = (wide_bits(0x5555555555555555u) << 64) | 0x5555555555555555u;
  const wide_bits starts = opens & ~(opens << 1);
  const wide_bits even_runs = opens & ~(opens + (starts & even));
  const wide_bits firsts = (even_runs & even) | (opens & ~even_runs & ~even);
  return firsts << 1;
}

// Bit k set when byte k of the word lies in 0x80-0x9F or 0xE0-0xFF: bit 7 and not bit 6 XOR
// bit 5 of each byte, gathered into one byte by a multiplication.
inline unsigned opening_bytes(uint64_t x) {
  const uint64_t high = x & ~((x << 1) ^ (x << 2)) & 0x8080808080808080u;
  return unsigned((high * 0x0002040810204081u) >> 56);
}

// Whether a byte in first position puts the next one in second position.
constexpr bool opens_double_byte(unsigned c) {
  return (c >= 0x80 && c <= 0x9F) || c >= 0xE0;
}

// The 15-bit value of every pair of shift JIS characters by the first one's position (0 first,
// 1 second), indexed by the two bytes as a little-endian 16-bit word: the first character's
// symbol times 182 plus the second's, each read with the inverse of its position (the second
// is in second position when the first opens a double-byte character in first position).
// 0x8000 when either is not in its table; a pair beyond 15 bits reaches bit 15 as well.
struct ShiftJisPairValues {
  uint16_t values[2][65536];
};
constexpr uint16_t shift_jis_pair_invalid = 0x8000;
constexpr ShiftJisPairValues make_shift_jis_pair_values() {
  ShiftJisPairValues t{};
  const uint8_t* const inverse[2] = {table_a_inverse.data(), table_b_inverse.data()};
  for (unsigned position = 0; position < 2; ++position)
    for (unsigned word = 0; word < 65536; ++word) {
      const unsigned c0 = word & 0xFF, c1 = word >> 8;
      const unsigned next = position == 0 && opens_double_byte(c0) ? 1 : 0;
      const unsigned a = inverse[position][c0], b = inverse[next][c1];
      t.values[position][word] = a == invalid_symbol || b == invalid_symbol
                                     ? shift_jis_pair_invalid
                                     : uint16_t(a * shift_jis_base + b);
    }
  return t;
}
// Built once at start-up, like shift_jis_pairs: clang's constant evaluation stops short of it.
const ShiftJisPairValues shift_jis_pair_values = make_shift_jis_pair_values();

// The shift JIS inverses of the last character by position: its first position also takes
// the katakana that stands in for a final lead byte.
struct ShiftJisInverses {
  std::array<std::array<uint8_t, 256>, 2> last;  // [position][character]
};
constexpr ShiftJisInverses make_shift_jis_inverses() {
  ShiftJisInverses t{};
  t.last[1] = table_b_inverse;
  for (unsigned c = 0; c < 256; ++c) {
    uint8_t s = invalid_symbol;
    if (c < 0x89 || (c >= 0xA0 && c <= 0xC8))
      s = table_a_inverse[c];
    else if (c >= 0xC9 && c <= 0xDF)
      s = table_a_inverse[c - 0x40];
    t.last[0][c] = s;
  }
  return t;
}
constexpr ShiftJisInverses shift_jis_inverses = make_shift_jis_inverses();

// Bit j set when text[j] (j < 77) lies in 0x80-0x9F or 0xE0-0xFF: such a byte in first
// position puts the next one in second position.
inline wide_bits shift_jis_openings(const uint8_t* text) {
  wide_bits opens = 0;
  for (int at = 0; at < 72; at += 8) opens |= wide_bits(opening_bytes(load_le64(text + at))) << at;
  // The last five bytes from a load that ends at the 77th.
  return opens | (wide_bits(opening_bytes(load_le64(text + 69)) >> 3) << 72);
}

// Gathers LSB-first fields of the record in a 64-bit word and stores it whenever it is
// full, so the record goes out in whole words at 8-byte offsets (which later reads of the
// record take straight from the stores). Fields are up to 17 bits wide; unrolled, every
// shift and store is at a constant place.
class WordWriter {
 public:
  WordWriter(uint8_t* record, uint64_t first, unsigned width)
      : next_(record), word_(first), count_(width) {}
  void put(uint64_t value, unsigned width) {
    word_ |= value << count_;
    count_ += width;
    if (count_ >= 64) {
      __builtin_memcpy(next_, &word_, sizeof word_);
      next_ += 8;
      count_ -= 64;
      word_ = count_ == 0 ? 0 : value >> (width - count_);
    }
  }
  // Stores the last, partial word: its first `bytes` bytes.
  void finish(size_t bytes) { __builtin_memcpy(next_, &word_, bytes); }

 private:
  uint8_t* next_;
  uint64_t word_;
  unsigned count_;
};

// The host's shift JIS decoder for a line within the window, without a branch on the data:
// the positions of all 77 characters are found first from the characters alone, then every
// pair's value is one table load. One test at the end finds a character to skip
// or a pair beyond 15 bits (either gives up: the character-by-character decoder then says
// which came first).
DecodeStatus decode_shift_jis(uint8_t first, WindowReader& in, uint8_t* record) {
  const unsigned number = eight_bit_inverse[first];
  if (number >= 74) return DecodeStatus::bad_first_character;
  const uint8_t* text = in.peek();
  const ShiftJisInverses& t = shift_jis_inverses;
  const wide_bits second = second_positions(shift_jis_openings(text));
  const uint64_t second_halves[2] = {uint64_t(second), uint64_t(second >> 64)};
  WordWriter bits(record, number, 7);
  unsigned marks = 0;
#pragma GCC unroll 38
  for (int i = 0; i < 38; ++i) {
    const unsigned position = unsigned(second_halves[i / 32] >> (2 * i % 64)) & 1;
    uint16_t two;
    __builtin_memcpy(&two, text + 2 * i, 2);
    const unsigned value = shift_jis_pair_values.values[position][two];
    marks |= value;
    bits.put(value, 15);
  }
  const unsigned last = t.last[unsigned(second >> 76) & 1][text[76]];
  // A last character of value 128 or more is skipped, as is the invalid mark.
  if (marks >= shift_jis_pair_invalid || last >= 128) return DecodeStatus::end_of_input;
  bits.put(last, 7);
  bits.finish(2);  // bytes 72 and 73: the record's last byte and a zero
  in.take(77);
  return DecodeStatus::accepted;
}

// The non-kana units by table: a unit's 14-bit value is the part of its first character plus
// the part of its second, read with the extended inverse after an ASCII first character and
// with the table B inverse after a lead byte. Every invalid character's part is 16384 or more,
// as is the value of a lead-byte unit beyond 14 bits, so one mark test finds them all.
struct NonKanaInverses {
  std::array<uint16_t, 256> first;  // x * 123, or (x - 91) * 182 + 11193 for a lead byte
  std::array<std::array<uint16_t, 256>, 2> second;  // after an ASCII first character, a lead
  // Bit 0: a 7bit character (ASCII first of a pair); bit 1: a lead byte of the extended alphabet.
  std::array<uint8_t, 256> kind;
};
constexpr uint16_t non_kana_invalid_part = 0x4000;
constexpr NonKanaInverses make_non_kana_inverses() {
  NonKanaInverses t{};
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned x = extended_inverse[c], b = table_b_inverse[c];
    t.first[c] = x == invalid_symbol ? uint16_t(non_kana_invalid_part | non_kana_pair_limit)
                 : x < non_kana_first_lead
                     ? uint16_t(x * extended_base)
                     : uint16_t((x - non_kana_first_lead) * shift_jis_base + non_kana_pair_limit);
    t.second[0][c] = x == invalid_symbol ? non_kana_invalid_part : uint16_t(x);
    t.second[1][c] = b == invalid_symbol ? non_kana_invalid_part : uint16_t(b);
    t.kind[c] = uint8_t((x < non_kana_first_lead ? 1 : 0) |
                        (x != invalid_symbol && x >= non_kana_first_lead ? 2 : 0));
  }
  return t;
}
constexpr NonKanaInverses non_kana_inverses = make_non_kana_inverses();

// The host's non-kana decoder for a line within the window. Where a unit ends depends on its
// characters alone (a third character follows an ASCII + lead-byte pair), so the marks for
// every position are found first, in a loop without dependencies, and the walk over the units
// then waits only for them; the values come from tables without a branch on the data. A
// character to skip or a value no encoder produces gives up: the character-by-character
// decoder then says which came first.
DecodeStatus decode_non_kana(uint8_t first, WindowReader& in, uint8_t* record) {
  const uint8_t number = first < 0x80 ? seven_bit_inverse[first] : invalid_symbol;
  if (number >= 70) return DecodeStatus::bad_first_character;
  record[0] = number;
  constexpr int rest = 78;  // characters after the first, whatever the units
  const uint8_t* text = in.peek();
  const NonKanaInverses& t = non_kana_inverses;
  uint8_t kind[rest], takes_third[rest];
  for (int i = 0; i < rest; ++i) kind[i] = t.kind[text[i]];
  for (int i = 0; i + 1 < rest; ++i) takes_third[i] = kind[i] & (kind[i + 1] >> 1);

  uint8_t* next = record + 1;
  uint64_t buffer = 0;
  unsigned count = 0;
  auto put = [&](uint64_t value, unsigned width) {
    buffer |= value << count;
    count += width;
    __builtin_memcpy(next, &buffer, sizeof buffer);
    next += count >> 3;
    buffer >>= count & ~7u;
    count &= 7;
  };
  unsigned marks = 0;
  // The unit at the position: its bits and their number, and the position after it.
  auto unit = [&](int at, unsigned& width, int& after) -> uint64_t {
    const unsigned third = takes_third[at];
    const unsigned base = t.first[text[at]];
    const unsigned value = base + t.second[base >= non_kana_pair_limit][text[at + 1]];
    const unsigned z = table_b_inverse[text[at + 2]] & (0u - third);
    marks |= value | (z << 7);  // a trail symbol of 128 or more (the invalid mark) reaches bit 14
    width = 14 + 7 * third;
    after = at + 2 + int(third);
    return (value & 0x3FFF) | (z << 14);
  };
  // The encoder's counter is 75 less the characters taken. Two units (at most 42 bits) go
  // out with one put while both are due.
  int at = 0;
  while (at <= non_kana_counter_start) {
    unsigned first_width, second_width;
    int second_at;
    const uint64_t first_bits = unit(at, first_width, second_at);
    if (second_at > non_kana_counter_start) {
      put(first_bits, first_width);
      at = second_at;
      break;
    }
    const uint64_t second_bits = unit(second_at, second_width, at);
    put(first_bits | (second_bits << first_width), first_width + second_width);
  }
  if (at == rest - 2) {
    const unsigned a = seven_bit_inverse[text[at] & 0x7F],
                   b = seven_bit_inverse[text[at + 1] & 0x7F];
    const unsigned value = a * seven_bit_base + b;
    marks |= value | ((a | b) << 7);  // bit 14 for the invalid mark
    put(value & 0x1FFF, 13);
    marks |= value & 0x2000 ? 0x4000 : 0;
  } else if (at == rest - 1) {
    const unsigned c = seven_bit_inverse[text[at] & 0x7F];
    marks |= c << 8;  // 64 or more, the invalid mark included, reaches bit 14
    put(c & 0x3F, 6);
  }
  if (marks >= 0x4000) return DecodeStatus::end_of_input;
  in.take(rest);
  return DecodeStatus::accepted;
}

#endif

template <class Reader>
DecodeStatus decode_fields(Encoding encoding, uint8_t first, Reader& in, PaddedRecord& decoded) {
  // Non-kana takes the first character whole as byte 0; the fields follow from byte 1.
  BitWriter bits(decoded.data() + (encoding == Encoding::non_kana ? 1 : 0));
  DecodeStatus status;
  switch (encoding) {
    case Encoding::seven_bit:
#if !defined(DOS_REAL_MODE)
      if constexpr (std::is_same_v<Reader, WindowReader>)
        return decode_seven_bit(first, in, decoded.data());
#endif
      status = decode_seven_bit(first, in, bits);
      break;
    case Encoding::shift_jis:
#if !defined(DOS_REAL_MODE)
      if constexpr (std::is_same_v<Reader, WindowReader>)
        return decode_shift_jis(first, in, decoded.data());
#endif
      status = decode_shift_jis(first, in, bits);
      break;
    case Encoding::non_kana:
#if !defined(DOS_REAL_MODE)
      if constexpr (std::is_same_v<Reader, WindowReader>)
        return decode_non_kana(first, in, decoded.data());
#endif
      status = decode_non_kana(first, in, decoded[0], bits);
      break;
    default:
#if !defined(DOS_REAL_MODE)
      if constexpr (std::is_same_v<Reader, WindowReader>)
        return decode_eight_bit(first, in, decoded.data());
#endif
      status = decode_eight_bit(first, in, bits);
      break;
  }
  return status;
}

#if !defined(DOS_REAL_MODE)
// With line ends ignored a candidate often passes over characters the alphabet lacks (a
// blank, a line end), and every position of a title line or a quotation is tried as a line
// start. For the 7bit and 8bit encodings, whose characters are judged alone, the host gathers
// the characters the decoder would take (a line's worth, from the window) and runs the window
// decoder over them; where that decoder gives up (a 7bit head character of value 64 or more,
// which only the head passes over) or the window holds too few, the caller decodes character
// by character. Answers end_of_input for those; otherwise the outcome, with the source moved
// on to just after the last character the decoder took.
DecodeStatus decode_gathered(Encoding encoding, uint8_t first, CharSource& source,
                             PaddedRecord& decoded) {
  const bool seven_bit = encoding == Encoding::seven_bit;
  if (!source.line_ends_ignored() || (!seven_bit && encoding != Encoding::eight_bit))
    return DecodeStatus::end_of_input;
  constexpr size_t most = max_text_line_length;
  const size_t want = line_rest_length(encoding);
  uint8_t taken[most];
  size_t origin[most];  // each gathered character's place after the source's position
  size_t count = 0;
  const uint8_t* const from = source.position();
  const size_t available = size_t(source.window_end() - from);
  for (size_t i = 0; i < available && count < want; ++i) {
    uint8_t c = from[i];
    bool valid = seven_bit ? seven_bit_inverse[c & 0x7F] != invalid_symbol
                           : eight_bit_inverse[c] != invalid_symbol;
    taken[count] = c;
    origin[count] = i;
    count += valid;
  }
  if (count < want) return DecodeStatus::end_of_input;
  WindowReader reader(taken);
  DecodeStatus status = decode_fields(encoding, first, reader, decoded);
  if (status == DecodeStatus::end_of_input) return status;
  size_t used = size_t(reader.position() - taken);
  source.advance(used == 0 ? from : from + origin[used - 1] + 1);
  return status;
}
#endif

}  // namespace

size_t encode_line(Encoding encoding, std::span<const uint8_t> block, size_t offset,
                   std::span<uint8_t> out) {
  size_t length = text_line_length(encoding);
  if (out.size() < length || offset >= block.size()) return 0;
  // The record and the byte after it (for the surplus bits), zero beyond the block's end. Where
  // the block goes on beyond the reader's look-ahead, the record is read in place: the reader
  // masks off every bit past the surplus bits.
  const size_t record_size = encoded_record_size(encoding);
  PaddedRecord copy;
  const uint8_t* bytes = block.data() + offset;
  if (block.size() - offset < record_size + codec_look_ahead) {
    copy.fill(0);
    std::copy_n(bytes, std::min(record_size + 1, block.size() - offset), copy.begin());
    bytes = copy.data();
  }

  uint8_t* text = out.data();
  switch (encoding) {
    case Encoding::seven_bit:
      encode_seven_bit(bytes, text);
      break;
    case Encoding::eight_bit:
    case Encoding::eight_bit_long:
      encode_eight_bit(bytes, int(length), text);
      break;
    case Encoding::shift_jis:
      encode_shift_jis(bytes, text);
      break;
    case Encoding::non_kana: {
      if (bytes[0] >= 91) return 0;
      // A unit writes its third byte whether it takes it or not, up to two bytes past the
      // line: a short output gets the line through a copy.
      constexpr size_t spill = 2;
      uint8_t line[max_text_line_length + spill];
      if (out.size() >= length + spill) {
        encode_non_kana(bytes[0], bytes + 1, text);
      } else {
        encode_non_kana(bytes[0], bytes + 1, line);
        std::copy_n(line, length, text);
      }
      break;
    }
  }
  return length;
}

DecodeResult decode_line(Encoding encoding, uint8_t first, CharSource& source, LineRecord& record) {
  // Not cleared: an accepted line has written every byte of its record, and the bytes beyond
  // are cleared below.
  PaddedRecord decoded;
  DecodeStatus status;
  uint32_t start = source.characters_read();
  bool decoded_in_window = false;
  if (size_t(source.window_end() - source.position()) >= line_rest_length(encoding)) {
    WindowReader window(source.position());
    status = decode_fields(encoding, first, window, decoded);
    decoded_in_window = status != DecodeStatus::end_of_input;
    if (decoded_in_window) source.advance(window.position());
  }
  bool done = decoded_in_window;
#if !defined(DOS_REAL_MODE)
  if (!done) {
    status = decode_gathered(encoding, first, source, decoded);
    done = status != DecodeStatus::end_of_input;
  }
#endif
  if (!done) {
    SourceReader reader(source);
    status = decode_fields(encoding, first, reader, decoded);
  }
  DecodeResult result{status, source.characters_read() - start, decoded_in_window};
  if (status != DecodeStatus::accepted) return result;

  uint8_t line_number = decoded[0];
  bool long_line = (encoding == Encoding::eight_bit || encoding == Encoding::eight_bit_long) &&
                   line_number == geometry(BlockFormat::old).diagonal_line_number;
  // Bits beyond the record are dropped.
  size_t size = long_line ? encoded_record_size(Encoding::eight_bit_long)
                          : encoding_geometry(encoding).record_size;
  // Cleared in place and copied whole: a copy of the record's own length is slower.
  std::fill(decoded.begin() + size, decoded.end(), uint8_t(0));
  std::copy_n(decoded.begin(), record.size(), record.begin());
  if (!crc16_intact_padded(decoded.data(), check_length(encoding, line_number)))
    result.status = DecodeStatus::check_failed;
  return result;
}

bool check_line(std::span<const uint8_t> record) {
  return crc16_residue_ok(crc16_update(crc16_initial, record));
}

}  // namespace kez::format
