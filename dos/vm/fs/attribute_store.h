// The DOS facts a host folder cannot hold itself: file attributes, the volume label and the
// serial number. Kept in one file in the mount's root (a name DOS never shows), so they survive
// a restart of the machine.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vm::fs {

class AttributeStore {
 public:
  static constexpr const char* file_name = ".vdos-attributes";

  // folder_writable false: changes are kept in memory only (a read-only mount).
  AttributeStore(std::filesystem::path folder, bool folder_writable);

  // Paths are relative to the mount root, with host names and "/".
  std::optional<uint8_t> get(const std::string& path) const;
  void set(const std::string& path, std::optional<uint8_t> attributes);  // nullopt: default
  void erase_tree(const std::string& path);                              // path and below
  void move_tree(const std::string& from, const std::string& to);

  std::optional<std::string> label() const { return label_; }
  void set_label(std::optional<std::string> label);
  std::optional<uint32_t> serial() const { return serial_; }
  void set_serial(uint32_t serial);

 private:
  void load();
  void save() const;

  std::filesystem::path file_;
  bool writable_;
  std::map<std::string, uint8_t> attributes_;
  std::optional<std::string> label_;
  std::optional<uint32_t> serial_;
};

}  // namespace vm::fs
