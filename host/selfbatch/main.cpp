// selfbatch: makes a selfbatch image from a batch script, and runs one in the virtual machine.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io_options.h"
#include "selfbatch/image/image_builder.h"
#include "system_programs.h"

namespace {

namespace fs = std::filesystem;

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr int exit_cannot_run = 127;
constexpr const char* version_text = "selfbatch 1.0\n";

std::string usage() {
  return std::string(
             "usage: selfbatch build SCRIPT -o OUT.EXE [--flags HEX] [--mode exec|int2e] "
             "[--plain]\n"
             "       selfbatch run [OPTIONS] IMAGE [ARGS...]\n"
             "\n"
             "build makes OUT with the 64-byte executable header, or a plain .COM file when OUT\n"
             "ends in .COM. The image carries the script and the embedded programs QX and TKT.\n"
             "  -o OUT                the image to write\n"
             "  --flags HEX           the option flags (default 91h: keywords, Ctrl-C ignored,\n"
             "                        embedded programs)\n"
             "  --mode exec|int2e     start COMSPEC with /C (exec, the default), or hand the\n"
             "                        script to the running interpreter through INT 2Eh\n"
             "  --plain               store the script unscrambled\n"
             "\n"
             "run runs IMAGE in the virtual machine from the primary command interpreter, as\n"
             "vdos -c \"IMAGE ARGS\" does. OPTIONS are those of vdos:\n") +
         vdos::io_usage;
}

int fail(const std::string& text, int code = exit_failure) {
  std::fprintf(stderr, "selfbatch: %s\n", text.c_str());
  return code;
}

bool read_whole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

bool parse_hex_byte(std::string text, uint8_t& out) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text = text.substr(2);
  if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) text.pop_back();
  if (text.empty() || text.size() > 2) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  out = uint8_t(std::stoul(text, nullptr, 16));
  return true;
}

bool ends_with_com(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".COM";
}

// The embedded programs as the system drive holds them, in the order of the program table.
std::vector<selfbatch::image::EmbeddedProgram> embedded_programs() {
  vm::Machine machine;
  vdos::install_system_programs(machine);
  std::vector<selfbatch::image::EmbeddedProgram> programs;
  for (const char* name : {"QX", "TKT"}) {
    if (const std::vector<uint8_t>* file = machine.system_file(std::string(name) + ".COM"))
      programs.push_back({name, *file});
  }
  return programs;
}

// Writes the image beside OUT first and renames it, so that a failed write leaves no part.
int write_image(const std::string& out, const std::vector<uint8_t>& bytes) {
  fs::path target(out);
  fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string temp = (folder / (".selfbatch-XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail("cannot write " + out + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  int saved = errno;
  bool closed = ::close(fd) == 0;
  if (done != bytes.size() || !closed) {
    ::unlink(temp.c_str());
    return fail("cannot write " + out + ": " + std::strerror(done != bytes.size() ? saved : errno));
  }
  ::chmod(temp.c_str(), 0644);
  if (::rename(temp.c_str(), out.c_str()) != 0) {
    saved = errno;
    ::unlink(temp.c_str());
    return fail("cannot write " + out + ": " + std::strerror(saved));
  }
  return 0;
}

int build(int argc, char** argv) {
  std::string script_path, out;
  selfbatch::image::BuildOptions options;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "-o") {
      if (!value(out)) return fail("-o needs a file name\n" + usage(), exit_usage);
    } else if (arg == "--flags") {
      if (!value(v) || !parse_hex_byte(v, options.flags))
        return fail("--flags wants a hexadecimal byte such as 91\n" + usage(), exit_usage);
    } else if (arg == "--mode") {
      if (!value(v) || (v != "exec" && v != "int2e"))
        return fail("--mode wants exec or int2e\n" + usage(), exit_usage);
      options.mode = v == "exec" ? 0 : 1;
    } else if (arg == "--plain") {
      options.scramble = false;
    } else if (!arg.empty() && arg[0] == '-') {
      return fail("unknown option " + arg + "\n" + usage(), exit_usage);
    } else if (script_path.empty()) {
      script_path = arg;
    } else {
      return fail("more than one script: " + arg + "\n" + usage(), exit_usage);
    }
  }
  if (script_path.empty() || out.empty())
    return fail("build needs SCRIPT and -o OUT\n" + usage(), exit_usage);
  std::string script;
  if (!read_whole(script_path, script))
    return fail("cannot read " + script_path + ": " + std::strerror(errno));
  options.exe_header = !ends_with_com(out);
  selfbatch::image::BuildResult image =
      selfbatch::image::build_image(script, embedded_programs(), options);
  if (!image.ok()) return fail(script_path + ": " + image.error);
  return write_image(out, image.bytes);
}

bool is_dos_name(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
    return false;
  for (char c : base + ext) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("_-$~!#%&@^'(){}", c))
      return false;
  }
  return true;
}

int run(int argc, char** argv) {
  vm::Settings settings;
  vdos::IoOptions io;
  std::string error;
  int i = 2;
  while (i < argc && argv[i][0] == '-' && argv[i][1] == '-') {
    if (!vdos::parse_io_option(argc, argv, i, settings, io, error))
      return fail(std::string("unknown option ") + argv[i] + "\n" + usage(), exit_usage);
    if (!error.empty()) return fail(error, exit_usage);
  }
  if (!vdos::check_io_options(settings, io, error)) return fail(error, exit_usage);
  if (i >= argc) return fail("run needs an image\n" + usage(), exit_usage);
  std::string image = argv[i++];
  std::error_code ec;
  fs::path path = fs::absolute(image, ec);
  if (ec || !fs::is_regular_file(path)) return fail("cannot find " + image, exit_cannot_run);
  std::string name = path.filename().string();
  if (!is_dos_name(name))
    return fail(image + " has no DOS name (8 characters, a dot and 3)", exit_usage);
  // The current folder is C:, as for vdos; an image elsewhere is reached on a drive of its own.
  std::string dos_name = name;
  if (!fs::equivalent(path.parent_path(), fs::current_path(), ec)) {
    char letter = 'D';
    for (; letter < 'Z'; ++letter) {
      bool used = false;
      for (const auto& d : io.drives) used = used || d.letter == letter;
      if (!used) break;
    }
    vdos::DriveOption drive{letter, {}};
    drive.mount.folder = path.parent_path();
    io.drives.push_back(drive);
    dos_name = std::string(1, letter) + ":" + name;
  }
  std::string tail = vdos::primary_shell_switches(io) + " /C " + dos_name;
  for (; i < argc; ++i) tail += std::string(" ") + argv[i];
  if (tail.size() > 126)
    return fail("the command line is longer than DOS allows (126 characters)", exit_usage);
  vm::Machine machine(settings);
  vdos::install_system_programs(machine);
  if (!vdos::apply_io_options(machine, io, error)) return fail(error, exit_usage);
  vm::RunResult result = machine.run_primary("Z:\\COMMAND.COM", tail);
  if (result.error != dos::Error::none) return fail("cannot run COMMAND.COM", exit_cannot_run);
  return result.code;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "--help" || command == "-h") {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }
  if (command == "--version") {
    std::fputs(version_text, stdout);
    return 0;
  }
  if (command == "build") return build(argc, argv);
  if (command == "run") return run(argc, argv);
  return fail(
      command.empty() ? "no command\n" + usage() : "unknown command " + command + "\n" + usage(),
      exit_usage);
}
