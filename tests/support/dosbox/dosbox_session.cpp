#include "dosbox_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace dosbox {
namespace {

namespace fs = std::filesystem;

// Sound and video off, the fastest core: the tests need only DOS and a 386.
constexpr std::string_view config_text =
    "[sdl]\nfullscreen=false\noutput=surface\n"
    "[cpu]\ncore=normal\ncputype=auto\ncycles=max\n"
    "[mixer]\nnosound=true\n"
    "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
    "[sblaster]\nsbtype=none\n"
    "[gus]\ngus=false\n"
    "[midi]\nmpu401=none\nmididevice=none\n"
    "[dos]\nxms=true\nems=false\numb=false\n"
    "[dosbox]\nmemsize=16\n";

std::string dos_name(const fs::path& path) {
  std::string name = path.filename().string();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return name;
}

void remove_case_files(const fs::path& folder, const std::string& name) {
  for (const char* ext : {".OUT", ".ERR", ".RC"}) fs::remove(folder / (name + ext));
}

int wait_with_limit(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0) throw std::runtime_error("dosbox: waitpid failed");
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      throw std::runtime_error("dosbox: no end within the time limit");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Session::Session(fs::path folder) : folder_(std::move(folder)) {
  install(DOSBOX_CAPTURE_COM);
}

void Session::install(const fs::path& program) {
  fs::copy_file(program, folder_ / dos_name(program), fs::copy_options::overwrite_existing);
}

size_t Session::add(std::string_view program, std::string_view tail, std::string_view input) {
  const size_t index = outcomes_.size();
  const std::string name = "T" + std::to_string(index);
  write_file(folder_ / (name + ".CMD"), std::string(program) + "\n" + std::string(tail));
  fs::remove(folder_ / (name + ".IN"));
  if (!input.empty()) write_file(folder_ / (name + ".IN"), input);
  remove_case_files(folder_, name);
  batch_.push_back("CAP " + name);
  pending_.push_back(name);
  outcomes_.emplace_back();
  return index;
}

void Session::add_batch_line(std::string_view line) {
  batch_.emplace_back(line);
}

void Session::run(std::chrono::seconds limit) {
  std::string batch = "@ECHO OFF\r\n";
  for (const auto& line : batch_) batch += line + "\r\n";
  batch += "EXIT\r\n";
  write_file(folder_ / "RUN.BAT", batch);
  write_file(folder_ / "DOSBOX.CNF", config_text);
  batch_.clear();

  const std::string mount = "mount c \"" + folder_.string() + "\"";
  const std::string conf = (folder_ / "DOSBOX.CNF").string();
  std::vector<std::string> args = {"dosbox", "-noconsole", "-conf", conf, "-c",
                                   mount,    "-c",         "c:",    "-c", "RUN.BAT"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // DOSBox keeps its own settings under HOME; give it the test folder, not the user's.
  std::vector<std::string> env_strings = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                          "HOME=" + folder_.string()};
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (!v.starts_with("SDL_VIDEODRIVER=") && !v.starts_with("SDL_AUDIODRIVER=") &&
        !v.starts_with("HOME=") && !v.starts_with("DISPLAY="))
      env_strings.emplace_back(v);
  }
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (folder_ / "dosbox.log").string();
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "dosbox", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("dosbox: cannot start (is it installed?)");
  wait_with_limit(pid, limit);

  for (const auto& name : pending_) {
    Outcome& o = outcomes_.at(std::stoul(name.substr(1)));
    o.out = read_file(folder_ / (name + ".OUT"));
    o.err = read_file(folder_ / (name + ".ERR"));
    const std::string rc = read_file(folder_ / (name + ".RC"));
    if (rc.empty()) {
      o.error = "the case did not run (no " + name + ".RC)";
    } else if (rc[0] == 'X') {
      o.error = "the program could not be started, DOS error " + rc.substr(1);
    } else {
      o.exit_code = std::stoi(rc);
    }
  }
  pending_.clear();
}

}  // namespace dosbox
