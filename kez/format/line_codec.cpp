#include "kez/format/line_codec.h"

#include <algorithm>
#include <type_traits>

#include "kez/format/alphabets.h"
#include "kez/format/bit_stream.h"
#include "kez/format/crc.h"

namespace kez::format {
namespace {

static_assert(codec_look_ahead >= bit_reader_look_ahead);
// Room for the longest record, its surplus byte and the codecs' look-ahead.
using PaddedRecord = LineRecord;
static_assert(sizeof(PaddedRecord) >= crc16_padded_size);

constexpr unsigned seven_bit_base = 91;
constexpr unsigned shift_jis_base = 182;
constexpr unsigned extended_base = 123;
constexpr unsigned non_kana_pair_limit = 91 * extended_base;  // below: ASCII + extended symbol
constexpr unsigned non_kana_first_lead = 91;  // extended symbols from here are lead bytes
// The non-kana counter starts here and loses one per character; the tail it ends with makes
// every line 79 bytes long.
constexpr int non_kana_counter_start = 75;
constexpr int non_kana_rest_length = 78;  // bytes after the line-number character

// ---- encoders ----

#if !defined(DOS_REAL_MODE)
// The two characters of every pair of Bits-bit fields (the first field low), for tables that
// write two characters per load.
template <unsigned Bits, class Alphabet>
constexpr std::array<std::array<uint8_t, 2>, (1u << (2 * Bits))> make_field_pairs(
    const Alphabet& alphabet) {
  std::array<std::array<uint8_t, 2>, (1u << (2 * Bits))> pairs{};
  for (unsigned v = 0; v < pairs.size(); ++v)
    pairs[v] = {alphabet[v & ((1u << Bits) - 1)], alphabet[v >> Bits]};
  return pairs;
}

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

// With 256-bit vectors the 37 fields go sixteen at a time: two groups, one in each half.
// Each 32-bit lane gathers the four bytes its field starts in and shifts by the field's own
// bit offset; the values, packed to 16 bits, are divided by 91 with a multiply and shift
// (exact below 8192), and each symbol index becomes its character by counting the three gaps
// of the alphabet below it. The last group's sixteen characters are stored at once, so a line
// writes six bytes past its end.
#define KEZ_WIDE __attribute__((target("avx2")))
using Lanes32 = int32_t __attribute__((vector_size(32)));
using Unsigned32 = uint32_t __attribute__((vector_size(32)));
using Lanes16 = int16_t __attribute__((vector_size(32)));
using Bytes16 = char __attribute__((vector_size(16)));
using Bytes32 = char __attribute__((vector_size(32)));

constexpr size_t seven_bit_wide_spill = 6;
// q = ((v << 3) * 5762) >> 22 = (v * 5762) >> 19, 5762 = ceil(2^19 / 91).
constexpr int16_t seven_bit_quotient_multiplier = 5762;

constexpr bool seven_bit_quotients_exact() {
  for (uint32_t v = 0; v < 8192; ++v)
    if ((((v << 3) * uint32_t(seven_bit_quotient_multiplier)) >> 22) != v / seven_bit_base)
      return false;
  return true;
}
static_assert(seven_bit_quotients_exact());
// The alphabet is 0x21-0x7E without 0x23, 0x2E and 0x60: symbols 2, 12 and 61 on are past them.
static_assert(seven_bit_alphabet[1] == 0x22 && seven_bit_alphabet[2] == 0x24 &&
              seven_bit_alphabet[11] == 0x2D && seven_bit_alphabet[12] == 0x2F &&
              seven_bit_alphabet[60] == 0x5F && seven_bit_alphabet[61] == 0x61 &&
              seven_bit_alphabet[90] == 0x7E);

KEZ_WIDE inline Lanes16 seven_bit_characters(Lanes16 index) {
  // A true comparison is all ones: subtracting it adds one.
  return index + 0x21 - Lanes16(index > 1) - Lanes16(index > 11) - Lanes16(index > 60);
}

// The 32 characters of the sixteen fields of the group at first (low half) and the one at
// second (high half).
KEZ_WIDE inline Lanes16 seven_bit_pairs_of(const uint8_t* first, const uint8_t* second) {
  Bytes16 low, high;
  __builtin_memcpy(&low, first, sizeof low);
  __builtin_memcpy(&high, second, sizeof high);
  Bytes32 bytes =
      __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  // Field j starts at bit 13j: in byte 13j / 8, at bit 13j mod 8. Fields 0-3 of each group go
  // to one vector, 4-7 to the other, so that packing puts all sixteen in order.
  constexpr Bytes32 gather_0_3 = {0, 1, 2, 3, 1, 2, 3, 4, 3, 4, 5, 6, 4, 5, 6, 7,
                                  0, 1, 2, 3, 1, 2, 3, 4, 3, 4, 5, 6, 4, 5, 6, 7};
  constexpr Bytes32 gather_4_7 = {6, 7, 8, 9, 8, 9, 10, 11, 9, 10, 11, 12, 11, 12, 13, 14,
                                  6, 7, 8, 9, 8, 9, 10, 11, 9, 10, 11, 12, 11, 12, 13, 14};
  constexpr Unsigned32 offsets_0_3 = {0, 5, 2, 7, 0, 5, 2, 7};
  constexpr Unsigned32 offsets_4_7 = {4, 1, 6, 3, 4, 1, 6, 3};
  Unsigned32 fields_0_3 =
      (Unsigned32(__builtin_ia32_pshufb256(bytes, gather_0_3)) >> offsets_0_3) & 0x1FFF;
  Unsigned32 fields_4_7 =
      (Unsigned32(__builtin_ia32_pshufb256(bytes, gather_4_7)) >> offsets_4_7) & 0x1FFF;
  Lanes16 value = Lanes16(__builtin_ia32_packusdw256(Lanes32(fields_0_3), Lanes32(fields_4_7)));
  constexpr Lanes16 multiplier = {
      seven_bit_quotient_multiplier, seven_bit_quotient_multiplier, seven_bit_quotient_multiplier,
      seven_bit_quotient_multiplier, seven_bit_quotient_multiplier, seven_bit_quotient_multiplier,
      seven_bit_quotient_multiplier, seven_bit_quotient_multiplier, seven_bit_quotient_multiplier,
      seven_bit_quotient_multiplier, seven_bit_quotient_multiplier, seven_bit_quotient_multiplier,
      seven_bit_quotient_multiplier, seven_bit_quotient_multiplier, seven_bit_quotient_multiplier,
      seven_bit_quotient_multiplier};
  Lanes16 high_symbol = Lanes16(__builtin_ia32_pmulhuw256(value << 3, multiplier)) >> 6;
  Lanes16 low_symbol = value - high_symbol * 91;
  return seven_bit_characters(high_symbol) | (seven_bit_characters(low_symbol) << 8);
}

// The characters of two 6-bit fields at once, the first from the low bits: the four
// characters in front of a 7bit line's pairs in two lookups.
constexpr auto seven_bit_head_pairs = make_field_pairs<6>(seven_bit_alphabet);

// count lines, record i at first + i * stride, each followed by CR LF, from out on; records
// are read up to 8 bytes past their end and each line writes 4 bytes past its CR LF.
KEZ_WIDE void encode_seven_bit_run(const uint8_t* first, size_t stride, size_t count,
                                   uint8_t* out) {
  for (size_t i = 0; i < count; ++i, first += stride, out += 80) {
    uint32_t head = first[0] | (first[1] << 8) | (first[2] << 16);
    __builtin_memcpy(out, seven_bit_head_pairs[head & 0xFFF].data(), 2);
    __builtin_memcpy(out + 2, seven_bit_head_pairs[head >> 12].data(), 2);
    const uint8_t* groups = first + seven_bit_head_bytes;
    Lanes16 pairs = seven_bit_pairs_of(groups, groups + seven_bit_group_bytes);
    __builtin_memcpy(out + 4, &pairs, 32);
    pairs =
        seven_bit_pairs_of(groups + 2 * seven_bit_group_bytes, groups + 3 * seven_bit_group_bytes);
    __builtin_memcpy(out + 36, &pairs, 32);
    // The fifth group has five fields; the high half repeats it and is not stored.
    pairs =
        seven_bit_pairs_of(groups + 4 * seven_bit_group_bytes, groups + 4 * seven_bit_group_bytes);
    __builtin_memcpy(out + 68, &pairs, 16);
    out[78] = '\r';
    out[79] = '\n';
  }
}
#undef KEZ_WIDE

bool has_wide_vectors() {
#if defined(KEZ_PORTABLE_ONLY)
  return false;
#else
  return __builtin_cpu_supports("avx2");
#endif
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
constexpr auto eight_bit_pairs = make_field_pairs<7>(eight_bit_alphabet);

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
// The two bytes of every 14-bit non-kana unit: an ASCII character and an extended symbol below
// 11193, a lead byte and its table B trail from there on. Real mode has no room for its 32 KB
// and divides.
constexpr std::array<uint16_t, 16384> make_non_kana_pairs() {
  std::array<uint16_t, 16384> pairs{};
  for (unsigned v = 0; v < pairs.size(); ++v) {
    const unsigned w = v - non_kana_pair_limit;
    pairs[v] = uint16_t(v < non_kana_pair_limit
                            ? extended_alphabet[v / extended_base] |
                                  (extended_alphabet[v % extended_base] << 8)
                            : extended_alphabet[non_kana_first_lead + w / shift_jis_base] |
                                  (table_b[w % shift_jis_base] << 8));
  }
  return pairs;
}
constexpr auto non_kana_pairs = make_non_kana_pairs();

// Every unit takes 14 or 21 bits and gives 2 or 3 bytes, so the unit that starts at bit 7p of
// the fields writes its bytes from p on, and the counter stands at 75 - p there. The host
// first takes, without a dependency between positions, the 14 bits at every position and
// whether a unit there would take a third byte, and writes the table B byte of every
// position's low 7 bits (the third byte of a unit two positions before); then it walks from
// unit to unit on the flags alone and writes each unit's pair over those bytes.
constexpr int non_kana_unit_positions = non_kana_counter_start + 1;
constexpr int non_kana_groups = 10;  // of eight positions: 80, beyond the last unit's third
constexpr size_t non_kana_past = non_kana_unit_positions + 2;  // where units past 75 write

struct NonKanaPositions {
  uint16_t value[8 * non_kana_groups + 2];  // the last two for the units past 75
  uint64_t takes_third[2];                  // bit p % 64 of word p / 64
  uint64_t early;  // takes_third[0] as far as position 47 at least: the walk starts on it
};

// Walks the units of a line on the flags alone (bit p of word p / 64: the unit at position p
// takes a third; early holds word 0 as far as position 47 at least, so the walk can start on
// it), two units a step, and calls put(position, past) for each: 38 times, a line's most.
// past tells the units beyond position 75, which are not the line's: their positions run on
// to 114, and put must keep their reads and writes within its buffers and beyond the line.
// Answers the first position past 75 (76-78), which gives the tail.
template <class Put>
inline __attribute__((always_inline)) size_t walk_non_kana_units(uint64_t early,
                                                                 const uint64_t (&takes)[2],
                                                                 Put put) {
  // Past position 75 every unit is taken to take a third, so that the walk goes on there in
  // steps of 3 and the first position past 75 follows from where it ends; the windows below
  // shift arithmetically and bring in ones once they reach past position 75.
  const int64_t takes_late = int64_t(takes[1] | (~uint64_t(0) << (non_kana_unit_positions - 64)));
  // Whether the unit after the one at a position (2 or 3 positions on) takes a third.
  auto then_takes = [](uint64_t at, uint64_t two_on, uint64_t three_on) {
    return (at & three_on) | (~at & two_on);
  };
  // The flags from the unit's position on, bit 0 first.
  int64_t flags = int64_t(early), second = int64_t(then_takes(early, early >> 2, early >> 3));
  size_t p = 0;
  auto two_steps = [&](bool may_be_past) {
    const size_t first_length = 2 + size_t(flags & 1);
    const unsigned length = unsigned(first_length) + 2 + unsigned(second & 1);
    put(p, may_be_past && p >= size_t(non_kana_unit_positions));
    put(p + first_length, may_be_past && p + first_length >= size_t(non_kana_unit_positions));
    flags >>= length;
    second >>= length;
    p += length;
  };
  // Units 0-11 start at position 33 or before, whatever they take, and look at flags up to
  // position 36; then the flags are taken again from the unit's position on (positions 24-36
  // to 87-99). Units 0-25 start at position 75 or before.
  for (int i = 0; i < 12; i += 2) two_steps(false);
  const uint64_t late = uint64_t(takes_late);
  const uint64_t following[2] = {
      then_takes(takes[0], (takes[0] >> 2) | (late << 62), (takes[0] >> 3) | (late << 61)),
      then_takes(late, uint64_t(takes_late >> 2), uint64_t(takes_late >> 3))};
  flags = int64_t((takes[0] >> p) | (late << (64 - p)));
  second = int64_t((following[0] >> p) | (following[1] << (64 - p)));
  for (int i = 12; i < 26; i += 2) two_steps(false);
  for (int i = 26; i < 38; i += 2) two_steps(true);
  return non_kana_unit_positions + (p - non_kana_unit_positions) % 3;
}

// The SSE2 forms are the x86-64 host's; the portable build tests the plain forms beside them.
#if defined(__SSE2__) && !defined(KEZ_PORTABLE_ONLY)
// (v x 17051) >> 21 is v / 123 for every 14-bit v and for v + 32.
constexpr unsigned non_kana_reciprocal = 17051;
constexpr bool non_kana_reciprocal_exact() {
  for (unsigned v = 0; v < 16384 + 32; ++v)
    if ((v * non_kana_reciprocal) >> 21 != v / extended_base) return false;
  return true;
}
static_assert(non_kana_reciprocal_exact());

// Eight positions a group of seven bytes, with SSE2: lane i of a group takes its 14 bits from
// bytes i - 1 to i + 1 shifted right by 8 - i, by multiplying each lane by 2 to the i; a
// multiply-high by a reciprocal gives v / 123 for the flag; table B is four ranges.
inline __attribute__((always_inline)) void find_non_kana_positions(const uint8_t* fields,
                                                                   NonKanaPositions& at,
                                                                   uint8_t* out) {
  using Lanes = uint16_t __attribute__((vector_size(16)));
  using Signed = int16_t __attribute__((vector_size(16)));
  using Bytes = char __attribute__((vector_size(16)));
  using Words = long long __attribute__((vector_size(16)));
  auto lanes_from = [](const uint8_t* bytes) {  // eight bytes, one a lane
    const Bytes low = Bytes(Words{(long long)load_le64(bytes), 0});
    return Lanes(__builtin_shufflevector(low, Bytes{}, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6,
                                         22, 7, 23));
  };
  const Lanes by_lane = {1, 2, 4, 8, 16, 32, 64, 128};
  struct Group {
    Signed takes;  // -1 where a unit would take a third byte
    Signed trail;  // the table B byte of the low 7 bits
  };
  auto group_at = [&](int group) {
    const uint8_t* bytes = fields + 7 * group;
    // Lane 0 of the first load is multiplied by 1 and shifted out whole.
    const Lanes v = (((lanes_from(bytes - 1) * by_lane) >> 8) | (lanes_from(bytes) * by_lane) |
                     (lanes_from(bytes + 1) * (by_lane << 8))) &
                    0x3FFF;
    __builtin_memcpy(at.value + 8 * group, &v, sizeof v);
    // v % 123 is 91 or more where v + 32 reaches the next multiple of 123.
    auto quotient = [&](Lanes x) {
      return Signed(
          Lanes(__builtin_ia32_pmulhuw128(Signed(x), Signed{} + int16_t(non_kana_reciprocal))) >>
          5);
    };
    const Signed lead_second = quotient(v + 32) > quotient(v);
    // Table B: 0x40-0x5F, 0x61-0x7E, 0x80-0x9F, 0xA1 on (a compare gives -1 where it holds).
    const Signed low = Signed(v & 0x7F);
    return Group{lead_second & (Signed(v) < int16_t(non_kana_pair_limit)),
                 low + 0x40 - (low >= 32) - (low >= 62) - (low >= 94)};
  };
  uint64_t flags[2] = {0, 0};
#pragma GCC unroll 5
  for (int pair = 0; pair < non_kana_groups / 2; ++pair) {
    const Group even = group_at(2 * pair), odd = group_at(2 * pair + 1);
    flags[pair / 4] |=
        uint64_t(
            unsigned(__builtin_ia32_pmovmskb128(__builtin_ia32_packsswb128(even.takes, odd.takes))))
        << (16 * (pair % 4));
    const Bytes trails = __builtin_ia32_packuswb128(even.trail, odd.trail);
    __builtin_memcpy(out + 16 * pair, &trails, sizeof trails);
    if (pair == 2) at.early = flags[0];
  }
  at.takes_third[0] = flags[0];
  at.takes_third[1] = flags[1];
}
#else
// A unit takes a third byte after an ASCII character and a lead byte.
constexpr bool non_kana_takes_third(unsigned v) {
  return v < non_kana_pair_limit && v % extended_base >= non_kana_first_lead;
}

inline void find_non_kana_positions(const uint8_t* fields, NonKanaPositions& at, uint8_t* out) {
  at.takes_third[0] = at.takes_third[1] = 0;
  for (int p = 0; p < 8 * non_kana_groups; ++p) {
    uint32_t word;
    __builtin_memcpy(&word, fields + 7 * p / 8, sizeof word);
    const unsigned v = (word >> (7 * p % 8)) & 0x3FFF;
    at.value[p] = uint16_t(v);
    at.takes_third[p / 64] |= uint64_t(non_kana_takes_third(v)) << (p % 64);
    out[p] = table_b[v & 0x7F];
  }
  at.early = at.takes_third[0];
}
#endif

inline __attribute__((always_inline)) uint8_t* encode_non_kana_lanes(uint8_t line_number,
                                                                     const uint8_t* fields,
                                                                     uint8_t* out) {
  *out++ = extended_alphabet[line_number];
  NonKanaPositions at;
  find_non_kana_positions(fields, at, out);
  at.value[8 * non_kana_groups] = at.value[8 * non_kana_groups + 1] = 0;
  const size_t end = walk_non_kana_units(at.early, at.takes_third, [&](size_t unit, bool past) {
    const size_t at_or_past = past ? non_kana_past : unit;
    __builtin_memcpy(out + at_or_past, &non_kana_pairs[at.value[at_or_past]], 2);
  });
  // The tail by the final counter, 75 - p: -1 a 13-bit pair, -2 one 6-bit character, -3
  // nothing (the two bytes written there are beyond the line).
  const uint64_t last = load_le64(fields + 66);  // bits 528 on
  uint16_t tails[3];
  __builtin_memcpy(&tails[0], seven_bit_pairs[(last >> 4) & 0x1FFF].data(), 2);
  tails[1] = seven_bit_alphabet[(last >> 11) & 0x3F];
  tails[2] = 0;
  __builtin_memcpy(out + end, &tails[end - non_kana_unit_positions], 2);
  return out + non_kana_rest_length;
}

// The same code in VEX encodings where the CPU has AVX2: inside kez the legacy SSE form costs
// about 40% more cycles than in isolation (a vzeroupper before it takes back as much, so it
// pays for upper vector state left dirty around it); the VEX form does not.
__attribute__((target("avx2"))) uint8_t* encode_non_kana_wide(uint8_t line_number,
                                                              const uint8_t* fields, uint8_t* out) {
  return encode_non_kana_lanes(line_number, fields, out);
}

uint8_t* encode_non_kana(uint8_t line_number, const uint8_t* fields, uint8_t* out) {
  if (has_wide_vectors()) return encode_non_kana_wide(line_number, fields, out);
  return encode_non_kana_lanes(line_number, fields, out);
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

// The pair values of four pairs (fewer for the last) in one chunk, pair i at bit 13i, and the
// marks of every pair in it.
template <int Pairs>
inline uint64_t seven_bit_chunk(const uint8_t* text, unsigned& marks) {
  uint64_t chunk = 0;
  for (int i = 0; i < Pairs; ++i) {
    const unsigned value =
        seven_bit_pair_values[(text[2 * i] & 0x7F) * 128u + (text[2 * i + 1] & 0x7F)];
    marks |= value;
    chunk |= uint64_t(value & 0x1FFF) << (13 * i);
  }
  return chunk;
}

inline void store_le64(uint8_t* p, uint64_t word) {
  __builtin_memcpy(p, &word, sizeof word);
}

// Chunk h of four pairs (52 bits) lies at stream bit 24 + 52h; the tenth holds the last pair,
// whose top bit is the surplus bit beyond the record's 504 bits. Written a word at a time (64
// bytes: the record and a zero byte), so that the line check reads the words back straight
// from their stores.
constexpr int seven_bit_chunks = 10;
inline void store_seven_bit_record(uint8_t* record, uint64_t head, const uint64_t (&c)[10]) {
  store_le64(record + 0, head | c[0] << 24);
  store_le64(record + 8, c[0] >> 40 | c[1] << 12);
  store_le64(record + 16, c[2] | c[3] << 52);
  store_le64(record + 24, c[3] >> 12 | c[4] << 40);
  store_le64(record + 32, c[4] >> 24 | c[5] << 28);
  store_le64(record + 40, c[5] >> 36 | c[6] << 16);
  store_le64(record + 48, c[6] >> 48 | c[7] << 4 | c[8] << 56);
  store_le64(record + 56, (c[8] >> 8 | c[9] << 44) & 0x00FFFFFFFFFFFFFF);
}

// After a pair with a character to skip or a value beyond 13 bits: the first such pair says
// whether the decoder gives up (as at end of input) or rejects the line, as the
// character-by-character decoder would.
DecodeStatus seven_bit_marked_pair(const uint8_t* pairs, WindowReader& in) {
  for (int i = 0;; ++i) {
    const uint16_t value =
        seven_bit_pair_values[(pairs[2 * i] & 0x7F) * 128u + (pairs[2 * i + 1] & 0x7F)];
    if (value & pair_skips) return DecodeStatus::end_of_input;
    if (value & pair_out_of_range) {
      in.take(size_t(3 + 2 * i + 2));
      return DecodeStatus::out_of_range;
    }
  }
}

#define KEZ_VECTOR_TARGET __attribute__((target("avx2")))
template <size_t N>
struct Vectors {
  typedef uint8_t Bytes __attribute__((vector_size(N)));
  typedef int8_t SignedBytes __attribute__((vector_size(N)));
  typedef char Chars __attribute__((vector_size(N)));  // what the byte instructions take
  typedef int16_t Words __attribute__((vector_size(N)));
  typedef uint64_t Quads __attribute__((vector_size(N)));
};

// The chunks of N / 4 pairs (N / 16 chunks, one a 64-bit lane) from N characters, with bit 7
// of every byte of marks set for a character to skip or a pair beyond 13 bits.
template <size_t N>
KEZ_VECTOR_TARGET inline typename Vectors<N>::Quads seven_bit_vector_chunks(
    typename Vectors<N>::Bytes text, typename Vectors<N>::Bytes& marks) {
  using V = Vectors<N>;
  using Bytes = typename V::Bytes;
  using Words = typename V::Words;
  using Quads = typename V::Quads;
  const Bytes c = text & 0x7F;
  // The symbol: the character less "!" and less one for each of "#", "." and "`" below it.
  const typename V::SignedBytes s = typename V::SignedBytes(c);
  const Bytes symbol = c - 0x21 + Bytes(s > 0x23) + Bytes(s > 0x2E) + Bytes(s > 0x60);
  // Not in the alphabet: below "!", DEL, and the three left out.
  const Bytes invalid =
      Bytes(s < 0x21) | Bytes(s == 0x7F) | Bytes(s == 0x23) | Bytes(s == 0x2E) | Bytes(s == 0x60);
  typename V::Chars weights;  // 91 for the first of a pair, 1 for the second
  Words pair_weights;         // 1 for the first of two pairs, 8192 for the second
  for (size_t i = 0; i < N; ++i) weights[i] = i % 2 ? 1 : 91;
  for (size_t i = 0; i < N / 2; ++i) pair_weights[i] = i % 2 ? 8192 : 1;
  // a * 91 + b (at most 8280), then two pairs into 26 bits of each 32-bit lane.
  Words values;
  Quads two;
  if constexpr (N == 16) {
    values = Words(__builtin_ia32_pmaddubsw128(typename V::Chars(symbol), weights));
    two = Quads(__builtin_ia32_pmaddwd128(values, pair_weights));
  } else {
    values = Words(__builtin_ia32_pmaddubsw256(typename V::Chars(symbol), weights));
    two = Quads(__builtin_ia32_pmaddwd256(values, pair_weights));
  }
  marks |= invalid | Bytes(values > 8191);
  // Two of those into 52 bits of each 64-bit lane.
  return (two & 0x3FFFFFF) | ((two >> 6) & ~uint64_t(0x3FFFFFF));
}

template <size_t N>
KEZ_VECTOR_TARGET inline typename Vectors<N>::Bytes load_vector(const uint8_t* p) {
  typename Vectors<N>::Bytes v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

// The 37 pairs of a 7bit line, sixteen at a time; false when a pair is marked.
KEZ_VECTOR_TARGET bool seven_bit_vector_pairs(const uint8_t* pairs, uint64_t (&c)[10]) {
  using Wide = Vectors<32>;
  using Narrow = Vectors<16>;
  Wide::Bytes wide_marks = {};
  for (int k = 0; k < 2; ++k) {
    const Wide::Quads four =
        seven_bit_vector_chunks<32>(load_vector<32>(pairs + 32 * k), wide_marks);
    for (int i = 0; i < 4; ++i) c[4 * k + i] = four[i];
  }
  // The last five pairs end the line: the 16 characters that end with them, moved down, and
  // "!" (symbol 0) in the places after them.
  Narrow::Bytes marks = {};
  const Narrow::Bytes last = load_vector<16>(pairs + 58);
  const Narrow::Bytes down = {6,  7,  8,    9,    10,   11,   12,   13,
                              14, 15, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  const Narrow::Bytes fill = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21};
  const Narrow::Quads two = seven_bit_vector_chunks<16>(
      Narrow::Bytes(__builtin_ia32_pshufb128(Narrow::Chars(last), Narrow::Chars(down))) | fill,
      marks);
  c[8] = two[0];
  c[9] = two[1];
  return __builtin_ia32_pmovmskb256(Wide::Chars(wide_marks)) == 0 &&
         __builtin_ia32_pmovmskb128(Narrow::Chars(marks)) == 0;
}

bool has_vector_decoder() {
#if defined(KEZ_PORTABLE_ONLY)
  return false;  // the tests of the portable path
#else
  return __builtin_cpu_supports("avx2");
#endif
}

// The host's 7bit decoder for a line within the window: the head character by character,
// the pairs through the vector decoder where the processor has it, else four at a time
// through the table of pair values. One test for the whole line finds a marked pair.
DecodeStatus decode_seven_bit(uint8_t first, WindowReader& in, uint8_t* record) {
  const uint8_t* text = in.peek();
  uint64_t head = seven_bit_inverse[first & 0x7F];
  unsigned marks = unsigned(head);
  for (int i = 1; i < 4; ++i) {
    const unsigned v = seven_bit_inverse[text[i - 1] & 0x7F];
    marks |= v;
    head |= uint64_t(v) << (6 * i);
  }
  if (marks >= 64) {  // the invalid mark included
    return seven_bit_inverse[first & 0x7F] >= 64 ? DecodeStatus::bad_first_character
                                                 : DecodeStatus::end_of_input;
  }
  const uint8_t* pairs = text + 3;
  uint64_t c[seven_bit_chunks];
  bool marked;
  if (has_vector_decoder()) {
    marked = !seven_bit_vector_pairs(pairs, c);
  } else {
    marks = 0;
    for (int h = 0; h < 9; ++h) c[h] = seven_bit_chunk<4>(pairs + 8 * h, marks);
    c[9] = seven_bit_chunk<1>(pairs + 72, marks);
    marked = marks & (pair_skips | pair_out_of_range);
  }
  if (marked) return seven_bit_marked_pair(pairs, in);
  store_seven_bit_record(record, head, c);
  in.take(line_rest_length(Encoding::seven_bit));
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

// The non-kana decoder takes the encoder's positions the other way: a unit that starts at
// character p (after the line-number character) fills the 7-bit fields p and p + 1 of the
// stream (bit 7p on) and, with a third character, field p + 2. Where units start depends on
// the characters alone (a third follows an ASCII character and a lead byte), so the host
// classes every character first, walks from unit to unit on those flags alone, writes every
// unit's two fields into a byte a field, and packs the fields into the record at the end.

// The two fields (a byte each) of a unit of every pair of characters, 0x8000 set where the
// first is not an extended symbol, the second not one of its alphabet (the extended
// alphabet after an ASCII character, table B after a lead byte) or the value needs more than
// 14 bits: the candidate is then read character by character.
constexpr uint16_t non_kana_unit_fails = 0x8000;
constexpr std::array<uint16_t, 65536> make_non_kana_unit_fields() {
  std::array<uint16_t, 65536> fields{};
  for (unsigned first = 0; first < 256; ++first)
    for (unsigned second = 0; second < 256; ++second) {
      const unsigned x = extended_inverse[first];
      const unsigned y =
          x < non_kana_first_lead ? extended_inverse[second] : table_b_inverse[second];
      const unsigned v = x < non_kana_first_lead
                             ? x * extended_base + y
                             : (x - non_kana_first_lead) * shift_jis_base + non_kana_pair_limit + y;
      fields[first | (second << 8)] = x == invalid_symbol || y == invalid_symbol || v >= 16384
                                          ? non_kana_unit_fails
                                          : uint16_t((v & 0x7F) | ((v >> 7) << 8));
    }
  return fields;
}
constexpr auto non_kana_unit_fields = make_non_kana_unit_fields();

constexpr int non_kana_characters = non_kana_rest_length;

// Per character of the line, bit p of word p / 64: a 7bit character, a lead byte of the
// extended alphabet. And every character's table B symbol as a field byte (the third field),
// with bit 7 set where no third character may be this one (not in table B, or its symbol 128
// or more).
struct NonKanaClasses {
  uint64_t ascii[2], lead[2];
};

inline NonKanaClasses class_non_kana_characters(const uint8_t* text, uint8_t* field) {
  NonKanaClasses classes{};
  for (int p = 0; p < non_kana_characters; ++p) {
    const unsigned x = extended_inverse[text[p]], z = table_b_inverse[text[p]];
    classes.ascii[p / 64] |= uint64_t(x < non_kana_first_lead) << (p % 64);
    classes.lead[p / 64] |= uint64_t(x != invalid_symbol && x >= non_kana_first_lead) << (p % 64);
    field[p] = uint8_t(z);  // the invalid mark has bit 7 set
  }
  return classes;
}

// Fields of 7 bits, a byte each, into the bit stream from bit 0 of out: eight fields make
// seven bytes. Writes whole words: up to 8 bytes beyond the last field's. Answers whether a
// field byte had bit 7 set (the bytes beyond the fields are not looked at).
inline bool pack_non_kana_fields(const uint8_t* field, int fields, uint8_t* out) {
  uint64_t marks = 0;
  for (int at = 0; at < fields; at += 8, out += 7) {
    uint64_t word = load_le64(field + at);
    marks |= fields - at >= 8 ? word : word & ((uint64_t(1) << (8 * (fields - at))) - 1);
    word = (word & 0x007F007F007F007F) | ((word & 0x7F007F007F007F00) >> 1);
    word = (word & 0x00003FFF00003FFF) | ((word & 0x3FFF00003FFF0000) >> 2);
    word = (word & 0x000000000FFFFFFF) | ((word & 0x0FFFFFFF00000000) >> 4);
    __builtin_memcpy(out, &word, sizeof word);
  }
  return (marks & 0x8080808080808080) != 0;
}

// The tail's two fields (field p low) by the first position p past 75 (76-78), that is by the
// final counter 75 - p: -1 two 7bit characters (13 bits), -2 one (6 bits), -3 none; bit 7 of
// a field set where the tail fails.
inline uint16_t non_kana_tail(const uint8_t* text, size_t p) {
  const uint16_t pair = seven_bit_pair_values[(text[76] & 0x7F) * 128u + (text[77] & 0x7F)];
  const unsigned single = seven_bit_inverse[text[77] & 0x7F];
  const uint16_t tails[3] = {uint16_t((pair & 0x7F) | ((pair >> 7 & 0x3F) << 8) |
                                      (pair & (pair_skips | pair_out_of_range) ? 0x80 : 0)),
                             uint16_t((single & 0x3F) | (single >= 64 ? 0x80 : 0)),  // invalid too
                             0};
  return tails[p - non_kana_unit_positions];
}

// The fields of a line into the record's bit stream from out, a byte at a time: classes every
// character, walks from unit to unit on those flags and writes every unit's two fields over
// the table B symbols. False where a character is not one the decoder takes there.
inline bool non_kana_fields_by_walk(const uint8_t* text, uint8_t* out) {
  uint8_t field[80 + 8];  // one a character; the packing reads whole words
  const NonKanaClasses classes = class_non_kana_characters(text, field);
  __builtin_memset(field + non_kana_characters, 0, sizeof field - non_kana_characters);
  // Bit p: the unit at character p would take a third character.
  const uint64_t takes[2] = {classes.ascii[0] & ((classes.lead[0] >> 1) | (classes.lead[1] << 63)),
                             classes.ascii[1] & (classes.lead[1] >> 1)};
  // Every unit writes its two fields over the table B symbols, bit 7 of the high one set where
  // it fails; a bad third character keeps bit 7 of its symbol. So a field byte with bit 7 set
  // after the walk gives up.
  // Units past character 75 read characters 76 and 77 and write beyond the line's fields.
  const size_t p = walk_non_kana_units(takes[0], takes, [&](size_t unit, bool past) {
    uint16_t pair;
    __builtin_memcpy(&pair, text + (past ? non_kana_unit_positions : unit), sizeof pair);
    __builtin_memcpy(field + (past ? non_kana_past : unit), &non_kana_unit_fields[pair], 2);
  });
  const uint16_t tail = non_kana_tail(text, p);
  __builtin_memcpy(field + p, &tail, 2);
  return !pack_non_kana_fields(field, non_kana_characters, out);
}

// Where the processor has AVX2 the host takes a line sixteen characters a vector (128-bit
// instructions in their VEX form): it classes and values every character from tables of its
// two nibbles, computes at every position the unit that would start there, finds where units
// start from the takes-a-third flags eight positions a table load, and then chooses every
// field by whether its position starts a unit, follows a start or holds a third character.

// Character classes by nibbles: for each class and high nibble the set of low nibbles in the
// class. Each distinct set has a bit; a character is in the class where its low nibble's
// entry has the bit of its high nibble's set.
struct NonKanaNibbleClasses {
  uint8_t low[16];
  uint8_t high[3][16];  // the 7bit characters, the lead bytes, table B
  bool fits;            // eight bits were enough
};
constexpr NonKanaNibbleClasses make_non_kana_nibble_classes() {
  NonKanaNibbleClasses t{};
  uint16_t sets[8] = {};
  int count = 0;
  t.fits = true;
  for (int kind = 0; kind < 3; ++kind)
    for (unsigned high = 0; high < 16; ++high) {
      uint16_t set = 0;
      for (unsigned low = 0; low < 16; ++low) {
        const unsigned c = high * 16 + low, x = extended_inverse[c];
        const bool in = kind == 0   ? x < non_kana_first_lead
                        : kind == 1 ? x != invalid_symbol && x >= non_kana_first_lead
                                    : table_b_inverse[c] != invalid_symbol;
        set |= uint16_t(uint16_t(in) << low);
      }
      if (set == 0) continue;
      int bit = 0;
      while (bit < count && sets[bit] != set) ++bit;
      if (bit == 8) {
        t.fits = false;
        continue;
      }
      if (bit == count) sets[count++] = set;
      t.high[kind][high] = uint8_t(1u << bit);
    }
  for (unsigned low = 0; low < 16; ++low)
    for (int bit = 0; bit < count; ++bit) t.low[low] |= uint8_t((sets[bit] >> low & 1) << bit);
  return t;
}
constexpr auto non_kana_nibble_classes = make_non_kana_nibble_classes();
static_assert(non_kana_nibble_classes.fits);

// The symbols by nibbles: the extended symbol is the character plus extended_offset[high],
// less one for each of the two thresholds of its high nibble that the low nibble is above
// (what row 2 and row 9 leave out: "#", "." and 0x98); the table B symbol is the character
// plus table_b_offset[high]. Right for every character of the alphabets.
struct NonKanaNibbleSymbols {
  int8_t extended_offset[16], first_threshold[16], second_threshold[16], table_b_offset[16];
};
constexpr NonKanaNibbleSymbols non_kana_nibble_symbols = {
    {0, 0, -0x21, -0x23, -0x23, -0x23, -0x24, -0x24, -46, -46, 0, 0, 0, 0, -111, 0},
    {15, 15, 3, 15, 15, 15, 15, 15, 15, 8, 15, 15, 15, 15, 15, 15},
    {15, 15, 14, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15},
    {0, 0, 0, 0, -0x40, -0x40, -0x41, -0x41, -0x42, -0x42, -0x43, -0x43, -0x43, -0x43, -0x43,
     -0x43}};
constexpr bool non_kana_nibble_symbols_right() {
  const NonKanaNibbleSymbols& s = non_kana_nibble_symbols;
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned high = c >> 4, low = c & 15;
    const unsigned x = extended_inverse[c], b = table_b_inverse[c];
    const int extended = int(c) + s.extended_offset[high] - (int(low) > s.first_threshold[high]) -
                         (int(low) > s.second_threshold[high]);
    if (x != invalid_symbol && extended != int(x)) return false;
    if (b != invalid_symbol && int(c) + s.table_b_offset[high] != int(b)) return false;
  }
  return true;
}
static_assert(non_kana_nibble_symbols_right());

// Eight positions whose first unit starts at position phase (0-2) and the takes-a-third flags
// of the positions (bit 0 first), indexed by phase * 256 + flags: bits 0-7 which positions
// start a unit, bits 8-9 where the first unit after them starts (0-2), so that the entry
// masked with 0x300 is the next eight's phase * 256.
constexpr std::array<uint16_t, 3 * 256> make_non_kana_unit_starts() {
  std::array<uint16_t, 3 * 256> starts{};
  for (unsigned phase = 0; phase < 3; ++phase)
    for (unsigned takes = 0; takes < 256; ++takes) {
      unsigned at = phase, bits = 0;
      for (; at < 8; at += 2 + (takes >> at & 1)) bits |= 1u << at;
      starts[phase * 256 + takes] = uint16_t(bits | (at - 8) << 8);
    }
  return starts;
}
constexpr auto non_kana_unit_starts = make_non_kana_unit_starts();

// Where the packed fields go: vector k of them holds the record's bytes 1 + 14k to 14 + 14k in
// lanes 0-6 and 8-14, which fall in record vectors (1 + 14k) / 16 and the one after it; for
// those two, the lane each of their bytes comes from, 0x80 for none (and beyond byte 68).
constexpr int non_kana_record_vectors = 5;
struct NonKanaRecordPlaces {
  uint8_t lanes[5][2][16];
};
constexpr NonKanaRecordPlaces make_non_kana_record_places() {
  constexpr int record_size = encoding_geometry(Encoding::non_kana).record_size;
  NonKanaRecordPlaces t{};
  for (int k = 0; k < 5; ++k)
    for (int h = 0; h < 2; ++h)
      for (int j = 0; j < 16; ++j) {
        const int byte = 16 * ((1 + 14 * k) / 16 + h) + j, i = byte - (1 + 14 * k);
        t.lanes[k][h][j] =
            uint8_t(i >= 0 && i < 14 && byte < record_size ? (i < 7 ? i : i + 1) : 0x80);
      }
  return t;
}
constexpr auto non_kana_record_places = make_non_kana_record_places();

using NonKanaBytes = Vectors<16>::Bytes;
using NonKanaChars = Vectors<16>::Chars;
using NonKanaWords = Vectors<16>::Words;
using NonKanaQuads = Vectors<16>::Quads;

template <class Byte>
KEZ_VECTOR_TARGET inline NonKanaBytes non_kana_vector(const Byte (&bytes)[16]) {
  NonKanaBytes v;
  __builtin_memcpy(&v, bytes, sizeof v);
  return v;
}
// Lane i: lane at[i] of v, zero where at[i] has bit 7 set.
KEZ_VECTOR_TARGET inline NonKanaBytes non_kana_shuffle(NonKanaBytes v, NonKanaBytes at) {
  return NonKanaBytes(__builtin_ia32_pshufb128(NonKanaChars(v), NonKanaChars(at)));
}
template <class Byte>
KEZ_VECTOR_TARGET inline NonKanaBytes non_kana_lookup(const Byte (&table)[16], NonKanaBytes at) {
  return non_kana_shuffle(non_kana_vector(table), at);
}
// Lane i: lane i + 1 of the 32 lanes of a and then b.
KEZ_VECTOR_TARGET inline NonKanaBytes non_kana_next(NonKanaBytes a, NonKanaBytes b) {
  return __builtin_shufflevector(a, b, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
}
// Lane i: lane i - 1 of the 32 lanes of a and then b.
KEZ_VECTOR_TARGET inline NonKanaBytes non_kana_previous(NonKanaBytes a, NonKanaBytes b) {
  return __builtin_shufflevector(a, b, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                                 30);
}
KEZ_VECTOR_TARGET inline NonKanaBytes non_kana_choose(NonKanaBytes where, NonKanaBytes then,
                                                      NonKanaBytes otherwise) {
  return NonKanaBytes(
      __builtin_ia32_pblendvb128(NonKanaChars(otherwise), NonKanaChars(then), NonKanaChars(where)));
}

// Sixteen characters: symbols with 0xFF for none, and 0xFF lanes where the character is not a
// 7bit one or not a lead byte.
struct NonKanaCharacters {
  NonKanaBytes extended, table_b, not_ascii, not_lead;
};
KEZ_VECTOR_TARGET inline NonKanaCharacters class_non_kana_vector(NonKanaBytes c) {
  const NonKanaNibbleClasses& k = non_kana_nibble_classes;
  const NonKanaNibbleSymbols& s = non_kana_nibble_symbols;
  const NonKanaBytes low = c & 0x0F, high = NonKanaBytes(NonKanaWords(c) >> 4) & 0x0F;
  const NonKanaBytes sets = non_kana_lookup(k.low, low);
  const NonKanaBytes not_ascii = NonKanaBytes((non_kana_lookup(k.high[0], high) & sets) == 0);
  const NonKanaBytes not_lead = NonKanaBytes((non_kana_lookup(k.high[1], high) & sets) == 0);
  const NonKanaBytes not_table_b = NonKanaBytes((non_kana_lookup(k.high[2], high) & sets) == 0);
  using Signed = Vectors<16>::SignedBytes;
  const Signed signed_low = Signed(low);
  const NonKanaBytes extended =
      c + non_kana_lookup(s.extended_offset, high) +
      NonKanaBytes(signed_low > Signed(non_kana_lookup(s.first_threshold, high))) +
      NonKanaBytes(signed_low > Signed(non_kana_lookup(s.second_threshold, high)));
  return {extended | (not_ascii & not_lead),
          (c + non_kana_lookup(s.table_b_offset, high)) | not_table_b, not_ascii, not_lead};
}

// The host's record of a line with AVX2, as non_kana_fields_by_walk gives its fields. Reads the
// 78 characters only; writes the whole record (zero from byte 69) as five vectors, so that the
// line check reads them straight from their stores, and the ten bytes after them.
KEZ_VECTOR_TARGET bool non_kana_record_by_vectors(const uint8_t* text, uint8_t number,
                                                  uint8_t* record) {
  constexpr int blocks = 5;  // positions 16k to 16k + 15; the last ends with 78 and 79
  NonKanaCharacters chars[blocks];
#pragma GCC unroll 5
  for (int k = 0; k < blocks - 1; ++k)
    chars[k] = class_non_kana_vector(load_vector<16>(text + 16 * k));
  // Characters 64-77 from the sixteen that end the line, then two of no alphabet.
  const NonKanaBytes down = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x80, 0x80};
  chars[4] = class_non_kana_vector(
      non_kana_shuffle(load_vector<16>(text + non_kana_characters - 16), down));

  // At every position the unit that would start there: x * 123 + y after a 7bit character,
  // else (x - 91) * 182 + 11193 + y, which is (2x - 59) * 91 + y; its fields, whether it fails,
  // and whether it takes a third character.
  NonKanaBytes low_field[blocks], high_field[blocks];
  uint64_t takes[2] = {}, fails[2] = {};
#pragma GCC unroll 5
  for (int k = 0; k < blocks; ++k) {
    const NonKanaCharacters& at = chars[k];
    const NonKanaCharacters none = {~NonKanaBytes{}, ~NonKanaBytes{}, ~NonKanaBytes{},
                                    ~NonKanaBytes{}};
    const NonKanaCharacters& on = k + 1 < blocks ? chars[k + 1] : none;
    const NonKanaBytes second = non_kana_choose(at.not_ascii, non_kana_next(at.table_b, on.table_b),
                                                non_kana_next(at.extended, on.extended));
    const NonKanaBytes first =
        non_kana_choose(at.not_ascii, at.extended + at.extended - 59, at.extended);
    const NonKanaBytes weight =
        non_kana_choose(at.not_ascii, NonKanaBytes{} + 91, NonKanaBytes{} + 123);
    const NonKanaBytes ones = NonKanaBytes{} + 1;
    const NonKanaWords low = NonKanaWords(__builtin_ia32_pmaddubsw128(
        NonKanaChars(__builtin_shufflevector(first, second, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5,
                                             21, 6, 22, 7, 23)),
        NonKanaChars(__builtin_shufflevector(weight, ones, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21,
                                             6, 22, 7, 23))));
    const NonKanaWords high = NonKanaWords(__builtin_ia32_pmaddubsw128(
        NonKanaChars(__builtin_shufflevector(first, second, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28,
                                             13, 29, 14, 30, 15, 31)),
        NonKanaChars(__builtin_shufflevector(weight, ones, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13,
                                             29, 14, 30, 15, 31))));
    low_field[k] = NonKanaBytes(__builtin_ia32_packuswb128(low & 0x7F, high & 0x7F));
    high_field[k] = NonKanaBytes(__builtin_ia32_packuswb128(low >> 7, high >> 7));
    const NonKanaBytes beyond = NonKanaBytes(__builtin_ia32_packsswb128(low > 16383, high > 16383));
    const NonKanaBytes failing =
        beyond | (at.not_ascii & at.not_lead) | NonKanaBytes(second == 0xFF);
    const uint64_t third = ~unsigned(__builtin_ia32_pmovmskb128(NonKanaChars(
                               at.not_ascii | non_kana_next(at.not_lead, on.not_lead)))) &
                           0xFFFF;
    takes[k / 4] |= third << (16 * (k % 4));
    fails[k / 4] |= uint64_t(unsigned(__builtin_ia32_pmovmskb128(NonKanaChars(failing))))
                    << (16 * (k % 4));
  }

  // The units' starts, eight positions a load; those from 76 on are not the line's, and the
  // first of them tells the tail.
  uint64_t starts[2] = {};
  unsigned phase = 0;  // times 256
#pragma GCC unroll 10
  for (int chunk = 0; chunk < 10; ++chunk) {
    const unsigned entry =
        non_kana_unit_starts[phase | unsigned(takes[chunk / 8] >> (8 * (chunk % 8)) & 0xFF)];
    starts[chunk / 8] |= uint64_t(entry & 0xFF) << (8 * (chunk % 8));
    phase = entry & 0x300;
  }
  const size_t p = size_t(non_kana_unit_positions) +
                   size_t(__builtin_ctzll(starts[1] >> (non_kana_unit_positions - 64)));
  starts[1] &= (uint64_t(1) << (non_kana_unit_positions - 64)) - 1;
  if ((starts[0] & fails[0]) | (starts[1] & fails[1])) return false;

  // The fields: a unit's low field where it starts, its high field after that, and the table
  // B symbol of a third character elsewhere; from p on the tail and zeros.
  const NonKanaQuads start_words = {starts[0], starts[1]};
  const NonKanaBytes bits = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  NonKanaBytes marks = {}, previous_start = {}, previous_high = {};
  NonKanaBytes field[blocks];
#pragma GCC unroll 5
  for (int k = 0; k < blocks; ++k) {
    NonKanaBytes spread = {};
    for (int i = 0; i < 16; ++i) spread[i] = uint8_t(2 * k + i / 8);
    const NonKanaBytes start =
        NonKanaBytes((non_kana_shuffle(NonKanaBytes(start_words), spread) & bits) == bits);
    const NonKanaBytes follows = non_kana_previous(previous_start, start);
    field[k] =
        non_kana_choose(start, low_field[k],
                        non_kana_choose(follows, non_kana_previous(previous_high, high_field[k]),
                                        chars[k].table_b));
    previous_start = start;
    previous_high = high_field[k];
  }
  NonKanaQuads last = NonKanaQuads(field[4]);
  const unsigned keep = 8 * unsigned(p - 72);  // bits of positions 72 to p - 1
  last[1] = (last[1] & ((uint64_t(1) << keep) - 1)) | uint64_t(non_kana_tail(text, p)) << keep;
  field[4] = NonKanaBytes(last);
#pragma GCC unroll 5
  for (int k = 0; k < blocks; ++k) marks |= field[k];
  if (__builtin_ia32_pmovmskb128(NonKanaChars(marks))) return false;

  // Eight fields of 7 bits into seven bytes: pairs into 14 bits, two of those into 28, two of
  // those into 56; then each byte to its place in the record's vectors.
  NonKanaBytes weights = {};
  NonKanaWords pair_weights = {};
  for (int i = 0; i < 16; ++i) weights[i] = i % 2 ? 128 : 1;
  for (int i = 0; i < 8; ++i) pair_weights[i] = i % 2 ? 16384 : 1;
  NonKanaBytes whole[non_kana_record_vectors] = {{number}};
#pragma GCC unroll 5
  for (int k = 0; k < blocks; ++k) {
    const NonKanaWords pairs =
        NonKanaWords(__builtin_ia32_pmaddubsw128(NonKanaChars(weights), NonKanaChars(field[k])));
    NonKanaQuads q = NonKanaQuads(__builtin_ia32_pmaddwd128(pairs, pair_weights));
    q = (q & 0x0FFFFFFF) | ((q >> 4) & 0x00FFFFFFF0000000);
    const int first_vector = (1 + 14 * k) / 16;
    for (int h = 0; h < 2; ++h)
      whole[first_vector + h] |=
          non_kana_shuffle(NonKanaBytes(q), non_kana_vector(non_kana_record_places.lanes[k][h]));
  }
  for (int m = 0; m < non_kana_record_vectors; ++m)
    __builtin_memcpy(record + 16 * m, &whole[m], sizeof whole[m]);
  static_assert(sizeof(LineRecord) - 16 * non_kana_record_vectors == 10);
  const uint64_t zero_word = 0;
  const uint16_t zero_piece = 0;
  __builtin_memcpy(record + 16 * non_kana_record_vectors, &zero_word, sizeof zero_word);
  __builtin_memcpy(record + 16 * non_kana_record_vectors + 8, &zero_piece, sizeof zero_piece);
  return true;
}

#undef KEZ_VECTOR_TARGET

// The host's non-kana decoder for a line within the window; writes the whole record, zero from
// byte 69. A character to skip or a value no encoder produces gives up: the
// character-by-character decoder then says which came first.
DecodeStatus decode_non_kana(uint8_t first, WindowReader& in, uint8_t* record) {
  const uint8_t number = first < 0x80 ? seven_bit_inverse[first] : invalid_symbol;
  if (number >= 70) return DecodeStatus::bad_first_character;
  const uint8_t* text = in.peek();
  if (has_vector_decoder()) {
    if (!non_kana_record_by_vectors(text, number, record)) return DecodeStatus::end_of_input;
  } else {
    if (!non_kana_fields_by_walk(text, record + 1)) return DecodeStatus::end_of_input;
    record[0] = number;
    std::fill(record + encoding_geometry(Encoding::non_kana).record_size,
              record + sizeof(LineRecord), uint8_t(0));
  }
  in.take(non_kana_characters);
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
      // The encoder writes up to two bytes past the line (table B bytes of every position,
      // units past the end): a short output gets the line through a copy.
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

size_t encode_lines(Encoding encoding, std::span<const uint8_t> block, size_t offset, size_t stride,
                    size_t count, std::span<uint8_t> out) {
  size_t i = 0, written = 0;
#if !defined(DOS_REAL_MODE)
  const size_t length = text_line_length(encoding) + 2;
  // The lines whose records lie far enough inside the block and whose text leaves room for the
  // spill go through the wide run; the rest line by line.
  const size_t record_size = encoded_record_size(encoding);
  constexpr size_t wide_look_ahead = 8;
  static_assert(wide_look_ahead <= codec_look_ahead);
  if (encoding == Encoding::seven_bit && count > 0 && has_wide_vectors() &&
      offset + record_size + wide_look_ahead <= block.size() &&
      out.size() >= length + seven_bit_wide_spill) {
    size_t by_block =
        stride == 0 ? count : (block.size() - offset - record_size - wide_look_ahead) / stride + 1;
    size_t by_out = (out.size() - seven_bit_wide_spill) / length;
    i = std::min({count, by_block, by_out});
    encode_seven_bit_run(block.data() + offset, stride, i, out.data());
    written = i * length;
  }
#endif
  for (; i < count; ++i) {
    size_t n = encode_line(encoding, block, offset + i * stride, out.subspan(written));
    if (n == 0 || written + n + 2 > out.size()) return 0;
    out[written + n] = '\r';
    out[written + n + 1] = '\n';
    written += n + 2;
  }
  return written;
}

DecodeResult decode_line(Encoding encoding, uint8_t first, CharSource& source, LineRecord& record) {
#if !defined(DOS_REAL_MODE)
  // The usual 7bit and shift JIS lines are written as 8-byte words (the 7bit decoder's bytes
  // 0-63, the shift JIS decoder's bytes 0-71 and a 2-byte piece with bytes 72 and 73, the last
  // byte of each zero) and checked in those pieces, and the non-kana decoder writes its whole
  // record, so that the check reads them straight from the stores.
  static_assert(sizeof(LineRecord) >= crc16_long_word_record_size);
  const bool seven_bit = encoding == Encoding::seven_bit;
  const bool non_kana = encoding == Encoding::non_kana;
  if ((seven_bit || non_kana || encoding == Encoding::shift_jis) &&
      size_t(source.window_end() - source.position()) >= line_rest_length(encoding)) {
    WindowReader window(source.position());
    DecodeStatus status = seven_bit  ? decode_seven_bit(first, window, record.data())
                          : non_kana ? decode_non_kana(first, window, record.data())
                                     : decode_shift_jis(first, window, record.data());
    if (status != DecodeStatus::end_of_input) {
      const uint32_t read = uint32_t(window.position() - source.position());
      source.advance(window.position());
      if (status != DecodeStatus::accepted) return {read, status, true};
      const size_t length = check_length(encoding, record[0]);
      if (non_kana)
        return {read,
                crc16_intact_padded(record.data(), length) ? DecodeStatus::accepted
                                                           : DecodeStatus::check_failed,
                true};
      // Beyond what the decoder wrote: zero, as in every decoded record (a fixed length each,
      // so that no library call does it).
      if (seven_bit)
        std::fill(record.begin() + crc16_word_record_size, record.end(), uint8_t(0));
      else
        std::fill(record.begin() + crc16_long_word_record_size, record.end(), uint8_t(0));
      const bool intact = crc16_intact_words(record.data(), length);
      return {read, intact ? DecodeStatus::accepted : DecodeStatus::check_failed, true};
    }
  }
#endif
  // Decoded in place and not cleared first: an accepted line has written every byte of its
  // record, and the bytes beyond are cleared below.
  DecodeStatus status;
  uint32_t start = source.characters_read();
  bool decoded_in_window = false;
  // An 8bit line is one character longer only when it is the old long line.
  const size_t rest =
      encoding == Encoding::eight_bit &&
              eight_bit_inverse[first] != geometry(BlockFormat::old).diagonal_line_number
          ? line_rest_length(encoding) - 1
          : line_rest_length(encoding);
  if (size_t(source.window_end() - source.position()) >= rest) {
    WindowReader window(source.position());
    status = decode_fields(encoding, first, window, record);
    decoded_in_window = status != DecodeStatus::end_of_input;
    if (decoded_in_window) source.advance(window.position());
  }
  bool done = decoded_in_window;
#if !defined(DOS_REAL_MODE)
  if (!done) {
    status = decode_gathered(encoding, first, source, record);
    done = status != DecodeStatus::end_of_input;
  }
#endif
  if (!done) {
    SourceReader reader(source);
    status = decode_fields(encoding, first, reader, record);
  }
  DecodeResult result{source.characters_read() - start, status, decoded_in_window};
  if (status != DecodeStatus::accepted) return result;

  uint8_t line_number = record[0];
  bool long_line = (encoding == Encoding::eight_bit || encoding == Encoding::eight_bit_long) &&
                   line_number == geometry(BlockFormat::old).diagonal_line_number;
  // Bits beyond the record are dropped.
  size_t size = long_line ? encoded_record_size(Encoding::eight_bit_long)
                          : encoding_geometry(encoding).record_size;
  std::fill(record.begin() + size, record.end(), uint8_t(0));
  if (!crc16_intact_padded(record.data(), check_length(encoding, line_number)))
    result.status = DecodeStatus::check_failed;
  return result;
}

bool check_line(std::span<const uint8_t> record) {
  return crc16_residue_ok(crc16_update(crc16_initial, record));
}

}  // namespace kez::format
