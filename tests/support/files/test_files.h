// Host files and processes for tests: a temporary folder, whole files, a shell command's exit
// code and output.
#pragma once
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace test_files {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The exit code of a command run by the shell; -1 when it did not exit on its own.
inline int run_shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a shell command wrote on its standard output, and its exit code (-1 when it did not
// exit on its own or could not be started).
struct Captured {
  int code = -1;
  std::string output;
};

inline Captured run_captured(const std::string& command) {
  Captured c;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return c;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) c.output.append(buffer, n);
  int status = ::pclose(p);
  c.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return c;
}

// A fresh folder under the system's temporary one, removed with everything in it. The prefix
// tells whose a folder left behind by a crashed test is.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& relative, const std::string& content) const {
    std::filesystem::create_directories((path_ / relative).parent_path());
    write_file(path_ / relative, content);
  }
  std::string read(const std::string& relative) const { return read_file(path_ / relative); }
  bool exists(const std::string& relative) const {
    return std::filesystem::exists(path_ / relative);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace test_files
