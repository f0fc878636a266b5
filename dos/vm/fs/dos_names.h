// DOS name rules shared by the drives and the kernel: eight-plus-three names in upper case,
// Shift-JIS double-byte characters kept whole, the 11-byte FCB form and wildcard matching.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/api/shift_jis.h"

namespace vm::fs {

// The drives read names by the one Shift-JIS rule the programs use.
using dos::is_sjis_lead;
using dos::is_sjis_pair;
// Whether s[i] and s[i + 1] are one double-byte character (a lead and a valid trail byte).
bool sjis_pair_at(std::string_view s, size_t i);
// A byte that may appear in a DOS file name (wildcards not included).
bool is_name_char(uint8_t c);
bool is_separator(char c);
// ASCII a-z to upper case, leaving the second byte of a double-byte pair alone.
std::string dos_upper(std::string_view s);

// A path split at "\" and "/" (never inside a double-byte pair). "\A\B" is absolute; a
// trailing separator leaves an empty last component.
struct SplitPath {
  bool absolute = false;
  std::vector<std::string> components;
};
SplitPath split_path(std::string_view path);

// A name component as a program wrote it, made into the name DOS uses: upper case, the name
// part cut to 8 bytes and the extension to 3, a final "." dropped. nullopt when it cannot be a
// name (bad characters, two dots, empty name part). Wildcards "?" and "*" are kept only when
// allowed.
std::optional<std::string> dos_component(std::string_view raw, bool wildcards_allowed);
bool has_wildcards(std::string_view name);

// A host directory entry's name as DOS shows it: the host name in upper case if it already is
// a valid eight-plus-three name, else nullopt (the entry is not shown).
std::optional<std::string> host_name_as_dos(std::string_view host_name);

// The FCB form of a name: 8 bytes of name and 3 of extension, blank-padded, "*" expanded to
// "?" up to the end of its part.
using FcbName = std::array<char, 11>;
FcbName fcb_form(std::string_view dos_name);
std::string from_fcb_form(const FcbName& fcb);  // "NAME.EXT", "NAME" without extension
// "?" in the pattern matches any byte, also the padding.
bool fcb_match(const FcbName& pattern, const FcbName& name);

// The label of a volume as a find record shows it: a "." after the eighth byte.
std::string label_as_name(std::string_view label);

// DOS's character devices, found by the name part whatever the extension.
std::optional<std::string> device_of(std::string_view dos_name);

}  // namespace vm::fs
