// DIR: the listing of DOS 5 and 6 with its switches /W /B /P /L /S /A[attributes] /O[order],
// each of them cancelled by "/-", and the defaults of DIRCMD.
#include "dos/api/console.h"
#include "dos/api/files.h"
#include "dos/api/memory.h"
#include "dos/api/structures.h"
#include "dos/api/system.h"
#include "dos/shell/command_support.h"
#include "dos/shell/interpreter.h"

namespace shell {

using namespace commands;

namespace {

// The attribute letters of /A and the bits they test.
struct AttributeLetter {
  char letter;
  uint8_t bit;
};
constexpr AttributeLetter attribute_letters[] = {
    {'D', dos::attr::directory}, {'H', dos::attr::hidden},  {'S', dos::attr::system},
    {'R', dos::attr::read_only}, {'A', dos::attr::archive},
};

// The part of a find record a sorted listing keeps: attribute, time, date, size and name.
constexpr uint16_t record_offset = dos::FindRecord::attribute_offset;
constexpr uint16_t record_size = dos::FindRecord::size - record_offset;

// Where the fields lie in a kept record.
constexpr uint16_t kept_attribute = 0;
constexpr uint16_t kept_time = dos::FindRecord::time_offset - record_offset;
constexpr uint16_t kept_date = dos::FindRecord::date_offset - record_offset;
constexpr uint16_t kept_size = dos::FindRecord::file_size_offset - record_offset;
constexpr uint16_t kept_name = dos::FindRecord::name_offset - record_offset;

uint16_t word_at(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
uint32_t long_at(const uint8_t* p) {
  return uint32_t(word_at(p)) | uint32_t(word_at(p + 2)) << 16;
}

// Name and extension of a kept record's "NAME.EXT", "." and ".." are names without extension.
struct NameParts {
  std::string_view base, ext;
};
NameParts parts_of(std::string_view name) {
  size_t dot = find_char(name, '.');
  if (dot == std::string_view::npos || name[0] == '.') return NameParts{name, {}};
  return NameParts{name.substr(0, dot), name.substr(dot + 1)};
}

std::string_view kept_name_of(const uint8_t* record) {
  const char* name = reinterpret_cast<const char*>(record + kept_name);
  size_t n = 0;
  while (n < dos::FindRecord::name_capacity - 1 && name[n] != 0) ++n;
  return std::string_view(name, n);
}

int compare_text(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = uint8_t(to_upper(a[i])), y = uint8_t(to_upper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <class T>
int compare_values(T a, T b) {
  return a == b ? 0 : (a < b ? -1 : 1);
}

// One key of /O compared: N name, E extension, S size, D date and time, G directories first.
int compare_by(char key, const uint8_t* a, const uint8_t* b) {
  NameParts x = parts_of(kept_name_of(a)), y = parts_of(kept_name_of(b));
  switch (key) {
    case 'N':
      return compare_text(x.base, y.base);
    case 'E':
      return compare_text(x.ext, y.ext);
    case 'S':
      return compare_values(long_at(a + kept_size), long_at(b + kept_size));
    case 'D': {
      uint32_t when_a = uint32_t(word_at(a + kept_date)) << 16 | word_at(a + kept_time);
      uint32_t when_b = uint32_t(word_at(b + kept_date)) << 16 | word_at(b + kept_time);
      return compare_values(when_a, when_b);
    }
    case 'G': {
      bool dir_a = (a[kept_attribute] & dos::attr::directory) != 0;
      bool dir_b = (b[kept_attribute] & dos::attr::directory) != 0;
      return compare_values(!dir_a, !dir_b);
    }
    default:
      return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- switches

bool Shell::dir_switch(std::string_view& rest, DirOptions& o) {
  rest = rest.substr(1);  // the switch sign
  bool off = !rest.empty() && rest[0] == '-';
  if (off) rest = rest.substr(1);
  size_t n = 0;
  while (n < rest.size() && !is_delimiter(rest[n]) && rest[n] != dos::switch_char() &&
         rest[n] != '/')
    n += char_width(rest, n);
  std::string_view word = rest.substr(0, n);
  rest = rest.substr(n);
  char letter = word.empty() ? 0 : to_upper(word[0]);
  std::string_view value = word.empty() ? word : word.substr(1);
  if (!value.empty() && value[0] == ':') value = value.substr(1);
  bool ok = true;
  switch (letter) {
    case 'W':
    case 'B':
    case 'P':
    case 'L':
    case 'S': {
      bool DirOptions::*flag = letter == 'W'   ? &DirOptions::wide
                               : letter == 'B' ? &DirOptions::bare
                               : letter == 'P' ? &DirOptions::paged
                               : letter == 'L' ? &DirOptions::lower
                                               : &DirOptions::subdirectories;
      o.*flag = !off;
      ok = value.empty();
      break;
    }
    case 'A':
      ok = parse_attributes(value, off, o);
      break;
    case 'O':
      ok = parse_order(value, off, o);
      break;
    default:
      ok = false;
  }
  if (!ok) {
    Line shown;
    shown.append('/');
    if (off) shown.append('-');
    append_upper(shown, word);
    print(Msg::invalid_switch, shown.view());
  }
  return ok;
}

// /A alone shows every entry; /AH only hidden ones, /A-D no directories, and so on.
bool Shell::parse_attributes(std::string_view value, bool off, DirOptions& o) {
  o.attributes_given = !off;
  o.attributes_set = o.attributes_clear = 0;
  if (off) return value.empty();
  for (size_t i = 0; i < value.size(); ++i) {
    bool negate = value[i] == '-';
    if (negate && ++i == value.size()) return false;
    uint8_t bit = 0;
    for (const AttributeLetter& a : attribute_letters)
      if (a.letter == to_upper(value[i])) bit = a.bit;
    if (bit == 0) return false;
    (negate ? o.attributes_clear : o.attributes_set) |= bit;
  }
  return true;
}

// /O alone is /OGN; each key may be reversed by "-".
bool Shell::parse_order(std::string_view value, bool off, DirOptions& o) {
  o.order_length = 0;
  if (off) return value.empty();
  if (value.empty()) value = "GN";
  for (size_t i = 0; i < value.size(); ++i) {
    bool reverse = value[i] == '-';
    if (reverse && ++i == value.size()) return false;
    char key = to_upper(value[i]);
    if (key != 'N' && key != 'E' && key != 'S' && key != 'D' && key != 'G') return false;
    if (o.order_length == sizeof o.order) return false;
    o.order[o.order_length] = key;
    o.order_reverse[o.order_length++] = reverse;
  }
  return true;
}

// ---------------------------------------------------------------- listing

void Shell::cmd_dir(std::string_view args) {
  DirOptions o{};
  Line pattern;
  char sw = dos::switch_char();
  // DIRCMD holds the switches the user wants by default; the command line comes after them.
  Line defaults;
  env_lookup("DIRCMD", defaults);
  std::string_view texts[2] = {defaults.view(), args};
  for (std::string_view rest : texts) {
    for (;;) {
      rest = skip_delimiters(rest);
      if (rest.empty()) break;
      if (rest[0] == sw || rest[0] == '/') {
        if (!dir_switch(rest, o)) return;
        continue;
      }
      std::string_view name = take_name(rest, sw);
      if (pattern.length != 0) {
        print(Msg::too_many_parameters);
        return;
      }
      pattern.assign(name);
    }
  }
  // A directory or a drive names everything in it; a name without extension, any extension.
  if (pattern.length == 0) pattern.assign("*.*");
  std::string_view p = pattern.view();
  uint8_t drive = drive_named(p);
  if (ends_with_separator(p) || p.back() == ':') {
    pattern.append("*.*");
  } else if (!has_wildcards(p)) {
    auto a = dos::get_attributes(to_name(p));
    size_t mark = find_last_path_mark(p);
    if (a && (*a & dos::attr::directory)) {
      pattern.append("\\*.*");
    } else if (find_char(p, '.', mark == std::string_view::npos ? 0 : mark + 1) ==
               std::string_view::npos) {
      pattern.append(".*");
    }
  }
  std::string_view dir = directory_part(pattern.view());
  std::string_view files = pattern.view().substr(dir.size());
  Line full;
  if (dir.empty() || !dos::canonical_name(to_name(dir), name2_)) {
    append_current_dir(full, drive, name2_);
  } else {
    full.append(std::string_view(name2_));
  }
  if (command_aborted_) return;
  if (!o.bare) {
    newline();
    cmd_vol(std::string_view(pattern.data, starts_with_drive(p) ? 2 : 0));
    if (command_aborted_) return;
  }
  dir_records_ = 0;
  if (o.order_length) {
    auto block = dos::alloc(dir_records_paragraphs);
    if (block) dir_records_ = *block;
  }
  DirTotals totals{};
  dir_lines_ = 0;
  list_directory(full, files, o, 0, totals);
  dir_listed_ = nullptr;
  if (dir_records_) dos::free(dir_records_);
  if (o.bare || command_aborted_) return;
  if (totals.entries == 0) {
    if (!o.subdirectories) print_dir_header(full.view());
    print(Msg::file_not_found);
    return;
  }
  if (o.subdirectories) print(Msg::total_files_listed);
  print_dir_summary(totals);
  auto free = dos::disk_free(uint8_t(drive + 1));
  print_decimal(free ? free.value().free_bytes() : 0, 29);
  print(Msg::bytes_free);
}

void Shell::print_dir_header(std::string_view dir) {
  print(Msg::directory_of);
  print(dir);
  newline();
  newline();
}

// DOS counts every entry listed, directories among them; the bytes are those of the files.
void Shell::print_dir_summary(const DirTotals& t) {
  print_decimal(t.entries, 9);
  print(Msg::files_summary);
  print_decimal(t.bytes, 12);
  print(" bytes\r\n");
}

// Whether the entry in list_dta_ is one the listing shows.
bool Shell::dir_wants(const DirOptions& o) {
  uint8_t a = dos::FindRecord(dos::far_of(list_dta_)).attribute();
  if ((a & o.attributes_set) != o.attributes_set) return false;
  if ((a & o.attributes_clear) != 0) return false;
  if (o.bare) {
    char raw[13];
    if (found_name(list_dta_, raw)[0] == '.') return false;
  }
  return true;
}

// Lists dir (its full name, "C:\SUB") for the file pattern, then, with /S, every directory
// below it. Each level keeps its walk through the subdirectories in a record of its own.
void Shell::list_directory(const Line& dir, std::string_view files, const DirOptions& o,
                           uint8_t depth, DirTotals& totals) {
  dir_listed_ = &dir;
  Line search;
  search.append(dir.view());
  if (!ends_with_separator(search.view())) search.append('\\');
  std::string_view prefix = search.view();
  search.append(files);
  if (search.overflow) return;
  uint8_t mask = o.attributes_given
                     ? uint8_t(dos::attr::directory | dos::attr::hidden | dos::attr::system)
                     : dos::attr::directory;
  DirTotals here{};
  bool header_shown = false;
  auto show = [&] {
    if (!header_shown && !o.bare) print_dir_header(dir.view());
    header_shown = true;
    Line path;
    path.assign(prefix);
    print_dir_entry(o, path.view(), here);
  };
  uint16_t kept = 0;
  auto flush_kept = [&] {
    sort_dir_records(kept, o);
    for (uint16_t i = 0; i < kept && !command_aborted_; ++i) {
      dos::far_copy(dos::far_of(list_dta_ + record_offset),
                    dos::FarPtr{uint16_t(dir_record_index_[i] * record_size), dir_records_},
                    record_size);
      show();
    }
    kept = 0;
  };
  for_each_match(list_dta_, dta_, to_name(search.view()), mask, {},
                 [&](std::string_view, std::string_view) {
                   if (command_aborted_) return false;
                   if (!dir_wants(o)) return true;
                   if (!dir_records_) {
                     show();
                     return true;
                   }
                   // Sorted listings keep the records first; a directory with more entries than
                   // the block holds is sorted in parts of that many.
                   dos::far_copy(dos::FarPtr{uint16_t(kept * record_size), dir_records_},
                                 dos::far_of(list_dta_ + record_offset), record_size);
                   dir_record_index_[kept] = kept;
                   if (++kept == dir_records_capacity) flush_kept();
                   return true;
                 });
  if (kept) flush_kept();
  if (o.wide && dir_column_) {
    newline();
    dir_column_ = 0;
  }
  if (header_shown && o.subdirectories && !o.bare) {
    print_dir_summary(here);
    newline();
  }
  totals.bytes += here.bytes;
  totals.entries += here.entries;
  if (!o.subdirectories || depth + 1 >= dir_walk_depth || command_aborted_) return;

  // The subdirectories, each listed in turn with the same pattern.
  Line all;
  all.assign(prefix);
  all.append("*.*");
  uint8_t* walk = dir_walk_[depth];
  dos::set_dta(dos::far_of(walk));
  bool more = bool(dos::find_first(
      to_name(all.view()), uint8_t(dos::attr::directory | dos::attr::hidden | dos::attr::system)));
  for (; more && !command_aborted_; more = bool(dos::find_next())) {
    dos::FindRecord r(dos::far_of(walk));
    char raw[13];
    std::string_view name = found_name(walk, raw);
    if ((r.attribute() & dos::attr::directory) == 0 || name[0] == '.') continue;
    Line sub;
    sub.assign(prefix);
    sub.append(name);
    dos::set_dta(dos::far_of(dta_));
    if (!sub.overflow) list_directory(sub, files, o, uint8_t(depth + 1), totals);
    dir_listed_ = &dir;
    dos::set_dta(dos::far_of(walk));
  }
  dos::set_dta(dos::far_of(dta_));
}

// A stable merge sort of the kept records' indices by the keys of /O.
void Shell::sort_dir_records(uint16_t count, const DirOptions& o) {
  uint8_t* a = dir_compared_[0];
  uint8_t* b = dir_compared_[1];
  static_assert(sizeof dir_compared_[0] == record_size);
  auto before = [&](uint16_t x, uint16_t y) {
    dos::far_copy(dos::far_of(a), dos::FarPtr{uint16_t(x * record_size), dir_records_},
                  record_size);
    dos::far_copy(dos::far_of(b), dos::FarPtr{uint16_t(y * record_size), dir_records_},
                  record_size);
    for (uint8_t k = 0; k < o.order_length; ++k) {
      int c = compare_by(o.order[k], a, b);
      if (c != 0) return o.order_reverse[k] ? c > 0 : c < 0;
    }
    return false;
  };
  for (uint16_t width = 1; width < count; width = uint16_t(width * 2)) {
    for (uint16_t left = 0; left < count; left = uint16_t(left + 2 * width)) {
      uint16_t mid = left + width < count ? uint16_t(left + width) : count;
      uint16_t end = left + 2 * width < count ? uint16_t(left + 2 * width) : count;
      uint16_t i = left, j = mid, out = left;
      while (i < mid || j < end) {
        bool take_right =
            i == mid || (j < end && before(dir_record_index_[j], dir_record_index_[i]));
        dir_record_merge_[out++] = take_right ? dir_record_index_[j++] : dir_record_index_[i++];
      }
    }
    for (uint16_t i = 0; i < count; ++i) dir_record_index_[i] = dir_record_merge_[i];
  }
}

// One entry, from list_dta_: a row, a cell of the wide listing or a bare name (with its path
// under /S).
void Shell::print_dir_entry(const DirOptions& o, std::string_view path, DirTotals& here) {
  dos::FindRecord r(dos::far_of(list_dta_));
  char raw[13];
  std::string_view found = found_name(list_dta_, raw);
  Line name;
  if (o.lower) {
    for (size_t i = 0; i < found.size(); i += char_width(found, i)) {
      char c = found[i];
      if (char_width(found, i) == 2) {
        name.append(c);
        name.append(found[i + 1]);
      } else {
        name.append(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
      }
    }
  } else {
    name.assign(found);
  }
  bool is_dir = (r.attribute() & dos::attr::directory) != 0;
  NameParts parts = parts_of(name.view());
  ++here.entries;
  if (!is_dir) here.bytes += r.file_size();
  if (o.bare) {
    if (o.subdirectories) print(path);
    print(name.view());
    newline();
    count_dir_line(o);
    return;
  }
  if (o.wide) {
    Line cell;
    if (is_dir) cell.append('[');
    cell.append(name.view());
    if (is_dir) cell.append(']');
    while (cell.length < 16) cell.append(' ');
    print(cell.view());
    if (++dir_column_ == 5) {
      dir_column_ = 0;
      newline();
      count_dir_line(o);
    }
    return;
  }
  Line row;
  row.append(parts.base);
  while (row.length < 9) row.append(' ');
  row.append(parts.ext);
  while (row.length < 12) row.append(' ');
  print(row.view());
  if (is_dir) {
    print("   <DIR>    ");
  } else {
    print_decimal(r.file_size(), 10);
    print("  ");
  }
  uint16_t d = r.date(), t = r.time();
  print_decimal((d >> 5) & 15, 2);
  print_field(*this, '-', d & 31);
  print_field(*this, '-', ((d >> 9) + 80) % 100);
  print("  ");
  uint16_t hour = t >> 11;
  print_decimal(twelve_hour(hour), 2);
  print_field(*this, ':', (t >> 5) & 63);
  print(hour < 12 ? "a" : "p");
  newline();
  count_dir_line(o);
}

// /P waits after each screenful, then says where the listing goes on.
void Shell::count_dir_line(const DirOptions& o) {
  if (!o.paged || ++dir_lines_ < dir_page_lines) return;
  dir_lines_ = 0;
  cmd_pause({});
  if (dir_listed_) {
    print("\r\n(continuing ");
    print(dir_listed_->view());
    print(")\r\n");
  }
}

}  // namespace shell
