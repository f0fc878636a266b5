#include "kez/frontend/driver.h"

#include <algorithm>

#include "dos/api/files.h"
#include "dos/api/memory.h"
#include "dos/api/structures.h"
#include "dos/api/system.h"
#include "kez/frontend/naming.h"
#include "kez/frontend/text.h"

DOS_PROGRAM(kez::Kez, kez_program)

namespace kez {
namespace {

constexpr uint16_t data_area_bytes = 48768;
constexpr uint16_t buffer_paragraphs = (177792u - data_area_bytes) / 16;  // two of 64,512
constexpr uint16_t max_buffer_bytes = 64512;
constexpr uint16_t program_paragraphs = 0x1000;  // code, instance and stack share 64 KiB
constexpr uint16_t environment_limit = 32768;

// Mode banner texts, by run mode.
constexpr std::string_view mode_texts[] = {
    "",
    "restore <new> (",
    "restore <question> (",
    "store <7bit format> (",
    "store <8bit format> (",
    "store <8bit format (old header format)> (",
    "store <shift JIS format> (",
    "store <shift JIS format (old header format)> (",
    "store <shift JIS format (non-kana)> (",
    "store <old format> (",
};

format::StoreMode store_mode(RunMode m) {
  switch (m) {
    case RunMode::store_8bit:
      return format::StoreMode::eight_bit;
    case RunMode::store_8bit_old_header:
      return format::StoreMode::eight_bit_old_header;
    case RunMode::store_sjis:
      return format::StoreMode::shift_jis;
    case RunMode::store_sjis_old_header:
      return format::StoreMode::shift_jis_old_header;
    case RunMode::store_nonkana:
      return format::StoreMode::non_kana;
    case RunMode::store_old:
      return format::StoreMode::old;
    default:
      return format::StoreMode::seven_bit;
  }
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_console_device(uint16_t info, uint16_t which) {
  return (info & dos::device_info::is_device) != 0 && (info & which) != 0;
}

// Bytes the prefix announcement shows as a backslash and two hexadecimal digits.
bool shown_in_hex(uint8_t c) {
  return c < 0x21 || c == '\\' || (c >= 0x7F && c <= 0xA0) || c >= 0xE0;
}

}  // namespace

uint8_t Kez::main(const dos::Startup& start) {
  psp_ = start.psp;
  environment_ = dos::Psp(psp_).environment();
  install_break_handler();
  console_.set_quiet(conventions_.quiet);
  console_.notice(text::start_banner);
  size_memory();
  dos_major_ = dos::version().major;
  switch_char_ = dos::switch_char();
  read_environment();
  parse_command_line();
  read_option_file();
  check_standard_handles();
  check_modes();
  run_mode_known_ = true;
  write_mode_banner();
  choose_prefix();
  open_time_zone();
  if (settings_.to_stdout) console_.notice(text::stdout_announcement);
  run_files();
  normal_end();
}

// ---- Start-up ----

void Kez::install_break_handler() {
  saved_break_state_ = dos::break_checking();
  break_state_saved_ = true;
  dos::set_vector(0x23, dos::make_entry(break_entry_, &Kez::on_ctrl_break, this));
  dos::set_break_checking(true);
}

void Kez::size_memory() {
  dos::Psp psp(psp_);
  uint16_t have = static_cast<uint16_t>(psp.memory_top() - psp_);
  if (have < data_area_bytes / 16) report(Msg::too_short_memories);
  // A .COM program owns all memory; give back what lies beyond its own segment first.
  // Never below the end of the instance object, wherever the place has put it.
  uint32_t instance_end = dos::far_of(this).linear() + sizeof(*this);
  uint32_t keep =
      std::max<uint32_t>(program_paragraphs, (instance_end - uint32_t(psp_) * 16 + 15) / 16);
  if (have > keep) (void)dos::resize(psp_, static_cast<uint16_t>(keep));
  uint16_t paragraphs = buffer_paragraphs;
  uint16_t largest = 0;
  dos::Result<uint16_t> block = dos::alloc(paragraphs, &largest);
  if (!block && block.error() == dos::Error::insufficient_memory && largest > 0) {
    shell_escape_ = false;
    paragraphs = largest;
    block = dos::alloc(paragraphs);
  }
  if (!block) report(Msg::memory_allocation_error);
  uint32_t half = uint32_t(paragraphs) * 16 / 2;
  uint32_t size =
      half >= 1024 ? std::min<uint32_t>(half / 1024 * 1024, max_buffer_bytes) : half / 16 * 16;
  if (size < 16) report(Msg::too_short_memories);
  buffers_ = IoBuffers{*block, static_cast<uint16_t>(size)};
}

int Kez::environment_value(std::string_view name, char* out, uint16_t capacity) {
  if (environment_ == 0) return -1;
  dos::Environment env(environment_);
  uint16_t end = env.end_of_variables(environment_limit);
  uint16_t at = 0;
  while (at < end && env.byte(at) != 0) {
    bool match = true;
    for (size_t i = 0; i < name.size() && match; ++i)
      match = env.byte(static_cast<uint16_t>(at + i)) == static_cast<uint8_t>(name[i]);
    uint16_t value = static_cast<uint16_t>(at + name.size());
    match = match && env.byte(value) == '=';
    if (match) {
      ++value;
      uint16_t n = 0;
      while (env.byte(static_cast<uint16_t>(value + n)) != 0) {
        if (n + 1u < capacity)
          out[n] = static_cast<char>(env.byte(static_cast<uint16_t>(value + n)));
        ++n;
      }
      out[std::min<uint16_t>(n, static_cast<uint16_t>(capacity - 1))] = 0;
      return n;
    }
    while (at < end && env.byte(at) != 0) ++at;
    ++at;
  }
  return -1;
}

void Kez::read_environment() {
  dos::Psp psp(psp_);
  uint8_t length = std::min<uint8_t>(psp.tail_length(), dos::Psp::tail_capacity);
  for (uint8_t i = 0; i < length; ++i) command_line_[i] = static_cast<char>(psp.tail_char(i));
  command_length_ = length;
  // A command line longer than the tail holds arrives whole in CMDLINE (program name first),
  // as command interpreters pass it on; the tail then is full.
  if (length >= dos::Psp::tail_capacity - 1) {
    int n = environment_value("CMDLINE", command_line_, sizeof command_line_);
    if (n >= 0 && n < int(sizeof command_line_)) {
      std::string_view all(command_line_, size_t(n));
      size_t word = 0;
      while (word < all.size() && is_blank(all[word])) ++word;
      while (word < all.size() && !is_blank(all[word])) ++word;
      std::copy(all.begin() + word, all.end(), command_line_);
      command_length_ = static_cast<uint16_t>(all.size() - word);
    } else {
      for (uint8_t i = 0; i < length; ++i) command_line_[i] = static_cast<char>(psp.tail_char(i));
    }
  }
}

void Kez::check_parse(const ParseResult& r) {
  switch (r.status) {
    case ParseStatus::ok:
      return;
    case ParseStatus::usage:
      report(Msg::usage);
      break;
    case ParseStatus::mv_too_short:
      report(Msg::mv_too_short);
      break;
    case ParseStatus::path_not_found:
      console_.text(text::path_open);
      console_.text(r.bad_path);
      report(Msg::not_found_tail);
      break;
    case ParseStatus::illegal:
      break;
  }
  illegal_switch();
}

void Kez::parse_command_line() {
  std::string_view line(command_line_, command_length_);
  names_length_ = static_cast<uint16_t>(switch_part_start(line, switch_char_));
  check_parse(parse_switches(line.substr(names_length_), ParseContext{switch_char_, false},
                             settings_, *this));
}

void Kez::read_option_file() {
  if (settings_.empty_tag()) return;
  bool user_tag = settings_.tag_given;
  int n = environment_value("KEZOPT", option_path_, sizeof option_path_);
  if (n > int(max_path_length)) report(Msg::option_filename_too_long);
  if (n < 0) {
    dos::Environment env(environment_);
    uint16_t trailer =
        dos_major_ >= 3 && environment_ != 0 ? env.program_path_offset(environment_limit) : 0;
    char program[max_path_length + 2] = {};
    uint16_t length = 0;
    while (trailer != 0 && env.byte(static_cast<uint16_t>(trailer + length)) != 0) {
      if (length > max_path_length) report(Msg::option_filename_too_long);
      program[length] = static_cast<char>(env.byte(static_cast<uint16_t>(trailer + length)));
      ++length;
    }
    if (length > 0) {
      if (option_path_beside(std::string_view(program, length), option_path_) == 0)
        report(Msg::option_filename_too_long);
    } else {
      std::string_view fallback = "kez.opt";
      std::copy(fallback.begin(), fallback.end(), option_path_);
      option_path_[fallback.size()] = 0;
    }
  }
  dos::Result<uint16_t> file = dos::open(option_path_, dos::open_mode::read);
  if (!file) {
    if (!user_tag) return;
    console_.text(message(Msg::option_file_quote).text);
    console_.text(option_path_);
    console_.text(text::option_open_error_tail);
    abnormal_end();
  }
  start_text(*file);
  TagPattern pattern = option_pattern(settings_);
  OptionStatus status = collect_option_entry(text_reader_, pattern.text(), option_text_);
  (void)dos::close(*file);
  switch (status) {
    case OptionStatus::found:
      break;
    case OptionStatus::not_found:
      if (!user_tag) return;
      console_.text(message(Msg::tag_quote).text);
      console_.text(pattern.text());
      report(Msg::not_found_tail);
      break;
    case OptionStatus::too_long:
      report(Msg::option_file_too_long);
      break;
    case OptionStatus::read_failed:
      report(Msg::option_or_tz_read_error);
      break;
  }
  check_parse(
      parse_switches(option_text_.text(), ParseContext{switch_char_, true}, settings_, *this));
}

void Kez::check_standard_handles() {
  std::string_view names(command_line_, names_length_);
  input_from_stdin_ = std::all_of(names.begin(), names.end(), is_blank);
  if (input_from_stdin_) {
    uint16_t in = standard_handle_info(dos::stdin_handle);
    if (is_console_device(in, dos::device_info::is_stdin)) report(Msg::no_console_input);
  }
  uint16_t out = standard_handle_info(dos::stdout_handle);
  // A Linux command writes to standard output only when asked to (-so), as gzip -c does.
  if (!host() && !is_console_device(out, dos::device_info::is_stdout)) settings_.to_stdout = true;
  stdout_cooked_device_ =
      (out & dos::device_info::is_device) != 0 && (out & dos::device_info::raw) == 0;
}

uint16_t Kez::standard_handle_info(uint16_t handle) {
  dos::Result<uint16_t> info = dos::get_device_info(handle);
  if (!info) report(Msg::standard_handle_error);
  return *info;
}

void Kez::check_modes() {
  if (settings_.mode == RunMode::restore_question) {
    uint16_t err = standard_handle_info(dos::stderr_handle);
    if (!is_console_device(err, dos::device_info::is_stdin) ||
        !is_console_device(err, dos::device_info::is_stdout))
      report(Msg::question_needs_console);
  }
  switch (check_settings(settings_, input_from_stdin_)) {
    case CheckStatus::ok:
      break;
    case CheckStatus::illegal:
      illegal_switch();
    case CheckStatus::no_stdin_store:
      report(Msg::no_stdin_store);
      break;
  }
}

void Kez::write_mode_banner() {
  char line[96];
  size_t n = 0;
  auto add = [&](std::string_view s) {
    for (char c : s) line[n++] = c;
  };
  add("[ ");
  add(mode_texts[static_cast<uint8_t>(settings_.mode)]);
  for (uint8_t i = 0; i < slot_count; ++i) {
    if (!settings_.slots[i].selected) continue;
    add(slot_info(i).letter);
    add(",");
  }
  add("\b) ]\r\n");
  console_.notice(std::string_view(line, n));
}

void Kez::choose_prefix() {
  if (!is_store(settings_.mode) || !settings_.prefix_given) return;
  std::optional<uint8_t> c = format::choose_prefix_character(settings_.prefix);
  if (!c) report(Msg::prefix_exhausted);
  prefix_character_ = *c;
  char line[1200];
  size_t n = 0;
  auto add = [&](std::string_view s) {
    for (char ch : s) line[n++] = ch;
  };
  add(text::prefix_open);
  line[n++] = static_cast<char>(*c);
  add(text::prefix_middle);
  constexpr std::string_view hex = "0123456789abcdef";
  for (int b = 1; b < 256; ++b) {
    if (!settings_.prefix.contains(static_cast<uint8_t>(b))) continue;
    if (shown_in_hex(static_cast<uint8_t>(b))) {
      line[n++] = '\\';
      line[n++] = hex[b >> 4];
      line[n++] = hex[b & 15];
    } else {
      line[n++] = static_cast<char>(b);
    }
  }
  add(text::prefix_close);
  console_.notice(std::string_view(line, n));
}

void Kez::open_time_zone() {
  int n = environment_value("TZ", tz_value_, sizeof tz_value_);
  if (n >= 0) {
    tz_ = parse_tz(std::string_view(tz_value_, std::min<size_t>(size_t(n), sizeof tz_value_ - 1)));
    if (tz_.status == TzStatus::too_short) report(Msg::tz_help);
  }
  n = environment_value("KEZTZ", output_path_, sizeof output_path_);
  if (n < 0) return;
  dos::Result<uint16_t> file = n < int(sizeof output_path_)
                                   ? dos::open(output_path_, dos::open_mode::read)
                                   : dos::Result<uint16_t>(dos::Error::file_not_found);
  if (!file) report(Msg::tz_file_open_error);
  tz_handle_ = *file;
  tz_file_open_ = true;
}

void Kez::start_text(uint16_t handle) {
  text_source_.attach(handle);
  if (!text_reader_.start(text_source_)) report(Msg::option_or_tz_read_error);
}

std::optional<int32_t> Kez::tz_file_offset(TzLookup found) {
  switch (found.status) {
    case TzRead::line:
      return found.offset;
    case TzRead::data_error:
      report(Msg::tz_file_data_error);
      break;
    case TzRead::read_failed:
      report(Msg::option_or_tz_read_error);
      break;
    case TzRead::end_of_file:
      break;
  }
  return std::nullopt;
}

std::optional<int32_t> Kez::store_offset(uint16_t date, uint16_t time) {
  if (tz_file_open_) {
    start_text(tz_handle_);
    std::optional<int32_t> offset =
        tz_file_offset(find_store_offset(text_reader_, Stamp{date, time}));
    if (offset) return offset;
  }
  if (tz_.status == TzStatus::offset) return tz_.offset;
  return std::nullopt;
}

// ---- The per-file loop ----

void Kez::run_files() {
  if (is_restore(settings_.mode)) {
    start_restore();
    if (input_from_stdin_) return restore_standard_input();
  }
  std::string_view names(command_line_, names_length_);
  bool matched_any = false;
  dos::set_dta(dos::far_of(dta_));
  size_t at = 0;
  while (at < names.size()) {
    while (at < names.size() && is_blank(names[at])) ++at;
    size_t end = at;
    while (end < names.size() && !is_blank(names[end])) ++end;
    if (end == at) break;
    std::string_view typed = names.substr(at, end - at);
    at = end;
    size_t length = std::min(typed.size(), sizeof pattern_ - 1);
    std::copy_n(typed.data(), length, pattern_);
    pattern_[length] = 0;
    size_t directory = directory_part_length(std::string_view(pattern_, length));
    dos::Status found = dos::find_first(pattern_, dos::attr::hidden | dos::attr::system);
    if (!found) {
      console_.text(text::file_name_open);
      console_.text(typed);
      report(Msg::name_not_found_tail);
      file_failed_ = true;
      continue;
    }
    matched_any = true;
    // Without wildcards the name is the one typed: the find record holds eight-plus-three
    // names only, and a longer host name must reach the name checks whole.
    std::string_view typed_name = typed.substr(directory);
    bool wildcards = find_byte(typed_name, '*') != std::string_view::npos ||
                     find_byte(typed_name, '?') != std::string_view::npos;
    for (; found; found = dos::find_next()) {
      dos::FindRecord record(dos::far_of(dta_));
      if (record.attribute() & dos::attr::directory) continue;
      const char* name = reinterpret_cast<const char*>(dta_ + dos::FindRecord::name_offset);
      size_t name_length = 0;
      while (name_length < dos::FindRecord::name_capacity && name[name_length] != 0) ++name_length;
      if (!wildcards) {
        name = typed_name.data();
        name_length = typed_name.size();
      }
      if (directory + name_length >= sizeof input_path_) continue;
      std::copy_n(pattern_, directory, input_path_);
      std::copy_n(name, name_length, input_path_ + directory);
      input_path_[directory + name_length] = 0;
      if (is_restore(settings_.mode)) {
        restore_input(input_path_);
      } else {
        store_input(std::string_view(input_path_ + directory, name_length));
      }
    }
  }
  if (!matched_any) report(Msg::no_files_converted);
}

void Kez::store_input(std::string_view found_name) {
  uint32_t size = open_input(input_path_);
  if (size == 0) {
    report(Msg::source_empty);
    file_failed_ = true;
  } else {
    dos::Result<dos::FileTime> stamp = dos::get_file_time(input_handle_);
    if (!stamp) report(Msg::input_read_error);
    size_t length = lower_display(found_name.substr(0, max_name_part + 1), store_name_);
    std::optional<EntryName> entry = entry_name(std::string_view(store_name_, length));
    if (!entry && host()) {
      length = host_short_name(found_name);
      entry = entry_name(std::string_view(store_name_, length));
    }
    if (!entry) report(Msg::filename_error);
    remember_entry_name(*entry);

    store_file_ = format::StoreFile{};
    store_file_.size = size;
    store_file_.name = std::string_view(store_name_, length);
    store_file_.entry_name = *entry;
    store_file_.time = stamp.value().time;
    store_file_.date = stamp.value().date;
    store_file_.time_zone = store_offset(stamp.value().date, stamp.value().time);

    store_settings_ = format::StoreSettings{};
    store_settings_.mode = store_mode(settings_.mode);
    for (uint8_t i = 0; i < slot_count; ++i)
      if (settings_.slots[i].selected) store_settings_.target = i;
    store_settings_.escapes = settings_.escapes == Escapes::on;
    store_settings_.title_interval = settings_.title_interval;
    store_settings_.prefix = settings_.prefix;
    store_settings_.prefix_character = prefix_character_;
    store_settings_.volume_lines = settings_.volume_lines;

    input_.attach(input_handle_, buffers_);
    store_volume_ = 0;
    Outcome o = pipeline_.store(store_file_, store_settings_, input_, *this);
    if (o.kind() == Outcome::Kind::failed) report(o.message());
    if (o.kind() == Outcome::Kind::skip) file_failed_ = true;
    if (o.done()) {
      console_.notice(text::kez_file_created);
      if (host() && store_divided_) name_volumes_written();
      ++files_done_;
    }
    store_volume_ = 0;  // nothing of this input is left for Ctrl-C to remove
  }
  close_input();
}

uint32_t Kez::open_input(std::string_view shown_path) {
  console_.context_name(shown_path);
  console_.context(text::name_separator);
  dos::Result<uint16_t> file = dos::open(input_path_, dos::open_mode::read);
  if (!file)
    report(file.error() == dos::Error::file_not_found ? Msg::file_not_found : Msg::file_open_error);
  input_handle_ = *file;
  dos::Result<uint32_t> size = dos::seek(input_handle_, 0, dos::SeekOrigin::end);
  if (!size || !dos::seek(input_handle_, 0, dos::SeekOrigin::start)) report(Msg::input_read_error);
  return *size;
}

void Kez::close_input() {
  if (!dos::close(input_handle_)) report(Msg::input_read_error);
}

size_t Kez::host_short_name(std::string_view found_name) {
  char made[13];
  std::optional<EntryName> entry;
  size_t n = 0;
  for (uint16_t tail = 0; tail < 1000; ++tail) {
    n = short_name(found_name, tail, made);
    entry = n == 0 ? std::nullopt : entry_name(std::string_view(made, n));
    if (!entry) return 0;
    if (!entry_name_used(*entry)) break;
  }
  n = lower_display(std::string_view(made, n), store_name_);
  console_.notice(text::short_name_open);
  console_.notice(found_name);
  console_.notice(text::short_name_middle);
  console_.notice(std::string_view(store_name_, n));
  console_.notice(text::short_name_close);
  return n;
}

bool Kez::entry_name_used(const EntryName& name) const {
  return std::find(entry_names_.begin(), entry_names_.begin() + entry_name_count_, name) !=
         entry_names_.begin() + entry_name_count_;
}

// Beyond the table's room a collision goes unseen; the existence check then keeps the kez file
// of the earlier input from being overwritten.
void Kez::remember_entry_name(const EntryName& name) {
  if (entry_name_count_ < entry_names_.size() && !entry_name_used(name))
    entry_names_[entry_name_count_++] = name;
}

void Kez::name_volumes_written() {
  console_.notice(text::volumes_written_open);
  console_.notice_count(store_volume_);
  console_.notice(text::volumes_written_middle);
  (void)volume_name(1);
  console_.notice(output_path_);
  console_.notice(text::volumes_written_to);
  (void)volume_name(store_volume_);
  console_.notice(output_path_);
  console_.notice(text::volumes_written_close);
}

// Ctrl-C in a store on the host: the kez text of the input being stored goes, all its volumes
// so far, unless -kp keeps it.
void Kez::remove_aborted_store() {
  if (settings_.to_stdout || store_volume_ == 0) return;
  if (output_open_) (void)dos::close(output_handle_);
  output_open_ = false;
  if (settings_.keep_on_error) return console_.text(text::output_kept);
  for (uint16_t v = store_volume_; v >= 1; --v)
    if (volume_name(store_divided_ ? v : 0).done()) (void)dos::remove(output_path_);
  console_.text(text::output_deleted);
}

Outcome Kez::volume_name(uint16_t v) {
  const TargetSlot& slot = settings_.slots[store_settings_.target];
  if (store_output_path(slot.path_text(), store_file_.name, v, output_path_, sizeof output_path_) ==
      0)
    return Outcome::fail(Msg::file_creation_error);
  return Outcome::ok();
}

Outcome Kez::create_output() {
  // Create new: the existence check has made sure the name is free, so nothing is replaced.
  dos::Result<uint16_t> file = dos::create_new(output_path_, 0);
  if (!file) return Outcome::fail(Msg::file_creation_error);
  output_handle_ = *file;
  output_open_ = true;
  ++store_volume_;
  output_.attach(output_handle_, buffers_);
  return Outcome::ok();
}

Outcome Kez::begin(std::span<const uint32_t> sizes, bool divided) {
  store_divided_ = divided;
  if (settings_.to_stdout) {
    output_.attach(dos::stdout_handle, buffers_);
    return Outcome::ok();
  }
  uint16_t volumes = static_cast<uint16_t>(sizes.size());
  for (uint16_t v = volumes; v >= 1; --v) {
    Outcome o = volume_name(divided ? v : 0);
    if (!o.done()) return o;
    dos::Result<uint16_t> existing = dos::open(output_path_, dos::open_mode::read);
    if (existing) {
      if (!dos::close(*existing)) return Outcome::fail(Msg::file_open_error);
      console_.text(message(Msg::file_quote).text);
      console_.lower_name(output_path_);
      console_.text(text::already_exist);
      console_.text(text::skip_notice);
      return Outcome::skip();
    }
    if (existing.error() != dos::Error::file_not_found)
      return Outcome::fail(Msg::file_creation_error);
  }
  uint8_t drive = 0;  // the current drive
  if (dos_major_ >= 3 && dos::canonical_name(output_path_, canonical_) &&
      is_ascii_letter(canonical_[0]) && canonical_[1] == ':')
    drive = static_cast<uint8_t>(ascii_upper(canonical_[0]) - 'A' + 1);
  else if (is_ascii_letter(output_path_[0]) && output_path_[1] == ':')
    drive = static_cast<uint8_t>(ascii_upper(output_path_[0]) - 'A' + 1);
  dos::Result<dos::DiskFree> space = dos::disk_free(drive);
  if (!space) return Outcome::fail(Msg::file_creation_error);
  uint64_t cluster = std::max<uint32_t>(space.value().cluster_bytes(), 1);
  uint64_t needed = 0;
  for (uint16_t v = 0; v < volumes; ++v)
    needed += v + 1 < volumes ? (sizes[v] + cluster - 1) / cluster * cluster : sizes[v];
  if (needed > uint64_t(space.value().cluster_bytes()) * space.value().free_clusters) {
    console_.text(text::disk_full_store);
    console_.text(text::bytes_open);
    console_.number(static_cast<uint32_t>(std::min<uint64_t>(needed, 0xFFFFFFFFu)));
    console_.text(text::bytes_close);
    console_.text(text::skip_notice);
    return Outcome::skip();
  }
  Outcome o = volume_name(divided ? 1 : 0);
  return o.done() ? create_output() : o;
}

Outcome Kez::write(const uint8_t* bytes, size_t count) {
  return output_.write(bytes, count);
}

Outcome Kez::end_volume(uint16_t v, bool another) {
  Outcome o = output_.flush();
  if (!o.done() || settings_.to_stdout) return o;
  output_open_ = false;
  if (!dos::close(output_handle_)) return Outcome::fail(Msg::file_write_error);
  if (!another) return Outcome::ok();
  o = volume_name(static_cast<uint16_t>(v + 1));
  return o.done() ? create_output() : o;
}

void Kez::crc_checking(bool shown) {
  if (shown) {
    console_.text(text::crc_checking);
  } else {
    console_.text("\b\b\b\b\b\b\b\b\b\b\b\b            \b\b\b\b\b\b\b\b\b\b\b\b");
  }
}

// ---- Slot paths ----

bool Kez::drive_exists(char drive) {
  uint8_t number = static_cast<uint8_t>(ascii_upper(static_cast<uint8_t>(drive)) - 'A' + 1);
  if (dos_major_ >= 3) {
    drive_root_[0] = drive;
    drive_root_[1] = ':';
    drive_root_[2] = '\\';
    drive_root_[3] = 0;
    // The drive exists when its root has a canonical name on that drive: a file system without
    // drive letters (the host's) makes "Q:\" a name in the current folder instead.
    return dos::canonical_name(drive_root_, canonical_).ok() &&
           ascii_upper(static_cast<uint8_t>(canonical_[0])) ==
               ascii_upper(static_cast<uint8_t>(drive)) &&
           canonical_[1] == ':';
  }
  return dos::disk_free(number).ok();
}

bool Kez::is_directory(const char* path) {
  dos::Result<uint16_t> file = dos::open(path, dos::open_mode::read);
  if (file) {
    (void)dos::close(*file);
    return false;
  }
  return file.error() == dos::Error::access_denied;
}

// ---- Reporting and the ends ----

void Kez::report(Msg m) {
  Message msg = message(m);
  if (host() && m == Msg::usage) {
    console_.with_switch_char(msg.text, switch_char_, true);
  } else if (host() && m == Msg::illegal_switch) {
    console_.with_switch_char(msg.text, switch_char_, false);
  } else {
    console_.text(msg.text);
  }
  switch (msg.severity) {
    case Severity::notice:
    case Severity::next_input:
      return;
    case Severity::usage_end:
      usage_end();
    case Severity::abnormal_end:
      abnormal_end();
    case Severity::summary_and_abnormal_end:
      summary();
      abnormal_end();
  }
}

void Kez::summary() {
  console_.notice(text::summary_head);
  console_.notice_count(files_done_);
  if (run_mode_known_ && is_restore(settings_.mode)) {
    console_.notice(text::files_slash);
    console_.notice_count(volumes_done_);
    console_.notice(text::volumes_restored);
  } else {
    console_.notice(text::files_stored);
  }
  if (aborted_) console_.text(text::aborted_by_user);
  put_back_break_state();
}

void Kez::put_back_break_state() {
  if (break_state_saved_) dos::set_break_checking(saved_break_state_);
}

void Kez::abnormal_end() {
  put_back_break_state();
  console_.text(text::abnormal_end);
  dos::exit(exit_code::abnormal);
}

// A Linux command's usage is its help: on standard output, exit code 0.
void Kez::usage_end() {
  put_back_break_state();
  dos::exit(host() ? exit_code::done : exit_code::usage);
}

void Kez::normal_end() {
  summary();
  bool nothing_found = is_restore(settings_.mode) && !found_kez_file_;
  dos::exit(file_failed_ || nothing_found ? exit_code::file_failed : exit_code::done);
}

dos::Next Kez::on_ctrl_break(void* self, dos::Regs&) {
  Kez& k = *static_cast<Kez*>(self);
  // A second break while the first is handled changes nothing.
  if (k.aborted_) return dos::Next::ret();
  k.aborted_ = true;
  dos::set_break_checking(false);
  if (k.run_mode_known_ && is_restore(k.settings_.mode)) k.restore_.abandon_output();
  // DOS's store leaves a partly written kez file as it is; the host's removes it (-kp keeps it).
  if (k.run_mode_known_ && is_store(k.settings_.mode) && k.host()) k.remove_aborted_store();
  k.summary();
  k.abnormal_end();
}

}  // namespace kez
