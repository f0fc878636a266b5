// libFuzzer target over the restore front end: any bytes as the input of the restore pipeline,
// with the restore dialogue (naming, the question, output choice, compare mode, partial files,
// delete or keep) over real files in a temporary folder, which persists between runs so that
// later inputs meet the files earlier ones made. It checks what the front end promises:
// every file it opened is closed, nothing but plain files appear, and only inside the folder.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_platform.h"
#include "kez/format/restore_pipeline.h"
#include "kez/frontend/restore_dialogue.h"

namespace {

namespace fs = std::filesystem;

class BytesInput final : public kez::format::RestoreInput {
 public:
  BytesInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  ReadResult read(uint8_t* destination, uint16_t max) override {
    size_t n = size_ - at_ < max ? size_ - at_ : max;
    std::copy_n(data_ + at_, n, destination);
    at_ += n;
    return {uint16_t(n), false};
  }
  bool seek(uint32_t offset) override {
    if (offset > size_) return false;
    at_ = offset;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void check(bool ok) {
  if (!ok) std::abort();
}

// A private parent holds the drive folder, so that anything written beside it shows.
struct Folders {
  fs::path parent, drive;
  Folders() {
    std::string pattern = (fs::temp_directory_path() / "kez-dialogue-fuzz-XXXXXX").string();
    parent = ::mkdtemp(pattern.data());
    drive = parent / "drive";
    fs::create_directories(drive);
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(parent, ec);
  }
};

Folders& folders() {
  static Folders f;
  return f;
}

void check_folders(const Folders& f, size_t& files) {
  files = 0;
  for (const auto& e : fs::directory_iterator(f.parent)) check(e.path() == f.drive);
  for (const auto& e : fs::directory_iterator(f.drive)) {
    check(e.is_regular_file() && !e.is_symlink());
    ++files;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0], keys = data[1];
  Folders& f = folders();
  kez_test::HostPlatform platform(f.drive);
  platform.free_space = (mode & 0x80) ? 3000 : 0xFFFFFFFF;
  for (int i = 0; i < 4; ++i) platform.keys.push_back("ynraq!xY"[(keys >> (2 * i)) & 7]);
  platform.shell_works = (keys & 0x80) != 0;
  platform.stdout_stops_at_ctrl_z = (keys & 0x40) != 0;

  kez::SwitchSettings settings;
  settings.mode = (mode & 2) ? kez::RunMode::restore_question : kez::RunMode::restore_new;
  settings.slots[uint8_t(kez::Slot::ms_dos)].selected = true;
  settings.slots[uint8_t(kez::Slot::all)].selected = (mode & 0x40) != 0;
  kez::RestoreOptions options;
  options.question = (mode & 2) != 0;
  options.keep_on_error = (mode & 4) != 0;
  options.ignore_time_stamp = (mode & 8) != 0;
  options.to_stdout = (mode & 0x10) != 0;
  options.lower_case_names = (mode & 0x20) != 0;
  options.shell_available = (keys & 0x80) != 0;

  BytesInput input(data + 2, size - 2);
  kez::RestoreDialogue dialogue(platform, settings, options);
  dialogue.set_input_name("MAIL.TXT");
  std::vector<uint8_t> window(8192);
  kez::format::RestorePipeline pipeline(input, dialogue, window, (mode & 1) != 0);
  (void)pipeline.run();
  check(platform.open_handles() == 0 || !platform.fatals.empty());
  size_t files = 0;
  check_folders(f, files);
  // The folder grows only as far as a few runs' files: beyond that it starts again empty.
  if (files > 64) {
    for (const auto& e : fs::directory_iterator(f.drive)) fs::remove(e.path());
  }
  return 0;
}
