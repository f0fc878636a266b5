// Helpers the built-in commands share: names and their directory parts, switches, searches
// that keep to their own disk transfer area, and the fields of dates and times.
#pragma once
#include <optional>
#include <string_view>

#include "dos/api/files.h"
#include "dos/api/structures.h"
#include "dos/api/system.h"
#include "dos/shell/interpreter.h"

namespace shell::commands {

inline bool has_wildcards(std::string_view s) {
  return s.find('*') != std::string_view::npos || s.find('?') != std::string_view::npos;
}

// The directory part of a name, with its final separator ("C:\DOS\", "A:", "").
inline std::string_view directory_part(std::string_view name) {
  size_t cut = find_last_path_mark(name);
  return cut == std::string_view::npos ? std::string_view{} : name.substr(0, cut + 1);
}

inline std::string_view found_name(const uint8_t* dta, char* out) {
  dos::FindRecord r(dos::far_of(dta));
  uint8_t i = 0;
  for (; i < 13; ++i) {
    out[i] = char(r.name_char(i));
    if (out[i] == 0) break;
  }
  return std::string_view(out, i);
}

// "D:" in front of a name picks the drive; without it the name is on the current one.
constexpr bool starts_with_drive(std::string_view s) {
  return s.size() >= 2 && s[1] == ':';
}

inline uint8_t drive_named(std::string_view s) {
  return starts_with_drive(s) ? uint8_t(to_upper(s[0]) - 'A') : dos::get_drive();
}

// The one argument of CD, MD, RD and PATH: trailing spaces belong to no name.
constexpr std::string_view single_argument(std::string_view args) {
  return trim_trailing_spaces(skip_delimiters(args));
}

// "X:\" and the current directory of drive (0 = A); when DOS does not know the drive only the
// "X:\" is there, and the answer is false.
inline bool append_current_dir(Line& out, uint8_t drive, char* scratch) {
  char head[3] = {char('A' + drive), ':', '\\'};
  out.append(std::string_view(head, 3));
  if (!dos::get_current_directory(uint8_t(drive + 1), scratch)) return false;
  out.append(std::string_view(scratch));
  return true;
}

// A switch ("/W") at the front of rest is taken off and its letter given, 0 for a bare sign.
inline std::optional<char> take_switch(std::string_view& rest, char sw) {
  if (rest[0] != sw && rest[0] != '/') return std::nullopt;
  char letter = rest.size() > 1 ? to_upper(rest[1]) : 0;
  rest = rest.substr(rest.size() > 1 ? 2 : 1);
  return letter;
}

// The name at the front of rest, taken off: a delimiter, a switch sign or one of also_ends ends it.
inline std::string_view take_name(std::string_view& rest, char sw,
                                  std::string_view also_ends = {}) {
  size_t i = 0;
  while (i < rest.size() && !is_delimiter(rest[i]) && rest[i] != sw &&
         also_ends.find(rest[i]) == std::string_view::npos)
    ++i;
  std::string_view name = rest.substr(0, i);
  rest = rest.substr(i);
  return name;
}

// Whether anything matches pattern; the match is left in list_dta, the shell's own dta is back.
inline bool find_one(uint8_t* list_dta, uint8_t* dta, const char* pattern, uint8_t attributes) {
  dos::set_dta(dos::far_of(list_dta));
  bool found = bool(dos::find_first(pattern, attributes));
  dos::set_dta(dos::far_of(dta));
  return found;
}

// Hands visit each name matching pattern, as found and with dir in front of it, while visit says
// go on; false when nothing matched. The search keeps to list_dta, but visit runs with the shell's
// own dta in place, since what it runs may search too.
template <typename Visit>
inline bool for_each_match(uint8_t* list_dta, uint8_t* dta, const char* pattern, uint8_t attributes,
                           std::string_view dir, Visit visit) {
  dos::set_dta(dos::far_of(list_dta));
  bool any = bool(dos::find_first(pattern, attributes));
  for (bool more = any; more; more = bool(dos::find_next())) {
    char raw[13];
    std::string_view found = found_name(list_dta, raw);
    Line full;
    full.append(dir);
    full.append(found);
    dos::set_dta(dos::far_of(dta));
    bool go_on = visit(found, full.view());
    dos::set_dta(dos::far_of(list_dta));
    if (!go_on) break;
  }
  dos::set_dta(dos::far_of(dta));
  return any;
}

// REN's new name for a file found by a wildcard pattern, as DOS makes it in the 11-byte FCB
// form: a "?" of the new pattern (a "*" fills its part with them) keeps the found name's byte
// at that place, any other byte replaces it.
inline void renamed_by_pattern(std::string_view found, std::string_view pattern, Line& out) {
  auto fcb = [](std::string_view name, char(&form)[11]) {
    for (char& c : form) c = ' ';
    size_t dot = name.find('.');
    std::string_view parts[2] = {name.substr(0, dot),
                                 dot == std::string_view::npos ? "" : name.substr(dot + 1)};
    const size_t start[2] = {0, 8}, size[2] = {8, 3};
    for (int p = 0; p < 2; ++p) {
      for (size_t i = 0; i < parts[p].size() && i < size[p]; ++i) {
        if (parts[p][i] == '*') {
          for (size_t k = i; k < size[p]; ++k) form[start[p] + k] = '?';
          break;
        }
        form[start[p] + i] = parts[p][i];
      }
    }
  };
  char old_form[11], new_form[11];
  fcb(found, old_form);
  fcb(pattern, new_form);
  for (int i = 0; i < 11; ++i) {
    if (new_form[i] == '?') new_form[i] = old_form[i];
  }
  out.clear();
  for (int i = 0; i < 8 && new_form[i] != ' '; ++i) out.append(new_form[i]);
  if (new_form[8] != ' ') out.append('.');
  for (int i = 8; i < 11 && new_form[i] != ' '; ++i) out.append(new_form[i]);
}

// MD and RD: one directory name for op, and failed to tell when op fails.
inline void change_directory_tree(Shell& shell, std::string_view args,
                                  dos::Status (*op)(const char*), Msg failed) {
  std::string_view target = single_argument(args);
  if (target.empty()) {
    shell.print(Msg::parameter_missing);
    return;
  }
  if (!op(shell.to_name(target))) shell.print(failed);
}

// A separator and a number of at least width digits with leading zeros: the fields of dates and
// times after their first.
inline void print_field(Shell& shell, char separator, uint32_t value, int width = 2) {
  shell.print(std::string_view(&separator, 1));
  shell.print_decimal(value, width, '0');
}

constexpr uint16_t twelve_hour(uint16_t hour) {
  return hour % 12 == 0 ? 12 : hour % 12;
}

}  // namespace shell::commands
