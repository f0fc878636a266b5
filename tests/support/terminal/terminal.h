// A terminal for tests: a tmux server of the test's own runs one command in a small window; the
// test types keys into it and reads the screen back.
#pragma once
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "files/test_files.h"

namespace test_terminal {

inline std::string output_of(const std::string& command) {
  return test_files::run_captured(command).output;
}

inline bool have_tmux() {
  return std::system("command -v tmux > /dev/null 2>&1") == 0;
}

class Terminal {
 public:
  // command runs in folder (empty: the test's own), in a window of width x height.
  explicit Terminal(const std::string& command, int width = 120, int height = 5,
                    const std::string& folder = {})
      : tmux_("tmux -L test-" + std::to_string(::getpid()) + "-" + std::to_string(++count()) +
              " ") {
    std::string start = tmux_ + "new-session -d -x " + std::to_string(width) + " -y " +
                        std::to_string(height) +
                        (folder.empty() ? std::string() : " -c '" + folder + "'") +
                        " 'env LANG=C.UTF-8 " + command + "; sleep 10'";
    started_ = std::system(start.c_str()) == 0;
  }
  ~Terminal() { (void)std::system((tmux_ + "kill-server 2> /dev/null").c_str()); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool started() const { return started_; }
  void type(const std::string& keys) { (void)std::system((tmux_ + "send-keys " + keys).c_str()); }
  std::string screen() { return output_of(tmux_ + "capture-pane -p"); }
  // The screen with its colours, as terminal escapes.
  std::string coloured_screen() { return output_of(tmux_ + "capture-pane -e -p"); }
  // The screen once it shows text (or after four seconds).
  std::string screen_with(const std::string& text) {
    std::string shown;
    for (int i = 0; i < 200 && shown.find(text) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      shown = screen();
    }
    return shown;
  }

 private:
  static int& count() {
    static int n = 0;
    return n;
  }
  std::string tmux_;
  bool started_ = false;
};

}  // namespace test_terminal
