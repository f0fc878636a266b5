// HELP and ?: the help file, whole or by sections. The file is read in chunks through a small
// buffer, so its size (below 32 KB) costs no memory; a line is looked at through a buffer of
// help_line_capacity bytes, the rest of a longer line only passes through.
#include "dos/api/files.h"
#include "dos/api/structures.h"
#include "qx/commands.h"
#include "qx/text.h"

namespace qx {
namespace {

constexpr uint32_t help_size_limit = 32768;
constexpr uint8_t ctrl_z = 0x1A;
constexpr std::string_view default_help_file = "QX.HLP";

bool is_line_blank(uint8_t c) {
  return c == ' ' || c == '\t' || c == cr;
}

// The help file as a stream of bytes, the final Ctrl-Z left out.
class HelpReader {
 public:
  HelpReader(Qx& qx, uint16_t handle, uint16_t size) : qx_(qx), handle_(handle), left_(size) {}

  int next() {
    if (at_ == count_) {
      if (left_ == 0) return -1;
      const uint16_t want = left_ < help_chunk_capacity ? left_ : help_chunk_capacity;
      auto got = dos::read(handle_, qx_.help.chunk.data(), want);
      if (!got || *got == 0) return -1;
      count_ = *got;
      left_ = uint16_t(left_ - count_);
      at_ = 0;
    }
    return qx_.help.chunk[at_++];
  }

 private:
  Qx& qx_;
  uint16_t handle_;
  uint16_t left_;
  uint16_t count_ = 0;
  uint16_t at_ = 0;
};

// The -l name up to a blank, or the program's own path from its environment's trailer with
// "HLP" in place of its last three characters, or QX.HLP.
void choose_file(Qx& qx, char* name) {
  uint16_t n = 0;
  if (const uint8_t* p = qx.settings.help_file) {
    while (*p != ' ' && *p != '\t' && *p != ',' && *p != cr && n + 1 < help_name_capacity)
      name[n++] = char(*p++);
    name[n] = 0;
    return;
  }
  const uint16_t env = dos::Psp(qx.psp()).environment();
  if (env != 0) {
    const dos::Environment e(env);
    const uint16_t path = e.program_path_offset(0x8000);
    if (path != 0) {
      while (n + 1 < help_name_capacity && e.byte(uint16_t(path + n)) != 0) {
        name[n] = char(e.byte(uint16_t(path + n)));
        ++n;
      }
      if (n >= 3) {
        name[n - 3] = 'H';
        name[n - 2] = 'L';
        name[n - 1] = 'P';
        name[n] = 0;
        return;
      }
    }
  }
  for (n = 0; n < default_help_file.size(); ++n) name[n] = default_help_file[n];
  name[n] = 0;
}

// The keyword: up to a blank, "/" or CR; a quoted one keeps its quotes. Upper case.
uint16_t read_keyword(Qx& qx, char* keyword) {
  const uint8_t* p = qx.at();
  uint16_t n = 0;
  auto keep = [&](uint8_t c) {
    if (n + 1 < token_capacity) keyword[n++] = char(to_upper(c));
  };
  if (*p == '"') {
    const uint8_t* close = p + 1;
    while (*close != cr && *close != '"') ++close;
    if (*close == '"') {
      while (p <= close) keep(*p++);
      keyword[n] = 0;
      return n;
    }
  }
  while (*p != ' ' && *p != '\t' && *p != '/' && *p != cr) keep(*p++);
  keyword[n] = 0;
  return n;
}

class SectionPrinter {
 public:
  SectionPrinter(Qx& qx, HelpReader& reader, const char* keyword, uint16_t keyword_length)
      : qx_(qx), reader_(reader), keyword_(keyword), keyword_length_(keyword_length) {}

  void run() {
    int c;
    do c = reader_.next();
    while (c >= 0 && c != '\n');
    bool printing = false;
    while (read_line()) {
      if (printing) {
        if (blank_) {
          printing = false;
          continue;
        }
        print_line();
      } else if (selected()) {
        qx_.direct('\n');
        print_line();
        printing = true;
      } else {
        skip_rest();
      }
    }
  }

 private:
  // Reads the next line into the line buffer (up to its LF, or as far as the buffer goes).
  bool read_line() {
    length_ = 0;
    more_ = false;
    blank_ = true;
    int c = reader_.next();
    if (c < 0) return false;
    for (;;) {
      qx_.help.line[length_++] = uint8_t(c);
      if (!is_line_blank(uint8_t(c)) && c != '\n') blank_ = false;
      if (c == '\n') return true;
      if (length_ == help_line_capacity) {
        more_ = true;
        blank_ = false;
        return true;
      }
      c = reader_.next();
      if (c < 0) return true;
    }
  }

  void print_line() {
    for (uint16_t i = 0; i < length_; ++i) qx_.direct(qx_.help.line[i]);
    for (int c; more_ && (c = reader_.next()) >= 0;) {
      qx_.direct(uint8_t(c));
      if (c == '\n') more_ = false;
    }
  }

  void skip_rest() {
    for (int c; more_ && (c = reader_.next()) >= 0;) {
      if (c == '\n') more_ = false;
    }
  }

  // A section start ("*", ":" or "!" first, after blanks) whose key begins with the keyword,
  // or, with -u, one whose key does not.
  bool selected() {
    uint16_t i = 0;
    while (i < length_ && is_line_blank(qx_.help.line[i])) ++i;
    if (i == length_) return false;
    const uint8_t marker = qx_.help.line[i];
    if (marker != '*' && marker != ':' && marker != '!') return false;
    ++i;
    while (i < length_ && (qx_.help.line[i] == ' ' || qx_.help.line[i] == '\t')) ++i;
    bool match = true;
    for (uint16_t k = 0; k < keyword_length_; ++k) {
      if (i + k >= length_ || qx_.help.line[i + k] != uint8_t(keyword_[k])) {
        match = false;
        break;
      }
    }
    return match != qx_.settings.inverted_help;
  }

  Qx& qx_;
  HelpReader& reader_;
  const char* keyword_;
  uint16_t keyword_length_;
  uint16_t length_ = 0;
  bool more_ = false;
  bool blank_ = true;
};

}  // namespace

uint16_t help(Qx& qx, const Call& call) {
  char* name = qx.help.name.data();
  choose_file(qx, name);
  auto file = dos::open(name, dos::open_mode::read);
  if (!file) qx.fail(Message::help_not_found);
  const uint16_t handle = *file;
  auto size = dos::seek(handle, 0, dos::SeekOrigin::end);
  if (size && *size >= help_size_limit) {
    dos::close(handle);
    qx.fail(Message::help_too_large);
  }
  uint16_t length = size ? uint16_t(*size) : 0;
  if (length > 0 && dos::seek(handle, int32_t(length) - 1, dos::SeekOrigin::start)) {
    auto got = dos::read(handle, qx.help.chunk.data(), 1);
    if (got && *got == 1 && qx.help.chunk[0] == ctrl_z) --length;
  }
  dos::seek(handle, 0, dos::SeekOrigin::start);

  HelpReader reader(qx, handle, length);
  if (call.no_arguments) {
    for (int c; (c = reader.next()) >= 0;) qx.direct(uint8_t(c));
  } else {
    char* keyword = qx.token(0);
    const uint16_t n = read_keyword(qx, keyword);
    SectionPrinter(qx, reader, keyword, n).run();
  }
  dos::close(handle);
  return 0;
}

}  // namespace qx
