// The command interpreter: start-up, resident entries, the command loop and batch files.
#include "dos/shell/shell.h"

#include "dos/api/console.h"
#include "dos/api/files.h"
#include "dos/api/memory.h"
#include "dos/api/structures.h"
#include "dos/api/system.h"
#include "dos/shell/environment.h"
#include "dos/shell/interpreter.h"

namespace shell {

namespace {

// The environment block in far memory, for EnvironmentEditor: read through a window of the
// block copied near, since a look-up reads every byte before the name it wants.
struct FarBytes {
  static constexpr uint16_t window_size = 128;
  uint16_t segment;
  uint16_t length;
  mutable uint16_t window_start = 0xFFFF;
  mutable uint8_t window[window_size];

  uint8_t get(uint16_t i) const {
    if (window_start == 0xFFFF || i < window_start || i - window_start >= window_size) {
      window_start = uint16_t(i - i % window_size);
      uint16_t n =
          length - window_start < window_size ? uint16_t(length - window_start) : window_size;
      dos::copy_from_far(window, dos::FarPtr{window_start, segment}, n);
    }
    return window[i - window_start];
  }
  void set(uint16_t i, uint8_t v) const {
    dos::poke8(dos::FarPtr{i, segment}, v);
    if (window_start != 0xFFFF && i >= window_start && i - window_start < window_size)
      window[i - window_start] = v;
  }
  uint16_t size() const { return length; }
};

EnvironmentEditor<FarBytes> environment_at(uint16_t segment) {
  dos::Mcb mcb(uint16_t(segment - 1));
  uint32_t bytes = uint32_t(mcb.paragraphs()) * 16;
  if (!mcb.valid() || bytes > 0xFFF0) bytes = 0xFFF0;
  return EnvironmentEditor<FarBytes>(FarBytes{segment, uint16_t(bytes), 0xFFFF, {}});
}

bool has_extension(std::string_view word) {
  size_t mark = find_last_path_mark(word);
  return find_char(word, '.', mark == std::string_view::npos ? 0 : mark + 1) !=
         std::string_view::npos;
}

bool has_directory(std::string_view word) {
  return find_last_path_mark(word) != std::string_view::npos;
}

std::string_view extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

constexpr std::string_view search_extensions[] = {"COM", "EXE", "BAT"};

}  // namespace

// ---------------------------------------------------------------- start-up

uint8_t Shell::main(const dos::Startup& start) {
  psp_ = start.psp;
  dos::Psp psp(psp_);
  // Keep our 64 KiB segment (the stack is at its top) and give the rest back for programs
  // and batch blocks.
  dos::resize(psp_, 0x1000);
  // The first interpreter of the machine names itself as its parent; /P makes any one
  // permanent the same way, as DOS does.
  std::string_view tail;
  char tail_text[128];
  uint8_t n = psp.tail_length();
  if (n > 127) n = 127;
  for (uint8_t i = 0; i < n; ++i) tail_text[i] = char(psp.tail_char(i));
  tail = std::string_view(tail_text, n);

  char sw = dos::switch_char();
  std::string_view command_line;
  bool permanent = false;
  uint16_t environment_size = 0;  // no /E:n
  for (std::string_view rest = tail;;) {
    rest = skip_delimiters(rest);
    if (rest.size() >= 2 && (rest[0] == sw || rest[0] == '/')) {
      char opt = to_upper(rest[1]);
      if (opt == 'C') {
        single_command_ = true;
        command_line = rest.substr(2);
        break;
      }
      if (opt == 'P') permanent = true;
      if (opt == 'E' && rest.size() > 3 && rest[2] == ':') {
        auto n = parse_number(split_word(rest.substr(3)).word);
        if (n) environment_size = *n;
      }
      rest = split_word(rest.substr(1)).rest;  // other switches (/E:n ...) are taken as given
      continue;
    }
    if (rest.empty()) break;
    rest = split_word(rest).rest;  // the path of COMSPEC, as DOS passes it
  }
  permanent_ = permanent;
  if (permanent) psp.set_parent(psp_);
  primary_ = psp.parent() == psp_;
  take_environment(environment_size);

  build_resident_area();
  install_vectors();
  dos::set_dta(dos::far_of(dta_));

  if (single_command_) {
    line_.assign(command_line);
    if (line_.overflow) line_.length = line_capacity;  // DOS's line buffer ends there
    run_line(line_.view(), false);
    run_batch_until(0);
  } else {
    interactive_loop();
  }
  // Batch blocks still held (EXIT inside a batch file) are ours to release.
  while (batch_segment() != 0) end_batch();
  restore_vectors();
  return errorlevel();
}

// DOS gives a program an environment copy with no room to spare; the interpreter's SET needs
// room, so it moves its variables into a block of its own, as DOS's interpreter does: /E:n
// bytes (160 to 32768, rounded up to paragraphs, never less than the variables it has), or
// without /E 256 bytes and always room for 128 more than it has.
void Shell::take_environment(uint16_t size) {
  dos::Psp psp(psp_);
  uint16_t old = psp.environment();
  if (old == 0) return;
  auto env = environment_at(old);
  uint16_t end = env.end_of_variables();
  uint16_t used = uint16_t(end + env.tail_length(end));
  if (size == 0) {
    size = 256;
    if (size < used + 128u) size = uint16_t(used + 128);
  }
  if (size < 160) size = 160;
  if (size > 0x8000) size = 0x8000;
  if (size < used) size = used;
  auto block = dos::alloc(uint16_t((size + 15) / 16));
  if (!block) return;
  dos::far_fill(dos::FarPtr{0, *block}, 0, uint16_t((size + 15) / 16 * 16));
  dos::far_copy(dos::FarPtr{0, *block}, dos::FarPtr{0, old}, used);
  psp.set_environment(*block);
  dos::free(old);
}

void Shell::build_resident_area() {
  dos::FarPtr area = dos::far_of(area_);
  uint32_t area_linear = area.linear();
  if (primary_) {
    // The PSP itself is the resident segment.
    resident_seg_ = psp_;
    code_index_ = 0;
  } else {
    // A paragraph of our own memory that names itself at 16h, as a self-parented PSP does:
    // programs find the interpreter that runs their batch file through that mark, also when
    // this interpreter is a child of another one.
    resident_seg_ = uint16_t(area_linear >> 4);
    code_index_ = 0x100;
    area_[0x16] = uint8_t(resident_seg_);
    area_[0x17] = uint8_t(resident_seg_ >> 8);
  }
  code_linear_ = area_linear + code_index_;
  // DOS calls that programs inspect are made with SS = our PSP (own_stack_).
  ResidentSegments segs{psp_, resident_seg_, psp_};
  dos::FarPtr trap = dos::make_entry(int2e_slot_, &Shell::on_int2e, this);
  map_ = build_resident(std::span<uint8_t>(at(0), resident_capacity), code_linear_, segs,
                        resident_case(dos::version().ax), trap);
  *at(map_.batch_state) = batch_state_echo;

  dos::FarPtr back = dos::make_return_point(return_slot_);
  call_stub_[0] = 0xCD;
  call_stub_[1] = 0x21;
  call_stub_[2] = 0xEA;
  call_stub_[3] = uint8_t(back.off);
  call_stub_[4] = uint8_t(back.off >> 8);
  call_stub_[5] = uint8_t(back.seg);
  call_stub_[6] = uint8_t(back.seg >> 8);
}

// An entry expressed in the resident segment, so its vector names that segment.
static dos::FarPtr in_segment(dos::FarPtr p, uint16_t seg) {
  return dos::FarPtr{uint16_t(p.linear() - (uint32_t(seg) << 4)), seg};
}

void Shell::install_vectors() {
  saved_int22_ = dos::get_vector(0x22);
  saved_int23_ = dos::get_vector(0x23);
  saved_int24_ = dos::get_vector(0x24);
  dos::Regs r{};
  dos::FarPtr e22 = in_segment(dos::make_entry(int22_slot_, &Shell::on_int22, this), resident_seg_);
  dos::FarPtr e23 = in_segment(dos::make_entry(int23_slot_, &Shell::on_int23, this), resident_seg_);
  dos::FarPtr e24 = in_segment(dos::make_entry(int24_slot_, &Shell::on_int24, this), resident_seg_);
  // 2522h and 2523h with DS = our resident segment (a launcher tells us apart by that DS).
  r.ax = 0x2522;
  r.ds = e22.seg;
  r.dx = e22.off;
  dos_call(r);
  r.ax = 0x2523;
  r.ds = e23.seg;
  r.dx = e23.off;
  dos_call(r);
  r.ax = 0x2524;
  r.ds = e24.seg;
  r.dx = e24.off;
  dos_call(r);
  if (primary_) {
    saved_int2e_ = dos::get_vector(0x2E);
    dos::set_vector(0x2E, resident_far(map_.int2e_entry));
  }
}

void Shell::restore_vectors() {
  if (primary_) dos::set_vector(0x2E, saved_int2e_);
  dos::set_vector(0x22, saved_int22_);
  dos::set_vector(0x23, saved_int23_);
  dos::set_vector(0x24, saved_int24_);
}

dos::Regs Shell::dos_call(dos::Regs r) {
  // Through the stub in our memory: the INT frame then names our segment as the caller's
  // code, and SS:SP is our own stack in the PSP segment.
  r.ss = psp_;
  r.sp = uint16_t(dos::far_of(own_stack_).off + sizeof own_stack_);
  return dos::run_until(dos::far_of(call_stub_), r, return_slot_);
}

// ---------------------------------------------------------------- entries

dos::Next Shell::on_int22(void*, dos::Regs&) {
  // Control never arrives here in this machine: termination returns to the exec call.
  return dos::Next::ret();
}

dos::Next Shell::on_int23(void* self, dos::Regs& r) {
  Shell& s = *static_cast<Shell*>(self);
  // A running batch file is offered to end at its next line, also when the break ended a
  // program it ran.
  s.break_seen_ = true;
  if (dos::current_psp() != s.psp_) {
    dos::exit(0);  // Ctrl-Break ends the program that is running
  }
  // At the prompt the typed line is dropped and a new prompt starts it again.
  if (s.reading_prompt_line_ && s.echo()) {
    s.newline();
    s.show_prompt();
  }
  r.set_carry(false);
  return dos::Next::ret();
}

dos::Next Shell::on_int24(void* self, dos::Regs& r) {
  Shell& s = *static_cast<Shell*>(self);
  bool ours = dos::current_psp() == s.psp_;
  if (ours && s.command_aborted_) {
    // The rest of an abandoned command fails without asking again.
    r.al = 3;
    return dos::Next::ret();
  }
  uint8_t code = uint8_t(r.di);
  std::string_view what = code < sizeof critical_error_texts / sizeof critical_error_texts[0]
                              ? critical_error_texts[code]
                              : critical_error_texts[12];
  s.print("\r\n", 2);
  s.print(what, 2);
  bool writing = (r.ah & 0x01) != 0;
  if ((r.ah & 0x80) == 0) {
    s.print(writing ? " writing drive " : " reading drive ", 2);
    char d[2] = {char('A' + r.al), 0};
    s.print(std::string_view(d, 1), 2);
  } else {
    s.print(writing ? " writing device" : " reading device", 2);
  }
  for (;;) {
    s.print("\r\n", 2);
    s.print(Msg::abort_retry_fail);
    uint8_t key = uint8_t(to_upper(char(dos::read_key_raw())));
    if (key == 'A' || key == 'R' || key == 'F') {
      char k[1] = {char(key)};
      s.print(std::string_view(k, 1), 2);
      s.print("\r\n", 2);
      if (key == 'R') r.al = 1;
      if (key == 'F') r.al = 3;
      if (key == 'A') {
        // Abort of a program ends it. Abort of one of our own commands abandons that command:
        // DOS is told to fail the call (ending the interpreter is not what Abort means), and
        // the command goes no further: its other calls fail at once and it prints nothing
        // more. The next line runs as usual.
        r.al = ours ? 3 : 2;
        if (ours) s.command_aborted_ = true;
      }
      return dos::Next::ret();
    }
  }
}

dos::Next Shell::on_int2e(void* self, dos::Regs& r) {
  Shell& s = *static_cast<Shell*>(self);
  // The entry has popped the caller's frame into the three frame words.
  uint16_t ip = s.get16(s.map_.int2e_frame);
  uint16_t cs = s.get16(uint16_t(s.map_.int2e_frame + 2));
  uint16_t flags = s.get16(uint16_t(s.map_.int2e_frame + 4));
  uint16_t caller_ss = r.ss, caller_sp = r.sp;
  uint16_t stack = s.get16(s.map_.int2e_stack);
  if (stack != 0) {
    // The line runs on our own stack, so the DOS calls it makes carry our segment in SS.
    r.ss = s.resident_seg_;
    r.sp = stack;
  }

  // DS:SI: count byte, text, CR.
  uint8_t count = dos::peek8(dos::FarPtr{r.si, r.ds});
  Line line;
  for (uint8_t i = 0; i < count && i < line_capacity; ++i) {
    char c = char(dos::peek8(dos::FarPtr{uint16_t(r.si + 1 + i), r.ds}));
    if (c == '\r') break;
    line.append(c);
  }
  uint16_t caller_psp = dos::current_psp();
  dos::FarPtr caller_dta = dos::get_dta();
  dos::set_current_psp(s.psp_);  // what the line allocates and starts is the interpreter's
  dos::set_dta(dos::far_of(s.dta_));

  uint16_t outer_batch = s.batch_segment();
  ++s.int2e_depth_;
  bool leave = (*s.at(s.map_.int2e_flags) & int2e_flag_leave_batch) != 0;
  // Run to its end, a batch file the line starts nests like CALL: the one that was running
  // goes on afterwards.
  s.nest_next_batch_ = !leave;
  s.line_.assign(line.view());
  s.run_line(s.line_.view(), false);
  s.nest_next_batch_ = false;
  if (!leave) {
    // Run a batch file the line started to its end; the batch file that was running (if
    // any) then goes on where it was.
    s.run_batch_until(outer_batch);
  }
  --s.int2e_depth_;
  dos::set_dta(caller_dta);
  dos::set_current_psp(caller_psp);

  r.ip = ip;
  r.cs = cs;
  r.flags = flags;
  r.ss = caller_ss;
  r.sp = caller_sp;
  return dos::Next::jump(dos::FarPtr{ip, cs});
}

// ---------------------------------------------------------------- command loop

void Shell::set_echo(bool on) {
  uint8_t& state = *at(map_.batch_state);
  state = uint8_t(on ? (state | batch_state_echo) : (state & ~batch_state_echo));
}

uint16_t Shell::environment() const {
  return dos::Psp(psp_).environment();
}

void Shell::interactive_loop() {
  while (!exit_requested_) {
    if (batch_segment() != 0) {
      run_batch_until(0);
      continue;
    }
    if (echo()) {
      newline();
      show_prompt();
    }
    auto info = dos::get_device_info(dos::stdin_handle);
    if (info && (*info & dos::device_info::is_device) == 0) {
      // Commands from a file (COMMAND < FILE, a pipe): the end of the file ends the
      // interpreter instead of an endless row of empty lines.
      if (!read_line_from_file()) break;
      print(line_.view());
      newline();
    } else {
      input_[0] = 128;
      input_[1] = 0;
      reading_prompt_line_ = true;
      dos::read_line(input_);
      reading_prompt_line_ = false;
      uint8_t n = input_[1];
      print("\n");                            // the line input has shown the CR
      if (n > 0 && input_[2] == 0x1A) break;  // end of the keys (Ctrl-Z)
      line_.assign(std::string_view(reinterpret_cast<const char*>(input_ + 2), n));
    }
    run_line(line_.view(), false);
    break_seen_ = false;
  }
}

bool Shell::read_line_from_file() {
  line_.clear();
  bool any = false;
  for (;;) {
    auto got = dos::read(dos::stdin_handle, chunk_, 1);
    if (!got || *got == 0 || chunk_[0] == 0x1A) return any;
    any = true;
    char c = char(chunk_[0]);
    if (c == '\n') return true;
    if (c != '\r') line_.append(c);
  }
}

void Shell::show_prompt() {
  Line prompt;
  if (!env_lookup("PROMPT", prompt)) prompt.assign("$P$G");
  expand_prompt(prompt.view());
}

void Shell::run_batch_until(uint16_t stop_segment) {
  while (!exit_requested_ && batch_segment() != 0 && batch_segment() != stop_segment) {
    // DOS looks for Ctrl-C (and a host's Ctrl-C, the Break key) before each line, so a batch
    // file that loops without reading keys can still be stopped: the console status call runs
    // INT 23h for a waiting break, whose handler marks it.
    dos::key_waiting();
    if (check_break()) continue;
    Line& raw = line_;
    if (!read_batch_line(raw)) {
      end_batch();
      continue;
    }
    run_line(raw.view(), true);
  }
}

bool Shell::check_break() {
  if (!break_seen_) return false;
  break_seen_ = false;
  if (batch_segment() == 0) return false;
  print(Msg::terminate_batch);
  for (;;) {
    char k = to_upper(char(dos::read_key_raw()));
    if (k == 'Y' || k == 'N') {
      char t[1] = {k};
      print(std::string_view(t, 1));
      newline();
      if (k == 'N') return false;
      while (batch_segment() != 0) end_batch();
      return true;
    }
  }
}

uint32_t Shell::get_batch_position() {
  return dos::peek32(dos::FarPtr{batch_position_offset, batch_segment()});
}

void Shell::set_batch_position(uint32_t pos) {
  dos::poke32(dos::FarPtr{batch_position_offset, batch_segment()}, pos);
}

// Opens the batch file by name, moves to the batch position, reads the line in reads of 32
// bytes and closes the file again, so the position (which other programs may change) decides
// every line. False at the end of the file.
bool Shell::read_batch_line(Line& out) {
  out.clear();
  if (!open_batch_file()) return false;
  auto h = dos::Result<uint16_t>(batch_handle_);
  uint32_t pos = get_batch_position();
  dos::seek(*h, int32_t(pos), dos::SeekOrigin::start);
  uint32_t consumed = 0;
  bool first = true, ended = false, end_of_line = false;
  while (!end_of_line) {
    auto got = dos::read(*h, chunk_, sizeof chunk_);
    uint16_t n = got ? *got : 0;
    if (first && (n == 0 || chunk_[0] == 0x1A)) {
      ended = true;
      break;
    }
    first = false;
    if (n == 0) break;
    for (uint16_t i = 0; i < n; ++i) {
      char c = char(chunk_[i]);
      if (c == 0x1A) {  // the rest of the file does not count
        end_of_line = true;
        break;
      }
      ++consumed;
      if (c == '\n') {
        end_of_line = true;
        break;
      }
      if (c != '\r') out.append(c);
    }
  }
  dos::close(*h);
  if (ended) return false;
  set_batch_position(pos + consumed);
  return true;
}

// GOTO: one pass over the batch file from its start, in reads of 32 bytes; the line after the
// label becomes the batch position.
bool Shell::find_label(std::string_view label) {
  if (!open_batch_file()) return false;
  dos::seek(batch_handle_, 0, dos::SeekOrigin::start);
  uint32_t pos = 0;
  Line line;
  bool found = false, at_line_start = true, ended = false;
  while (!found && !ended) {
    auto got = dos::read(batch_handle_, chunk_, sizeof chunk_);
    uint16_t n = got ? *got : 0;
    if (n == 0) break;
    for (uint16_t i = 0; i < n && !found; ++i) {
      char c = char(chunk_[i]);
      if (c == 0x1A && at_line_start) {
        ended = true;
        break;
      }
      at_line_start = false;
      ++pos;
      if (c == '\n') {
        auto l = line_label(line.view());
        if (l && labels_equal(*l, label)) found = true;
        line.clear();
        at_line_start = true;
      } else if (c != '\r') {
        line.append(c);
      }
    }
  }
  if (!found && !ended && line.length) {  // a last line without its line end
    auto l = line_label(line.view());
    found = l && labels_equal(*l, label);
  }
  dos::close(batch_handle_);
  if (found) set_batch_position(pos);
  return found;
}

bool Shell::open_batch_file() {
  uint16_t seg = batch_segment();
  dos::copy_from_far(name_, dos::FarPtr{batch_block::name, seg}, batch_block::name_capacity);
  name_[batch_block::name_capacity - 1] = 0;
  auto h = dos::open(name_, dos::open_mode::read);
  if (!h) {
    print(Msg::batch_missing);
    return false;
  }
  batch_handle_ = *h;
  dos::get_device_info(batch_handle_);
  return true;
}

void Shell::run_line(std::string_view raw, bool from_batch) {
  command_aborted_ = false;
  echo_before_command_ = echo();
  std::string_view line = raw;
  if (from_batch) {
    load_batch_args();
    expand_batch_line(
        raw, batch_args_, [this](std::string_view name, Line& out) { env_lookup(name, out); },
        expanded_);
    line = expanded_.view();
  }
  std::string_view s = skip_delimiters(line);
  bool quiet = false;
  if (!s.empty() && s[0] == '@') {
    quiet = true;
    s = s.substr(1);
  }
  if (from_batch) {
    std::string_view t = skip_delimiters(s);
    if (!t.empty() && t[0] == ':') return;  // a label
    if (echo() && !quiet && !t.empty()) {
      newline();
      show_prompt();
      print(s);
      newline();
    }
  }
  if (skip_delimiters(s).empty()) return;
  run_pipeline(s);
  command_aborted_ = false;
}

void Shell::run_pipeline(std::string_view line) {
  Split stage = split_pipe(line);
  if (stage.rest.empty() && find_char(line, '|') == std::string_view::npos) {
    run_simple(line);
    return;
  }
  // Stages run one after the other through temporary files.
  int which = 0;
  bool have_input = false;
  Line text;
  for (;;) {
    Split here = split_pipe(line);
    bool last = find_char(line, '|') == std::string_view::npos;
    text.clear();
    text.append(here.word);
    if (have_input) {
      text.append("<");
      text.append(std::string_view(temp_name_[which ^ 1]));
    }
    if (!last) {
      if (!create_pipe_file(temp_name_[which])) {
        print(Msg::file_creation_error);
        break;
      }
      text.append(">");
      text.append(std::string_view(temp_name_[which]));
    }
    Line copy;
    copy.assign(text.view());
    run_simple(copy.view());
    if (have_input) dos::remove(temp_name_[which ^ 1]);
    if (last) break;
    have_input = true;
    which ^= 1;
    line = here.rest;
  }
}

// A pipe's file goes into the directory TEMP names, else TMP, else the current directory: the
// first of them where it can be made (a TEMP on a full or read-only disk is passed over).
bool Shell::create_pipe_file(char* name) {
  constexpr std::string_view places[] = {"TEMP", "TMP"};
  for (std::string_view variable : places) {
    Line dir;
    if (!env_lookup(variable, dir) || dir.length == 0) continue;
    if (!ends_with_separator(dir.view()) && dir.view().back() != ':') dir.append('\\');
    if (dir.overflow) continue;
    to_name(dir.view(), name);
    if (auto h = dos::create_temp(name)) {
      dos::close(*h);
      return true;
    }
  }
  name[0] = 0;
  auto h = dos::create_temp(name);
  if (!h) return false;
  dos::close(*h);
  return true;
}

void Shell::run_simple(std::string_view command) {
  Redirection redirection;
  Line stripped;
  if (!take_redirections(command, stripped, redirection)) {
    print(Msg::syntax_error);
    return;
  }
  int saved_in = -1, saved_out = -1;
  if (!redirection.input.empty()) {
    auto h = dos::open(to_name(redirection.input), dos::open_mode::read);
    if (!h) {
      print(Msg::file_not_found);
      return;
    }
    auto d = dos::duplicate(dos::stdin_handle);
    saved_in = d ? *d : -1;
    dos::force_duplicate(*h, dos::stdin_handle);
    dos::close(*h);
  }
  if (!redirection.output.empty()) {
    const char* name = to_name(redirection.output);
    dos::Result<uint16_t> h = dos::Error::file_not_found;
    if (redirection.append) {
      h = dos::open(name, dos::open_mode::write);
      if (h) dos::seek(*h, 0, dos::SeekOrigin::end);
    }
    if (!h) h = dos::create(name);
    if (!h) {
      print(Msg::file_creation_error);
    } else {
      auto d = dos::duplicate(dos::stdout_handle);
      saved_out = d ? *d : -1;
      dos::force_duplicate(*h, dos::stdout_handle);
      dos::close(*h);
    }
  }
  command_.assign(stripped.view());
  run_command(command_.view());
  if (saved_out >= 0) {
    dos::force_duplicate(uint16_t(saved_out), dos::stdout_handle);
    dos::close(uint16_t(saved_out));
  }
  if (saved_in >= 0) {
    dos::force_duplicate(uint16_t(saved_in), dos::stdin_handle);
    dos::close(uint16_t(saved_in));
  }
}

void Shell::run_command(std::string_view command) {
  Split c = split_command(command, dos::switch_char());
  if (c.word.empty()) {
    if (!skip_delimiters(command).empty()) print(Msg::bad_command);
    return;
  }
  // A drive letter alone selects that drive.
  if (c.word.size() == 2 && c.word[1] == ':') {
    uint8_t drive = uint8_t(to_upper(c.word[0]) - 'A');
    dos::set_drive(drive);
    if (dos::get_drive() != drive) print(Msg::invalid_drive);
    return;
  }
  if (run_builtin(c.word, c.rest)) return;
  run_external(c.word, c.rest, false);
}

// ---------------------------------------------------------------- external commands

bool Shell::search_in(std::string_view dir, std::string_view word, bool has_ext, bool& is_batch) {
  for (std::string_view ext : search_extensions) {
    Line pattern;
    pattern.append(dir);
    if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') pattern.append('\\');
    pattern.append(word);
    if (has_ext) {
      if (!iequal(extension_of(word), "COM") && !iequal(extension_of(word), "EXE") &&
          !iequal(extension_of(word), "BAT"))
        return false;
    } else {
      pattern.append('.');
      pattern.append(ext);
    }
    // Find first with mask 13h, DS = our PSP segment, from our own code.
    dos::Regs r{};
    r.ah = 0x4E;
    r.cx = 0x13;
    const char* p = to_name(pattern.view());
    dos::FarPtr fp = dos::far_of(p);
    r.ds = fp.seg;
    r.dx = fp.off;
    r = dos_call(r);
    if (!r.carry()) {
      dos::FindRecord found(dos::far_of(dta_));
      if ((found.attribute() & dos::attr::directory) == 0) {
        uint16_t k = 0;
        for (; k < dir.size() && k < 60; ++k) path_[k] = dir[k];
        if (k > 0 && path_[k - 1] != '\\' && path_[k - 1] != ':') path_[k++] = '\\';
        for (uint8_t i = 0; i < 13; ++i) {
          char ch = char(found.name_char(i));
          path_[k++] = ch;
          if (ch == 0) break;
        }
        path_[k] = 0;
        is_batch = iequal(extension_of(std::string_view(path_)), "BAT");
        return true;
      }
    }
    if (has_ext) return false;
  }
  return false;
}

bool Shell::search_command(std::string_view word, bool& is_batch) {
  bool ext = has_extension(word);
  if (has_directory(word)) {
    size_t cut = find_last_path_mark(word);
    return search_in(word.substr(0, cut + 1), word.substr(cut + 1), ext, is_batch);
  }
  if (search_in({}, word, ext, is_batch)) return true;
  Line path;
  if (!env_lookup("PATH", path)) return false;
  Line dirs;
  dirs.assign(path.view());
  std::string_view rest = dirs.view();
  while (!rest.empty()) {
    size_t semi = rest.find(';');
    std::string_view dir = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    if (!dir.empty() && search_in(dir, word, ext, is_batch)) return true;
  }
  return false;
}

void Shell::run_external(std::string_view word, std::string_view rest, bool call) {
  bool is_batch = false;
  if (!search_command(word, is_batch)) {
    print(Msg::bad_command);
    return;
  }
  if (is_batch) {
    Line invocation;
    invocation.append(word);
    invocation.append(rest);
    start_batch(invocation.view(), call);
    return;
  }
  // Command tail: the rest of the line as typed, count byte, text, CR.
  uint8_t n = 0;
  for (char c : rest) {
    if (n == 126) break;
    tail_[1 + n++] = uint8_t(c);
  }
  tail_[0] = n;
  tail_[1 + n] = '\r';
  std::string_view args = skip_delimiters(rest);
  // FCBs from the first two arguments.
  for (int k = 0; k < 2; ++k) {
    Split w = split_word(args);
    uint16_t i = 0;
    for (; i < w.word.size() && i < 120; ++i) name2_[i] = w.word[i];
    name2_[i] = 0;
    dos::parse_fcb_name(dos::far_of(name2_), dos::far_of(k == 0 ? fcb1_ : fcb2_), 1);
    args = w.rest;
  }
  dos::Status s = dos::exec(dos::far_of(path_), dos::far_of(tail_), environment(), exec_block_,
                            dos::far_of(fcb1_), dos::far_of(fcb2_));
  if (!s) {
    print(s.error() == dos::Error::insufficient_memory ? Msg::insufficient_memory
                                                       : Msg::bad_command);
    return;
  }
  // 4Dh, then the return-code word, from the resident code.
  dos::Regs r{};
  r.ah = 0x4D;
  r = dos_call(r);
  set16(map_.return_code, r.ax);
}

// ---------------------------------------------------------------- batch files

void Shell::start_batch(std::string_view invocation, bool call) {
  bool echo_to_restore = echo_before_command_;
  bool nest = call || nest_next_batch_;
  nest_next_batch_ = false;
  if (!nest && batch_segment() != 0) {
    // A batch file started from a batch file without CALL takes its place, and the echo
    // state to restore at the end is the one from before the first of them.
    uint16_t old = batch_segment();
    echo_to_restore = dos::peek8(dos::FarPtr{batch_block::saved_echo, old}) != 0;
    bool echo_now = echo();
    end_batch();
    set_echo(echo_now);
  }
  auto block = dos::alloc(batch_block::paragraphs);
  if (!block) {
    print(Msg::insufficient_memory);
    return;
  }
  uint16_t seg = *block;
  // Owned by the segment the critical-error vector names, where programs look for it.
  dos::Mcb(uint16_t(seg - 1)).set_owner(dos::get_vector(0x24).seg);
  dos::far_fill(dos::FarPtr{0, seg}, 0, batch_block::paragraphs * 16);
  dos::poke16(dos::FarPtr{batch_block::previous, seg}, batch_segment());
  dos::poke8(dos::FarPtr{batch_block::saved_echo, seg}, echo_to_restore ? 1 : 0);
  if (dos::canonical_name(path_, name2_)) {
    dos::copy_to_far(dos::FarPtr{batch_block::name, seg}, name2_, batch_block::name_capacity - 1);
  } else {
    dos::copy_to_far(dos::FarPtr{batch_block::name, seg}, path_, batch_block::name_capacity - 1);
  }
  dos::poke8(dos::FarPtr{batch_block::name + batch_block::name_capacity - 1, seg}, 0);
  uint16_t n = uint16_t(invocation.size() < batch_block::arguments_capacity - 1
                            ? invocation.size()
                            : batch_block::arguments_capacity - 1);
  for (uint16_t i = 0; i < n; ++i)
    dos::poke8(dos::FarPtr{uint16_t(batch_block::arguments + i), seg}, uint8_t(invocation[i]));
  set16(map_.batch_segment, seg);
  if (int2e_depth_ && get16(map_.int2e_batch) == 0) set16(map_.int2e_batch, seg);
  batch_args_segment_ = 0;
}

void Shell::end_batch() {
  uint16_t seg = batch_segment();
  if (seg == 0) return;
  uint16_t previous = dos::peek16(dos::FarPtr{batch_block::previous, seg});
  bool echo_was = dos::peek8(dos::FarPtr{batch_block::saved_echo, seg}) != 0;
  set16(map_.batch_segment, previous);
  if (get16(map_.int2e_batch) == seg) set16(map_.int2e_batch, 0);
  dos::free(seg);
  if (previous == 0) set_echo(echo_was);
  batch_args_segment_ = 0;
}

void Shell::load_batch_args() {
  uint16_t seg = batch_segment();
  if (seg == 0) return;
  if (seg != batch_args_segment_) {
    batch_args_text_.clear();
    for (uint16_t i = 0; i < batch_block::arguments_capacity; ++i) {
      char c = char(dos::peek8(dos::FarPtr{uint16_t(batch_block::arguments + i), seg}));
      if (c == 0) break;
      batch_args_text_.append(c);
    }
    split_arguments(batch_args_text_.view(), batch_args_);
    batch_args_segment_ = seg;
  }
  batch_args_.shift = dos::peek16(dos::FarPtr{batch_block::shift, seg});
}

// ---------------------------------------------------------------- helpers

void Shell::print(std::string_view s, uint16_t handle) {
  if (command_aborted_) return;
  while (!s.empty()) {
    size_t n = s.size() < sizeof out_ ? s.size() : sizeof out_;
    for (size_t i = 0; i < n; ++i) out_[i] = s[i];
    dos::write_text(handle, std::string_view(out_, n));
    s.remove_prefix(n);
  }
}

void Shell::print_decimal(uint32_t v, int width, char pad) {
  Line t;
  append_decimal(t, v);
  for (int i = t.length; i < width; ++i) print(std::string_view(&pad, 1));
  print(t.view());
}

const char* Shell::to_name(std::string_view s, char* buffer) {
  char* b = buffer ? buffer : name_;
  size_t n = s.size() < 127 ? s.size() : 127;
  for (size_t i = 0; i < n; ++i) b[i] = s[i];
  b[n] = 0;
  return b;
}

bool Shell::env_lookup(std::string_view name, Line& out) {
  uint16_t seg = environment();
  if (seg == 0) return false;
  auto env = environment_at(seg);
  uint16_t at = env.find(name);
  if (at == env.npos) return false;
  for (uint8_t c; (c = env.bytes().get(at)) != 0 && at < env.bytes().size(); ++at)
    out.append(char(c));
  return true;
}

bool Shell::env_set(std::string_view name, std::string_view value) {
  uint16_t seg = environment();
  if (seg == 0) return false;
  auto env = environment_at(seg);
  if (env.set(name, value)) return true;
  print(Msg::out_of_environment);
  return false;
}

void Shell::env_list() {
  uint16_t seg = environment();
  if (seg == 0) return;
  auto env = environment_at(seg);
  Line entry;
  for (uint16_t at = 0; at < env.bytes().size() && env.bytes().get(at) != 0;) {
    TextBuffer<256> s;
    uint16_t next = env.next_string(at);
    for (uint16_t i = at; i + 1 < next; ++i) s.append(char(env.bytes().get(i)));
    print(s.view());
    newline();
    at = next;
  }
}

uint8_t Shell::read_key_answer() {
  return uint8_t(to_upper(char(dos::read_key())));
}

}  // namespace shell

// The program's name in its program file is COMMAND.
using COMMAND = shell::Shell;
DOS_PROGRAM(COMMAND, command_com_program)
