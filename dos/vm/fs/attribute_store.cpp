#include "dos/vm/fs/attribute_store.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace vm::fs {

namespace {

// A hexadecimal field of the store; a damaged one (edited by hand, cut short) is ignored.
template <class T>
std::optional<T> hex_field(const std::string& text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

bool is_in_tree(const std::string& path, const std::string& tree) {
  return path == tree || (path.size() > tree.size() && path.compare(0, tree.size(), tree) == 0 &&
                          path[tree.size()] == '/');
}

}  // namespace

AttributeStore::AttributeStore(std::filesystem::path folder, bool folder_writable)
    : file_(std::move(folder) / file_name), writable_(folder_writable) {
  load();
}

// One fact per line: "a HH path", "label TEXT", "serial HHHHHHHH".
void AttributeStore::load() {
  std::ifstream in(file_, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("a ", 0) == 0 && line.size() > 5) {
      if (auto a = hex_field<uint8_t>(line.substr(2, 2))) attributes_[line.substr(5)] = *a;
    } else if (line.rfind("label ", 0) == 0) {
      label_ = line.substr(6);
    } else if (line.rfind("serial ", 0) == 0) {
      if (auto serial = hex_field<uint32_t>(line.substr(7))) serial_ = *serial;
    }
  }
}

void AttributeStore::save() const {
  if (!writable_) return;
  std::ostringstream out;
  if (label_) out << "label " << *label_ << "\n";
  if (serial_) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", *serial_);
    out << "serial " << hex << "\n";
  }
  for (const auto& [path, a] : attributes_) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", a);
    out << "a " << hex << " " << path << "\n";
  }
  // Written beside and renamed over, so a crash never leaves half a store.
  std::filesystem::path temp = file_;
  temp += ".new";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f << out.str();
    if (!f) return;
  }
  std::error_code ec;
  std::filesystem::rename(temp, file_, ec);
}

std::optional<uint8_t> AttributeStore::get(const std::string& path) const {
  auto it = attributes_.find(path);
  if (it == attributes_.end()) return std::nullopt;
  return it->second;
}

void AttributeStore::set(const std::string& path, std::optional<uint8_t> attributes) {
  auto it = attributes_.find(path);
  if (!attributes) {
    if (it == attributes_.end()) return;
    attributes_.erase(it);
  } else {
    if (it != attributes_.end() && it->second == *attributes) return;
    attributes_[path] = *attributes;
  }
  save();
}

void AttributeStore::erase_tree(const std::string& path) {
  bool changed = false;
  for (auto it = attributes_.begin(); it != attributes_.end();) {
    if (is_in_tree(it->first, path)) {
      it = attributes_.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  if (changed) save();
}

void AttributeStore::move_tree(const std::string& from, const std::string& to) {
  std::vector<std::pair<std::string, uint8_t>> moved;
  for (auto it = attributes_.begin(); it != attributes_.end();) {
    if (is_in_tree(it->first, from)) {
      moved.emplace_back(to + it->first.substr(from.size()), it->second);
      it = attributes_.erase(it);
    } else {
      ++it;
    }
  }
  if (moved.empty()) return;
  for (auto& [path, a] : moved) attributes_[path] = a;
  save();
}

void AttributeStore::set_label(std::optional<std::string> label) {
  label_ = std::move(label);
  save();
}

void AttributeStore::set_serial(uint32_t serial) {
  serial_ = serial;
  save();
}

}  // namespace vm::fs
