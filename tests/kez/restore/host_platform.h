// The restore dialogue's platform over a host directory: real files, a scripted key list, the
// console captured as text. Time stamps are kept beside the files (the host's clock has no DOS
// stamp), and free space can be limited to test the disk-full path.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kez/frontend/restore_platform.h"

namespace kez_test {

namespace fs = std::filesystem;

class HostPlatform : public kez::RestorePlatform {
 public:
  explicit HostPlatform(fs::path root) : root_(std::move(root)) { fs::create_directories(root_); }
  ~HostPlatform() {
    for (auto& [h, fd] : fds_) ::close(fd);
  }

  std::string console_text, output, output_data;
  std::deque<int> keys;
  int shells = 0;
  bool shell_works = true;
  std::vector<kez::Msg> fatals;
  int files = 0, volumes = 0;
  uint32_t free_space = 0xFFFFFFFF;
  std::map<std::string, kez::Stamp> stamps;  // by lower-case name
  bool stdout_stops_at_ctrl_z = false;

  fs::path path(const char* p) const { return root_ / p; }
  static std::string key_of(const std::string& name) {
    std::string k = name;
    for (auto& c : k) c = char(std::tolower(uint8_t(c)));
    return k;
  }

  void console(std::string_view t) override { console_text += t; }
  void output_text(std::string_view t) override { output += t; }
  int read_key() override {
    if (keys.empty()) return -1;
    int k = keys.front();
    keys.pop_front();
    return k;
  }
  bool run_shell() override {
    ++shells;
    return shell_works;
  }
  void fatal(kez::Msg m) override { fatals.push_back(m); }
  void count_file() override { ++files; }
  void count_volume() override { ++volumes; }

  std::optional<kez::FoundFile> lookup(const char* p) override {
    std::error_code ec;
    auto st = fs::symlink_status(path(p), ec);
    if (ec || !fs::exists(st)) return std::nullopt;
    return found(path(p));
  }
  bool is_device(const char* p) override {
    std::string n = key_of(fs::path(p).filename().string());
    n = n.substr(0, n.find('.'));
    return n == "con" || n == "nul" || n == "prn" || n == "aux";
  }
  bool find_first(const char* pattern, kez::FoundFile& f) override {
    matches_.clear();
    fs::path pat = path(pattern);
    for (auto& e : fs::directory_iterator(pat.parent_path()))
      if (matches(key_of(pat.filename().string()), key_of(e.path().filename().string())))
        matches_.push_back(e.path());
    std::sort(matches_.begin(), matches_.end());
    next_match_ = 0;
    return find_next(f);
  }
  bool find_next(kez::FoundFile& f) override {
    if (next_match_ >= matches_.size()) return false;
    f = found(matches_[next_match_++]);
    return true;
  }
  dos::Result<uint16_t> open(const char* p, bool write) override {
    int fd = ::open(path(p).c_str(), (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW);
    if (fd < 0) return dos::Error::file_not_found;
    return add(fd, p);
  }
  dos::Result<uint16_t> create_new(const char* p) override {
    int fd = ::open(path(p).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd < 0) return dos::Error::access_denied;
    return add(fd, p);
  }
  dos::Result<uint16_t> read(uint16_t h, uint8_t* buffer, uint16_t count) override {
    ssize_t n = ::read(fds_.at(h), buffer, count);
    if (n < 0) return dos::Error::read_fault;
    return uint16_t(n);
  }
  kez::WriteOutcome write(uint16_t h, std::span<const uint8_t> bytes) override {
    if (h == kez::standard_output_handle) {
      for (uint8_t b : bytes) {
        if (b == 26 && stdout_stops_at_ctrl_z) return kez::WriteOutcome::stopped_at_ctrl_z;
        output_data.push_back(char(b));
      }
      return kez::WriteOutcome::ok;
    }
    if (size_t(::write(fds_.at(h), bytes.data(), bytes.size())) != bytes.size())
      return kez::WriteOutcome::failed;
    return kez::WriteOutcome::ok;
  }
  dos::Status seek(uint16_t h, uint32_t offset) override {
    if (::lseek(fds_.at(h), off_t(offset), SEEK_SET) < 0) return dos::Error::seek_error;
    return {};
  }
  dos::Status truncate(uint16_t h) override {
    off_t at = ::lseek(fds_.at(h), 0, SEEK_CUR);
    if (::ftruncate(fds_.at(h), at) != 0) return dos::Error::access_denied;
    return {};
  }
  dos::Status set_stamp(uint16_t h, kez::Stamp s) override {
    stamps[key_of(names_.at(h))] = s;
    return {};
  }
  dos::Status close(uint16_t h) override {
    auto it = fds_.find(h);
    if (it == fds_.end()) return dos::Error::invalid_handle;
    ::close(it->second);
    fds_.erase(it);
    return {};
  }
  dos::Status remove(const char* p) override {
    std::error_code ec;
    if (!fs::remove(path(p), ec)) return dos::Error::file_not_found;
    return {};
  }
  dos::Status rename(const char* from, const char* to) override {
    std::error_code ec;
    if (fs::exists(path(to))) return dos::Error::access_denied;
    fs::rename(path(from), path(to), ec);
    if (ec) return dos::Error::access_denied;
    auto s = stamps.find(key_of(from));
    if (s != stamps.end()) stamps[key_of(to)] = s->second;
    return {};
  }
  std::optional<uint32_t> free_bytes(const char*) override { return free_space; }

  size_t open_handles() const { return fds_.size(); }

 private:
  static bool matches(const std::string& pattern, const std::string& name) {
    if (pattern.empty()) return name.empty();
    if (pattern[0] == '*') return true;
    if (name.empty()) return false;
    if (pattern[0] != '?' && pattern[0] != name[0]) return false;
    return matches(pattern.substr(1), name.substr(1));
  }
  kez::FoundFile found(const fs::path& p) {
    kez::FoundFile f;
    std::string n = p.filename().string();
    std::snprintf(f.name, sizeof f.name, "%s", n.c_str());
    struct stat st;
    ::lstat(p.c_str(), &st);
    if (S_ISDIR(st.st_mode)) f.attributes |= kez::file_attr::directory;
    f.size = S_ISREG(st.st_mode) ? uint32_t(st.st_size) : 0;
    std::string rel = fs::relative(p, root_).string();
    auto s = stamps.find(key_of(rel));
    if (s != stamps.end()) f.stamp = s->second;
    return f;
  }
  uint16_t add(int fd, const char* p) {
    uint16_t h = next_handle_++;
    fds_[h] = fd;
    names_[h] = p;
    return h;
  }

  fs::path root_;
  std::map<uint16_t, int> fds_;
  std::map<uint16_t, std::string> names_;
  uint16_t next_handle_ = 5;
  std::vector<fs::path> matches_;
  size_t next_match_ = 0;
};

}  // namespace kez_test
