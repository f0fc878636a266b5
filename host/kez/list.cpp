#include "list.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string_view>

#include "kez/format/restore_pipeline.h"
#include "kez/frontend/restore_naming.h"

namespace kez_host {
namespace {

std::string_view format_name(uint16_t code) {
  switch (code) {
    case 0x0808:
      return "8bit";
    case 0x0F10:
      return "shift-jis";
    case 0x0D10:
      return "7bit";
    case 0x0E10:
      return "non-kana";
    default:
      return "unknown";
  }
}

std::string dos_date(uint16_t date, uint16_t time) {
  if (date == 0) return "-";
  char text[20];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", 1980 + (date >> 9), (date >> 5) & 15,
                date & 31, time >> 11, (time >> 5) & 63);
  return text;
}

class FdInput final : public kez::format::RestoreInput {
 public:
  explicit FdInput(int fd) : fd_(fd) {}
  ReadResult read(uint8_t* destination, uint16_t max) override {
    ssize_t n = ::read(fd_, destination, max);
    if (n < 0) return {0, true};
    return {uint16_t(n), false};
  }
  bool seek(uint32_t offset) override { return ::lseek(fd_, off_t(offset), SEEK_SET) >= 0; }

 private:
  int fd_;
};

// Follows each kez file through its blocks and says what a restore would make of it.
class ListSink final : public kez::format::RestoreSink {
 public:
  explicit ListSink(std::ostream& out) : out_(out) {}
  int found = 0;
  int damaged = 0;

  void header_found(const kez::format::KezFileInfo& info) override {
    info_ = info;
    lost_lines_ = 0;
  }
  void header_unacceptable(const kez::format::KezFileInfo& info) override {
    info_ = info;
    show("unusable header");
  }
  kez::format::BeginAnswer begin(const kez::format::KezFileInfo& info) override {
    info_ = info;
    return kez::format::BeginAnswer::go_on;
  }
  void block_ended(uint8_t repaired_lines) override { lost_lines_ += repaired_lines; }
  kez::format::SinkAnswer end() override {
    show(lost_lines_ == 0 ? std::string("complete")
                          : "repairable, " + std::to_string(lost_lines_) + " line(s) to rebuild");
    return kez::format::SinkAnswer::go_on;
  }
  kez::format::SinkAnswer failure(kez::format::RestoreFailure what,
                                  std::span<const kez::format::ErrorLine>) override {
    show(what == kez::format::RestoreFailure::too_many_errors
             ? "damaged beyond repair (3 or more lines of a block lost)"
             : "damaged beyond repair (checksum error)");
    return kez::format::SinkAnswer::go_on;
  }

 private:
  void show(const std::string& state) {
    ++found;
    if (state.starts_with("damaged") || state.starts_with("unusable")) ++damaged;
    std::array<char, 12> name{};
    size_t n = kez::display_header_name(info_.fields.name, name.data());
    std::string volume =
        info_.volume == 0 ? "-"
                          : std::to_string(info_.volume) + " of " + std::to_string(info_.volumes);
    char line[160];
    std::snprintf(line, sizeof line, "%-12.*s %10u  %-16s  %-9s  %-9s  ", int(n), name.data(),
                  unsigned(info_.fields.file_size),
                  dos_date(info_.fields.date, info_.fields.time).c_str(),
                  std::string(format_name(info_.fields.format_code)).c_str(), volume.c_str());
    out_ << line << state << "\n";
  }

  std::ostream& out_;
  kez::format::KezFileInfo info_{};
  uint32_t lost_lines_ = 0;
};

}  // namespace

int list_kez_files(const std::vector<std::string>& inputs, std::ostream& out, std::ostream& err) {
  ListSink sink(out);
  std::vector<uint8_t> window(1 << 16);
  bool unreadable = false;
  out << "name               size  date              format     volume     state\n";
  for (const std::string& path : inputs) {
    int fd = path == "-" ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      err << "kez: " << path << ": cannot be read\n";
      unreadable = true;
      continue;
    }
    FdInput input(fd);
    // Mail quotes and re-wraps text: the reader that does not rely on line breaks, as a restore
    // on the host uses it.
    kez::format::RestorePipeline pipeline(input, sink, window, true);
    kez::format::RestoreEnd end = pipeline.run();
    if (fd != 0) ::close(fd);
    if (end == kez::format::RestoreEnd::read_error) {
      err << "kez: " << path << ": read error\n";
      unreadable = true;
    }
  }
  if (unreadable) return 255;
  if (sink.found == 0) err << "kez: no kez file found\n";
  return sink.found == 0 || sink.damaged > 0 ? 2 : 0;
}

}  // namespace kez_host
