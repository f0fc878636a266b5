// The two interceptions (command search, load and execute), the program-table lookup and the
// six keywords with the GOSUB stack and the label search.
#include "dos/api/files.h"
#include "selfbatch/launcher/launcher.h"
#include "selfbatch/launcher/messages.h"

namespace selfbatch {

using namespace layout;

namespace {

constexpr uint16_t tail_size = 128;

uint8_t upper(uint8_t c) {
  return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c;
}

bool is_blank(uint8_t c) {
  return c == ' ' || c == '\t' || c == ',';
}

bool is_separator(uint8_t c) {
  return is_blank(c) || c == '\r';
}

}  // namespace

// ---------------------------------------------------------------- lookup

Launcher::Entry Launcher::lookup(dos::FarPtr name) {
  const uint16_t end = uint16_t(program_table + program_table_size);
  uint8_t keyword_number = 0;
  uint16_t at = program_table;
  while (at < end) {
    uint8_t first = dos::peek8(dos::FarPtr{at, psp_});
    if (first == 0) break;  // the end byte
    Entry e;
    e.name_at = at;
    bool same = true;
    uint16_t i = 0;
    for (;; ++i, ++at) {
      if (at >= end) return Entry{};
      uint8_t c = dos::peek8(dos::FarPtr{at, psp_});
      if (c == entry_keyword || c == entry_program) break;
      if (same) same = upper(dos::peek8(name + i)) == c;
    }
    e.name_length = uint8_t(i);
    same = same && dos::peek8(name + i) == '.';
    uint8_t kind = dos::peek8(dos::FarPtr{at++, psp_});
    if (kind == entry_program) {
      if (at + 4 > end) return Entry{};
      e.action = run_program;
      e.image_offset = dos::peek32(dos::FarPtr{at, psp_});
      at = uint16_t(at + 4);
      if (same) {
        e.found = true;
        return e;
      }
    } else {
      e.action = keyword_number < run_program ? keyword_number : uint8_t(run_program - 1);
      ++keyword_number;
      if (same && (flags_ & flag::keywords)) {
        e.found = true;
        return e;
      }
    }
  }
  return Entry{};
}

// ---------------------------------------------------------------- the interceptions

dos::Next Launcher::answer_command_search(dos::Regs& r) {
  if (hook_ != HookState::line_read) return pass(r);
  search_function_ = r.ah == 0x71 ? 0x714E : 0x4E;
  search_record_ = dos::FarPtr{r.di, r.es};
  found_ = lookup(dos::FarPtr{r.dx, r.ds});
  if (!found_.found) return pass(r);
  hook_ = HookState::command_found;
  pending_return_code_ = interpreter_return_code();
  dos::FarPtr field = found_name_field(search_function_, search_record_);
  uint16_t k = 0;
  for (; k < found_.name_length; ++k)
    dos::poke8(field + k, dos::peek8(dos::FarPtr{uint16_t(found_.name_at + k), psp_}));
  const char extension[] = ".COM";
  for (uint16_t i = 0; i < 4; ++i) dos::poke8(field + uint16_t(k + i), uint8_t(extension[i]));
  dos::poke8(field + uint16_t(k + 4), 0);
  return answer(r, 0, false);
}

dos::Next Launcher::take_over_exec(dos::Regs& r) {
  if (hook_ != HookState::command_found) return pass(r);
  dos::FarPtr name{r.dx, r.ds};
  Entry e = lookup(name + base_name_at(name, longest_name));
  if (!e.found) return pass(r);
  dos::FarPtr tail{dos::peek16(dos::FarPtr{uint16_t(r.bx + 2), r.es}),
                   dos::peek16(dos::FarPtr{uint16_t(r.bx + 4), r.es})};
  dos::copy_from_far(tail_, tail, tail_size);
  hook_ = HookState::idle;
  uint16_t at = 1;
  while (at < tail_size && is_blank(tail_[at])) ++at;
  if (e.action == run_program) return run_embedded(r, e.image_offset);
  run_keyword(e.action, at);
  return answer(r, 0, false);
}

// ---------------------------------------------------------------- the keywords

void Launcher::run_keyword(uint8_t action, uint16_t at) {
  switch (action) {
    case ongoto:
      if (select_label_by_return_code(at)) do_jmp(at);
      break;
    case ongosub:
      if (select_label_by_return_code(at)) do_gosub(at);
      break;
    case gosub:
      do_gosub(at);
      break;
    case ret:
      if (gosub_depth_ == 0) {
        keyword_error(message::return_without_gosub);
        break;
      }
      --gosub_depth_;
      set_batch_position(gosub_stack_[gosub_depth_]);
      break;
    case exit:
      do_exit();
      break;
    case jmp:
      do_jmp(at);
      break;
    default:
      break;
  }
}

bool Launcher::select_label_by_return_code(uint16_t& at) {
  auto char_at = [this](uint16_t i) { return i < tail_size ? tail_[i] : uint8_t('\r'); };
  uint16_t n = interpreter_return_code();
  for (uint16_t k = 0; k < n && char_at(at) != '\r'; ++k) {
    while (is_blank(char_at(at))) ++at;
    while (!is_separator(char_at(at))) ++at;
  }
  while (is_blank(char_at(at))) ++at;
  return char_at(at) != '\r';
}

void Launcher::do_gosub(uint16_t at) {
  uint32_t position = batch_position();
  if (gosub_depth_ == gosub_capacity) {
    keyword_error(message::out_of_stack);
    return;
  }
  gosub_stack_[gosub_depth_++] = position;
  do_jmp(at);
}

void Launcher::do_jmp(uint16_t at) {
  uint32_t position = 0;
  if (find_label_at(tail_ + at, uint16_t(tail_size - at), position) ||
      find_label_at(default_label_, sizeof default_label_, position)) {
    set_batch_position(position);
    return;
  }
  keyword_error(message::undefined_label);
}

void Launcher::do_exit() {
  set_batch_position(script_length_);
}

void Launcher::keyword_error(const char* message) {
  uint16_t n = 0;
  text_[n++] = '\r';
  text_[n++] = '\n';
  for (uint16_t i = 0; message[i] && n + 2u < sizeof text_; ++i) text_[n++] = message[i];
  text_[n++] = '\r';
  text_[n++] = '\n';
  dos::write(dos::stderr_handle, text_, n);
  do_exit();
}

// ---------------------------------------------------------------- the label search

bool Launcher::find_label_at(const uint8_t* label, uint16_t label_capacity, uint32_t& position) {
  for (uint32_t line = 0; line < script_length_;) {
    uint32_t p = line;
    while (p < script_length_ && is_blank(script_byte(p))) ++p;
    if (p < script_length_ && script_byte(p) == ':' &&
        labels_match(label_capacity && label[0] == ':' ? p : p + 1, label, label_capacity)) {
      position = line;
      return true;
    }
    while (p < script_length_ && script_byte(p) != '\n') ++p;
    line = p + 1;
  }
  return false;
}

bool Launcher::labels_match(uint32_t script_at, const uint8_t* label, uint16_t label_capacity) {
  for (uint16_t i = 0;; ++i, ++script_at) {
    // The end of the script ends its last line as a CR would.
    uint8_t a = script_at < script_length_ ? upper(script_byte(script_at)) : uint8_t('\r');
    uint8_t b = i < label_capacity ? upper(label[i]) : uint8_t('\r');
    if (a == b) {
      if (is_separator(a)) return true;
      continue;
    }
    return is_separator(a) && is_separator(b);
  }
}

}  // namespace selfbatch
