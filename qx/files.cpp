// Files and disks. Every command here but PARSEFILE runs under the critical-error guard, so a
// missing or write-protected disk makes the DOS call fail and the command report it in its
// result value instead of DOS asking whether to abort, retry or fail.
#include <array>
#include <new>

#include "dos/api/files.h"
#include "dos/api/memory.h"
#include "dos/api/structures.h"
#include "qx/commands.h"
#include "qx/disk.h"

namespace qx {
namespace {

constexpr uint16_t cannot_open = 255;
constexpr uint16_t not_applicable = 254;
constexpr uint16_t count_cap = 254;
constexpr uint16_t invalid_drive_value = 65535;
constexpr uint8_t ctrl_z = 0x1A;
constexpr uint8_t line_feed = 0x0A;
constexpr uint8_t file_search = 0x07;  // normal, read-only, hidden, system; no directories
constexpr uint8_t label_search = dos::attr::volume;

// ---- Buffered reading: blocks of 32768 bytes through one buffer, byte by byte ----

constexpr uint16_t reader_block = 0x8000;
constexpr uint16_t reader_paragraphs = reader_block / 16;
// QX's image, instance and stack lie in the first 64 KiB of its block; the buffer goes behind
// them when the block reaches that far, else into a block of its own.
constexpr uint16_t program_paragraphs = 0x1000;

class FileReader {
 public:
  explicit FileReader(Qx& qx) : qx_(qx) {}
  ~FileReader() { close(); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // False when the file cannot be opened or no buffer can be had.
  bool open(const char* name) {
    const dos::Mcb own(uint16_t(qx_.psp() - 1));
    if (own.paragraphs() >= program_paragraphs + reader_paragraphs) {
      buffer_ = uint16_t(qx_.psp() + program_paragraphs);
    } else {
      dos::Result<uint16_t> block = dos::alloc(reader_paragraphs);
      if (!block) return false;
      buffer_ = *block;
      own_block_ = true;
    }
    dos::Result<uint16_t> handle = dos::open(name, dos::open_mode::read);
    if (!handle) return false;
    handle_ = *handle;
    open_ = true;
    return true;
  }

  // The next byte, or -1 at the end of the file (a failed read ends it too).
  int next() {
    if (position_ == length_) {
      if (at_end_) return -1;
      dos::Result<uint16_t> n = dos::read_far(handle_, dos::FarPtr{0, buffer_}, reader_block);
      length_ = n ? *n : 0;
      position_ = 0;
      at_end_ = length_ < reader_block;
      if (length_ == 0) return -1;
    }
    return dos::peek8(dos::FarPtr{position_++, buffer_});
  }

  void close() {
    if (open_) dos::close(handle_);
    if (own_block_) dos::free(buffer_);
    open_ = own_block_ = false;
  }

 private:
  Qx& qx_;
  uint16_t buffer_ = 0;
  uint16_t handle_ = 0;
  uint16_t length_ = 0;
  uint16_t position_ = 0;
  bool at_end_ = false;
  bool open_ = false;
  bool own_block_ = false;
};

// ---- Arguments ----

// The first token and, when more text follows, the next one appended to it ("A:" "*.TXT" and
// "A:*.TXT" are the same argument), in token 0.
char* read_joined(Qx& qx) {
  char* joined = qx.token(0);
  joined[0] = 0;
  if (qx.skip_blanks()) return joined;
  if (qx.read_token(joined) || qx.skip_blanks()) return joined;
  char* second = qx.token(1);
  qx.read_token(second);
  uint16_t n = 0;
  while (joined[n] != 0) ++n;
  for (uint16_t i = 0; second[i] != 0 && n < token_capacity - 1; ++i) joined[n++] = second[i];
  joined[n] = 0;
  return joined;
}

// A joined argument split at its drive prefix ("A:"): the drive (1 = A, 0 = none given) and
// what follows it.
struct DriveAndRest {
  uint8_t drive;
  char* rest;
};

DriveAndRest split_drive(char* joined) {
  if (is_letter(uint8_t(joined[0])) && joined[1] == ':') {
    return DriveAndRest{uint8_t(to_upper(uint8_t(joined[0])) - 'A' + 1), joined + 2};
  }
  return DriveAndRest{0, joined};
}

// The file name argument in token 0; "parameter missing" without one.
const char* read_file_name(Qx& qx, const Call& call) {
  if (call.no_arguments) qx.fail(Message::missing_parameter);
  qx.read_token(qx.token(0));
  return qx.token(0);
}

// 0 smaller than n, 1 equal, 2 larger; a value above 65535 counts as larger.
uint16_t compared(uint32_t value, uint16_t n) {
  if (value > 0xFFFF || value > n) return 2;
  return value == n ? 1 : 0;
}

uint16_t capped16(uint32_t value) {
  return value > 0xFFFF ? 0xFFFF : uint16_t(value);
}

void put_decimal32(Qx& qx, uint32_t v) {
  char digits[10];
  uint8_t n = 0;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n != 0) qx.put(uint8_t(digits[--n]));
}

// ---- CRC-16 (polynomial 1021h, initial FFFFh, not reflected, final value inverted) ----

using CrcTable = std::array<uint16_t, 256>;

void build_crc_table(CrcTable& table) {
  for (uint16_t i = 0; i < 256; ++i) {
    uint16_t crc = uint16_t(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    table[i] = crc;
  }
}

// ---- Disk space ----

// Kilobytes of the clusters counted by 36h (free or total), 32 bits; nothing for a drive that
// does not answer.
struct Kilobytes {
  bool ok;
  uint32_t value;
};

Kilobytes disk_kilobytes(uint8_t drive, bool total) {
  dos::Result<dos::DiskFree> space = dos::disk_free(drive);
  if (!space) return Kilobytes{false, 0};
  const dos::DiskFree& s = *space;
  // The cluster size is kept to 16 bits, as DOS's own programs multiply it.
  const uint16_t cluster = uint16_t(s.sectors_per_cluster * s.bytes_per_sector);
  const uint16_t clusters = total ? s.total_clusters : s.free_clusters;
  return Kilobytes{true, (uint32_t(cluster) * clusters) >> 10};
}

// ---- TIMESTAMP ----

struct Stamp {
  uint16_t failure;  // 0, or the result value that reports the file
  dos::FileTime when;
};

Stamp stamp_of(const char* name, uint16_t not_found, uint16_t other) {
  dos::Result<uint16_t> handle = dos::open(name, dos::open_mode::read);
  if (!handle) {
    return Stamp{handle.error() == dos::Error::file_not_found ? not_found : other, {}};
  }
  dos::Result<dos::FileTime> when = dos::get_file_time(*handle);
  dos::close(*handle);
  if (!when) return Stamp{other, {}};
  return Stamp{0, *when};
}

// 0 same date and time, 1 the first newer, 2 the second newer; 10/50 and 20/60 when the
// first or the second file is missing or cannot be opened.
uint16_t compare_stamps(Qx& qx) {
  if (qx.skip_blanks()) qx.fail(Message::bad_parameter);
  qx.read_token(qx.token(0));
  if (qx.skip_blanks()) qx.fail(Message::bad_parameter);
  qx.read_token(qx.token(1));
  const Stamp first = stamp_of(qx.token(0), 10, 50);
  if (first.failure) return first.failure;
  const Stamp second = stamp_of(qx.token(1), 20, 60);
  if (second.failure) return second.failure;
  if (first.when.date != second.when.date) return first.when.date > second.when.date ? 1 : 2;
  if (first.when.time != second.when.time) return first.when.time > second.when.time ? 1 : 2;
  return 0;
}

// ---- WHICH ----

constexpr const char* program_extensions[] = {".COM", ".EXE", ".BAT"};

// Whether a candidate (the name, or the name with one of the extensions) exists in the
// directory held by the first directory_length bytes of path; the find record then holds it.
bool find_candidate(char* path, uint16_t directory_length, const char* name) {
  constexpr uint16_t extension_room = 5;
  uint16_t name_length = 0;
  bool has_dot = false;
  for (; name[name_length] != 0; ++name_length) {
    if (name[name_length] == '.') has_dot = true;
  }
  for (uint8_t e = 0; e < (has_dot ? 1 : 3); ++e) {
    uint16_t n = directory_length;
    for (uint16_t i = 0; i < name_length && n < help_line_capacity - extension_room; ++i) {
      path[n++] = name[i];
    }
    for (const char* x = has_dot ? "" : program_extensions[e]; *x != 0; ++x) path[n++] = *x;
    path[n] = 0;
    if (dos::find_first(path, file_search)) return true;
  }
  return false;
}

void put_found_name(Qx& qx) {
  const dos::FindRecord found(dos::far_of(qx.dta.data()));
  for (uint8_t i = 0; i < dos::FindRecord::name_capacity && found.name_char(i) != 0; ++i) {
    qx.put(found.name_char(i));
  }
}

// ---- LABEL ----

// "?" matches any one character (the end of the label too); "*" goes on at the first place in
// the rest of the label that holds the character after it (a final "*" matches the rest);
// anything else must be equal. Both in upper case. The label must end with the pattern.
bool label_matches(const char* pattern, const char* label) {
  uint16_t p = 0;
  uint16_t l = 0;
  while (pattern[p] != 0) {
    const uint8_t c = to_upper(uint8_t(pattern[p]));
    if (c == '?') {
      ++p;
      if (label[l] != 0) ++l;
      continue;
    }
    if (c == '*') {
      const uint8_t after = to_upper(uint8_t(pattern[++p]));
      if (after == 0) return true;
      while (label[l] != 0 && to_upper(uint8_t(label[l])) != after) ++l;
      if (label[l] == 0) return false;
      continue;
    }
    if (to_upper(uint8_t(label[l])) != c) return false;
    ++p;
    ++l;
  }
  return label[l] == 0;
}

// The search pattern of a drive's root ("X:\*.*"), or of the current drive ("*.*"), in path.
void root_pattern(char* path, uint8_t drive) {
  uint16_t n = 0;
  if (drive != 0) {
    path[n++] = char('A' + drive - 1);
    path[n++] = ':';
    path[n++] = '\\';
  }
  for (char c : std::string_view("*.*")) path[n++] = c;
  path[n] = 0;
}

// ---- Serial numbers ----

// "hhhh-hhhh" at text: the high word first, each read by the hexadecimal reader.
struct Serial {
  bool given;
  uint32_t value;
};

Serial read_serial(Qx& qx, char* text, bool quiet) {
  if (text[0] == 0) return Serial{false, 0};
  if (quiet) {
    // SETVOLUMESERIAL answers a malformed serial with 255 instead of a report.
    uint16_t i = 0;
    auto digits = [&] {
      uint16_t start = i;
      while (hex_digit(uint8_t(text[i])) >= 0) ++i;
      return i > start;
    };
    if (!digits() || text[i++] != '-' || !digits() || text[i] != 0) {
      return Serial{true, 0xFFFFFFFFu};
    }
  }
  uint8_t* saved = qx.at();
  qx.set_at(reinterpret_cast<uint8_t*>(text));
  const uint16_t high = qx.read_hex(0xFFFF);
  if (*qx.at() != '-') qx.fail(Message::bad_parameter);
  qx.set_at(qx.at() + 1);
  const uint16_t low = qx.read_hex(0xFFFF);
  if (*qx.at() != 0) qx.fail(Message::bad_parameter);
  qx.set_at(saved);
  return Serial{true, uint32_t(high) << 16 | low};
}

constexpr uint32_t malformed_serial = 0xFFFFFFFFu;

// ---- DSKREADY ----

constexpr uint16_t ready = 0;
constexpr uint16_t write_protected = 9;
constexpr uint16_t not_ready = 10;
constexpr uint16_t invalid_unit = 11;
constexpr uint16_t disk_failure = 1;

uint16_t map_critical_error(uint16_t code) {
  switch (code) {
    case 0:
      return write_protected;
    case 2:
      return not_ready;
    case 1:
    case 3:
      return invalid_unit;
    default:
      return disk_failure;
  }
}

}  // namespace

uint16_t file_size(Qx& qx, const Call& call) {
  qx.guard_on();
  const char* name = read_file_name(qx, call);
  dos::Result<uint16_t> handle = dos::open(name, dos::open_mode::read);
  if (!handle) return cannot_open;
  dos::Result<uint32_t> size = dos::seek(*handle, 0, dos::SeekOrigin::end);
  dos::close(*handle);
  if (!size) return cannot_open;
  uint8_t shift = 10;
  qx.skip_blanks();
  const uint8_t unit = to_upper(*qx.at());
  if (unit == 'M' || unit == 'B') {
    shift = unit == 'M' ? 20 : 0;
    qx.set_at(qx.at() + 1);
  }
  const uint32_t value = *size >> shift;
  if (qx.skip_blanks()) return capped16(value);
  return compared(value, qx.read_number(0xFFFF));
}

uint16_t file_line(Qx& qx, const Call& call) {
  qx.guard_on();
  const char* name = read_file_name(qx, call);
  FileReader file(qx);
  if (!file.open(name)) return cannot_open;
  uint32_t lines = 0;
  for (int c = file.next(); c >= 0 && lines < 0xFFFF; c = file.next()) {
    if (c == line_feed) ++lines;
  }
  file.close();
  if (qx.skip_blanks()) return uint16_t(lines);
  return compared(lines, qx.read_number(0xFFFF));
}

uint16_t file_count(Qx& qx, const Call&) {
  qx.guard_on();
  char* pattern = read_joined(qx);
  const DriveAndRest split = split_drive(pattern);
  if (pattern[0] == 0 || (split.drive != 0 && split.rest[0] == 0)) {
    root_pattern(pattern, split.drive);
  }
  uint16_t count = 0;
  for (dos::Status s = dos::find_first(pattern, file_search); s && count < count_cap;
       s = dos::find_next()) {
    ++count;
  }
  return count == 0 ? 255 : count;
}

uint16_t file_crc(Qx& qx, const Call& call) {
  qx.guard_on();
  const char* name = read_file_name(qx, call);
  const bool compare = !qx.skip_blanks();
  const uint16_t expected = compare ? qx.read_hex(0xFFFF) : 0;
  CrcTable table;
  build_crc_table(table);
  FileReader file(qx);
  if (!file.open(name)) return cannot_open;
  uint16_t crc = 0xFFFF;
  for (int c = file.next(); c >= 0; c = file.next()) {
    crc = uint16_t((crc << 8) ^ table[((crc >> 8) ^ uint8_t(c)) & 0xFF]);
  }
  file.close();
  crc = uint16_t(~crc);
  if (compare) return crc == expected ? 0 : 1;
  qx.put_hex4(crc);
  return 0;
}

uint16_t linput_file(Qx& qx, const Call& call) {
  qx.guard_on();
  const char* name = read_file_name(qx, call);
  const uint16_t wanted = qx.skip_blanks() ? 1 : qx.read_number(0xFFFF);
  FileReader file(qx);
  if (!file.open(name)) return cannot_open;
  if (wanted == 0) return not_applicable;
  for (uint16_t line = 1; line < wanted; ++line) {
    int c = file.next();
    while (c >= 0 && c != line_feed) c = file.next();
    if (c < 0) return not_applicable;
  }
  int c = file.next();
  if (c < 0 || c == ctrl_z) return not_applicable;
  while (c >= 0 && c != line_feed && c != cr && c != ctrl_z) {
    qx.put(uint8_t(c));
    c = file.next();
  }
  return 0;
}

uint16_t get_fatr(Qx& qx, const Call& call) {
  qx.guard_on();
  if (call.no_arguments) return 255;
  qx.read_token(qx.token(0));
  dos::Result<uint16_t> attributes = dos::get_attributes(qx.token(0));
  if (!attributes) return 255;
  return *attributes & 0x1F;
}

uint16_t time_stamp(Qx& qx, const Call&) {
  qx.guard_on();
  return compare_stamps(qx);
}

// COPY with UPDATE's whole argument text, through RUN, when the source is newer or the
// destination does not exist.
uint16_t update(Qx& qx, const Call&) {
  qx.guard_on();
  const uint8_t* arguments = qx.at();
  const uint16_t result = compare_stamps(qx);
  if (result != 1 && result != 20) return result;
  qx.guard_off();
  constexpr std::string_view copy = "COPY ";
  uint8_t* line = qx.help.line.data();
  uint16_t n = 0;
  for (char c : copy) line[n++] = uint8_t(c);
  // RUN reads "&" as the end of a command line: one in a file name is written "&&".
  for (const uint8_t* p = arguments; *p != cr && n < help_line_capacity - 3; ++p) {
    if (dos::is_sjis_lead(*p) && p[1] != cr) {
      line[n++] = *p++;
    } else if (*p == '&') {
      line[n++] = '&';
    }
    line[n++] = *p;
  }
  line[n] = cr;
  run_command_lines(qx, line);
  return result;
}

uint16_t temp_name(Qx& qx, const Call&) {
  qx.guard_on();
  constexpr uint16_t room_for_name = 13;
  char* path = reinterpret_cast<char*>(qx.help.line.data());
  path[0] = 0;
  if (!qx.skip_blanks()) {
    qx.read_token(qx.token(0));
    uint16_t n = 0;
    for (; qx.token(0)[n] != 0 && n < help_line_capacity - room_for_name - 1; ++n) {
      path[n] = qx.token(0)[n];
    }
    path[n] = 0;
  }
  dos::Result<uint16_t> handle = dos::create_temp(path, 0);
  if (!handle) return 255;
  dos::close(*handle);
  dos::remove(path);
  qx.put_chars(path);
  return 0;
}

uint16_t parse_file(Qx& qx, const Call& call) {
  if (call.no_arguments) return 255;
  qx.read_token(qx.token(0));
  const dos::FarPtr text = dos::far_of(qx.token(0));
  const dos::ParseAnswer answer = dos::parse_fcb_name(text, dos::far_of(qx.help.chunk.data()), 0);
  if (answer.code != 0) return 1;
  uint16_t length = 0;
  while (qx.token(0)[length] != 0) ++length;
  return answer.stop.off == uint16_t(text.off + length) ? 0 : 2;
}

// WHICH 0, @WHICH 1, WHICH2 2, @WHICH2 3.
uint16_t which(Qx& qx, const Call& call) {
  qx.guard_on();
  const bool quiet = (call.variant & 1) != 0;
  const bool current_first = (call.variant & 2) != 0;
  const char* name = read_file_name(qx, call);
  char* path = reinterpret_cast<char*>(qx.help.line.data());
  if (current_first && find_candidate(path, 0, name)) {
    if (!quiet) put_found_name(qx);
    return 0;
  }
  char* list = reinterpret_cast<char*>(qx.help.chunk.data());
  if (qx.read_variable("PATH=", qx.help.chunk.data(), help_chunk_capacity) < 0) return 2;
  constexpr uint16_t candidate_room = 16;  // a separator and an eight-plus-three name
  for (uint16_t at = 0; list[at] != 0;) {
    // One element, copied to path; empty elements are passed over.
    uint16_t n = 0;
    bool ends_in_separator = false;
    while (list[at] != 0 && list[at] != ';') {
      const bool pair = pair_at(list, at);
      ends_in_separator = !pair && (is_path_separator(uint8_t(list[at])) || list[at] == ':');
      for (uint16_t k = 0; k < (pair ? 2 : 1); ++k, ++at) {
        if (n < help_line_capacity - candidate_room) path[n++] = list[at];
      }
    }
    if (list[at] == ';') ++at;
    if (n == 0) continue;
    if (!ends_in_separator) path[n++] = qx.settings.path_separator;
    if (find_candidate(path, n, name)) {
      if (!quiet) {
        for (uint16_t i = 0; i < n; ++i) qx.put(uint8_t(path[i]));
        put_found_name(qx);
      }
      return 0;
    }
  }
  return 1;
}

uint16_t label(Qx& qx, const Call&) {
  qx.guard_on();
  const DriveAndRest split = split_drive(read_joined(qx));
  char* pattern = reinterpret_cast<char*>(qx.help.line.data());
  root_pattern(pattern, split.drive);
  if (!dos::find_first(pattern, label_search)) return 255;
  // The label as DOS shows it in a find record has a "." after its eighth byte.
  char* text = reinterpret_cast<char*>(qx.help.name.data());
  const dos::FindRecord found(dos::far_of(qx.dta.data()));
  uint16_t n = 0;
  for (uint8_t i = 0; i < dos::FindRecord::name_capacity && found.name_char(i) != 0; ++i) {
    if (i == 8 && found.name_char(i) == '.') continue;
    text[n++] = char(found.name_char(i));
  }
  text[n] = 0;
  if (split.rest[0] == 0) {
    qx.put_chars(text);
    return 0;
  }
  return label_matches(split.rest, text) ? 0 : 1;
}

uint16_t volume_serial(Qx& qx, const Call&) {
  qx.guard_on();
  const DriveAndRest split = split_drive(read_joined(qx));
  const Serial wanted = read_serial(qx, split.rest, false);
  dos::MediaId& media = *new (qx.help.name.data()) dos::MediaId{};
  if (!dos::get_media_id(split.drive, media)) return 255;
  if (wanted.given) return media.serial == wanted.value ? 0 : 1;
  qx.put_hex4(uint16_t(media.serial >> 16));
  qx.put('-');
  qx.put_hex4(uint16_t(media.serial));
  return 0;
}

uint16_t set_volume_serial(Qx& qx, const Call&) {
  qx.guard_on();
  const DriveAndRest split = split_drive(read_joined(qx));
  const Serial wanted = read_serial(qx, split.rest, true);
  if (!wanted.given || wanted.value == malformed_serial) return 255;
  dos::MediaId& media = *new (qx.help.name.data()) dos::MediaId{};
  if (!dos::get_media_id(split.drive, media)) return 255;
  media.serial = wanted.value;
  return dos::set_media_id(split.drive, media) ? 0 : 255;
}

// CHKDSKFREE 0, CHKDSKSIZE 1: 1 when the free space (the size) in KB is below the threshold.
uint16_t chk_dsk(Qx& qx, const Call& call) {
  qx.guard_on();
  const uint16_t threshold = qx.skip_blanks() ? 100 : qx.read_number(0xFFFF);
  const Kilobytes kb = disk_kilobytes(read_drive(qx), call.variant == 1);
  if (!kb.ok) return invalid_drive_value;
  return kb.value < threshold ? 1 : 0;
}

// DSPDSKFREE 0, DSPDSKSIZE 1.
uint16_t dsp_dsk(Qx& qx, const Call& call) {
  qx.guard_on();
  const Kilobytes kb = disk_kilobytes(read_drive(qx), call.variant == 1);
  if (!kb.ok) return invalid_drive_value;
  put_decimal32(qx, kb.value);
  return 0;
}

// DSKREADY 0 (read and write test), DSKREADY0 1 (read test only), with the probe file
// "X:\QXTMP$$$.)0(".
uint16_t dsk_ready(Qx& qx, const Call& call) {
  qx.guard_on();
  const bool read_only_test = call.variant == 1;
  uint8_t drive = read_drive(qx);
  if (drive == 0) drive = uint8_t(dos::get_drive() + 1);
  char* probe = qx.token(0);
  constexpr std::string_view probe_name = "?:\\QXTMP$$$.)0(";
  uint16_t n = 0;
  for (char c : probe_name) probe[n++] = c;
  probe[n] = 0;
  probe[0] = char('A' + drive - 1);

  qx.clear_critical_error();
  dos::Result<uint16_t> opened = dos::open(probe, dos::open_mode::read);
  if (opened) {
    dos::close(*opened);
    if (read_only_test) return ready;
  } else if (qx.critical_error() != no_critical_error) {
    return map_critical_error(qx.critical_error());
  } else if (opened.error() != dos::Error::file_not_found) {
    return invalid_unit;
  } else if (read_only_test) {
    return ready;
  }

  qx.clear_critical_error();
  // The write test starts from code 0, so a create refused without a critical error reads as
  // a write-protected disk.
  constexpr uint16_t refused = 0;
  dos::Result<uint16_t> created = dos::create_new(probe);
  if (created) {
    dos::close(*created);
    dos::remove(probe);
    return ready;
  }
  uint16_t code = qx.critical_error() == no_critical_error ? refused : qx.critical_error();
  // A probe file left by an earlier run is no sign of a write-protected disk: the disk is
  // writable when that file opens for writing (it is not changed).
  if (created.error() == dos::Error::file_exists && code == refused) {
    dos::Result<uint16_t> again = dos::open(probe, dos::open_mode::write);
    if (again) {
      dos::close(*again);
      return ready;
    }
    if (qx.critical_error() != no_critical_error) code = qx.critical_error();
  }
  if (code == 1 || code == 2) return invalid_unit;
  return map_critical_error(code);
}

}  // namespace qx
