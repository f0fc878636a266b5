// Runs real-mode programs in DOSBox (headless) and collects what they printed on handles 1 and 2
// and their exit codes. Cases are batched: one DOSBox start runs every case added before run().
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dosbox {

struct Outcome {
  int exit_code = -1;  // -1: the case did not run (see error)
  std::string out;     // bytes written to handle 1
  std::string err;     // bytes written to handle 2
  std::string error;   // why the case gave no exit code, empty when it ran
};

class Session {
 public:
  // folder becomes drive C:; it must exist. CAP.COM is copied into it.
  explicit Session(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }

  // Copies a program file into the folder under its DOS name (upper case).
  void install(const std::filesystem::path& program);

  // Adds a case: program (a DOS path on C:, e.g. "TKT.COM") with the command tail exactly as
  // given (it usually begins with a blank); input, when not empty, is its standard input.
  // Returns the case's index.
  size_t add(std::string_view program, std::string_view tail, std::string_view input = {});
  // The same with the arguments joined behind one blank, as a shell passes them.
  size_t add_args(std::string_view program, std::string_view args) {
    return add(program, args.empty() ? std::string() : " " + std::string(args));
  }
  // A line for the batch file between cases (SET NAME=VALUE, DEL FILE, ...).
  void add_batch_line(std::string_view line);

  // Starts DOSBox once for all pending cases; throws std::runtime_error when DOSBox cannot be
  // started or does not finish within limit.
  void run(std::chrono::seconds limit = std::chrono::seconds(120));

  const Outcome& outcome(size_t index) const { return outcomes_.at(index); }

 private:
  std::filesystem::path folder_;
  std::vector<std::string> batch_;
  std::vector<std::string> pending_;  // case names of cases not yet run
  std::vector<Outcome> outcomes_;
};

// Reads a whole file; empty when it does not exist.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace dosbox
