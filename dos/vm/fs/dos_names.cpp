#include "dos/vm/fs/dos_names.h"

#include <algorithm>

#include "dos/api/shift_jis.h"

namespace vm::fs {

// A lead byte opens a pair only before a valid trail byte, so a separator, a dot or a
// wildcard after a lead byte keeps its meaning.
bool sjis_pair_at(std::string_view s, size_t i) {
  return i + 1 < s.size() && dos::is_sjis_pair(uint8_t(s[i]), uint8_t(s[i + 1]));
}

bool is_name_char(uint8_t c) {
  if (c >= 0x80) return true;
  if (c <= 0x20) return false;
  constexpr std::string_view forbidden = "\"*+,./:;<=>?[\\]|";
  return forbidden.find(char(c)) == std::string_view::npos && c != 0x7F;
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

std::string dos_upper(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    uint8_t c = uint8_t(out[i]);
    if (sjis_pair_at(out, i)) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      out[i] = char(c - 'a' + 'A');
    }
  }
  return out;
}

SplitPath split_path(std::string_view path) {
  SplitPath split;
  std::string current;
  bool first = true;
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (sjis_pair_at(path, i)) {
      current += c;
      current += path[++i];
      first = false;
      continue;
    }
    if (is_separator(c)) {
      if (first) {
        split.absolute = true;
      } else {
        split.components.push_back(current);
      }
      current.clear();
      first = false;
      continue;
    }
    current += c;
    first = false;
  }
  if (!path.empty() && !(split.absolute && path.size() == 1)) split.components.push_back(current);
  return split;
}

bool has_wildcards(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (sjis_pair_at(name, i)) {
      ++i;
    } else if (name[i] == '?' || name[i] == '*') {
      return true;
    }
  }
  return false;
}

namespace {

// Copies one part (name or extension) of a component, keeping double-byte pairs whole; a pair
// that would be cut by the limit is left out, as DOS would otherwise make half a character.
bool copy_part(std::string_view part, size_t limit, bool wildcards, std::string& out) {
  size_t kept = 0;
  for (size_t i = 0; i < part.size(); ++i) {
    uint8_t c = uint8_t(part[i]);
    bool pair = sjis_pair_at(part, i);
    bool wild = c == '?' || c == '*';
    if (!pair && !is_name_char(c) && !(wildcards && wild)) return false;
    size_t width = pair ? 2 : 1;
    if (kept + width <= limit) {
      out.append(part.substr(i, width));
      kept += width;
    }
    if (pair) ++i;
  }
  return true;
}

}  // namespace

std::optional<std::string> dos_component(std::string_view raw, bool wildcards_allowed) {
  if (raw == "." || raw == "..") return std::string(raw);
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (sjis_pair_at(raw, i)) {
      ++i;
    } else if (raw[i] == '.') {
      if (dot != std::string_view::npos) return std::nullopt;
      dot = i;
    }
  }
  std::string_view name = raw.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : raw.substr(dot + 1);
  if (name.empty()) return std::nullopt;
  std::string out;
  if (!copy_part(name, 8, wildcards_allowed, out)) return std::nullopt;
  if (!ext.empty()) {
    out += '.';
    if (!copy_part(ext, 3, wildcards_allowed, out)) return std::nullopt;
  }
  return dos_upper(out);
}

std::optional<std::string> host_name_as_dos(std::string_view host_name) {
  std::optional<std::string> name = dos_component(host_name, false);
  if (!name || *name == "." || *name == "..") return std::nullopt;
  // Only names DOS would keep unchanged: nothing cut, no trailing dot.
  if (dos_upper(host_name) != *name) return std::nullopt;
  return name;
}

FcbName fcb_form(std::string_view dos_name) {
  FcbName fcb;
  fcb.fill(' ');
  size_t dot = dos_name.find('.');
  if (dos_name == "." || dos_name == "..") dot = std::string_view::npos;
  auto fill = [&fcb](std::string_view part, size_t start, size_t limit) {
    for (size_t i = 0, at = 0; i < part.size() && at < limit; ++i, ++at) {
      if (part[i] == '*') {
        std::fill(fcb.begin() + long(start + at), fcb.begin() + long(start + limit), '?');
        return;
      }
      fcb[start + at] = part[i];
    }
  };
  fill(dos_name.substr(0, dot), 0, 8);
  if (dot != std::string_view::npos) fill(dos_name.substr(dot + 1), 8, 3);
  return fcb;
}

std::string from_fcb_form(const FcbName& fcb) {
  std::string_view all(fcb.data(), fcb.size());
  std::string_view name = all.substr(0, 8);
  std::string_view ext = all.substr(8, 3);
  name = name.substr(0, name.find_last_not_of(' ') + 1);
  ext = ext.substr(0, ext.find_last_not_of(' ') + 1);
  std::string out(name);
  if (!ext.empty()) {
    out += '.';
    out += ext;
  }
  return out;
}

bool fcb_match(const FcbName& pattern, const FcbName& name) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

std::string label_as_name(std::string_view label) {
  if (label.size() <= 8) return std::string(label);
  return std::string(label.substr(0, 8)) + "." + std::string(label.substr(8, 3));
}

std::optional<std::string> device_of(std::string_view dos_name) {
  static constexpr std::string_view devices[] = {"CON",  "NUL",  "AUX",  "PRN",  "COM1", "COM2",
                                                 "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  std::string base = dos_upper(dos_name.substr(0, dos_name.find('.')));
  for (std::string_view d : devices) {
    if (base == d) return std::string(d);
  }
  return std::nullopt;
}

}  // namespace vm::fs
