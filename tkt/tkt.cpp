#include "tkt/tkt.h"

#include <algorithm>

#include "dos/api/console.h"
#include "dos/api/files.h"
#include "dos/api/structures.h"

namespace tkt {
namespace {

constexpr uint16_t psp_text_offset = 0x81;  // the command tail's text, after the count byte
constexpr uint16_t environment_limit = 0x8000;

}  // namespace

void Tkt::say(Text t) {
  const std::string_view s = texts[size_t(t)];
  std::copy(s.begin(), s.end(), text_.begin());
  text_[s.size()] = '$';
  dos::print_dollar(text_.data());
}

// Every error ends here: the handles go first (under the launcher they would stay in the
// interpreter's table), and an output file that this run created is removed, so no
// half-written file is left behind. A file that was there before (or a device such as a full
// disk's node) is never removed.
uint8_t Tkt::fail(uint8_t number) {
  const bool remove_output = output_created_;
  close_files();
  if (remove_output && still_our_output()) dos::remove(output_name_);
  say(error_text(number));
  say(Text::usage);
  return number;
}

// The name may have been made to lead elsewhere since the create: it is removed only while it
// still names the file this run wrote (where DOS can tell).
bool Tkt::still_our_output() {
  if (!output_known_) return true;
  auto probe = dos::open(output_name_, dos::open_mode::read);
  if (!probe) return false;
  const bool same =
      dos::file_information(*probe, probe_info_).ok() && dos::same_file(probe_info_, output_info_);
  dos::close(*probe);
  return same;
}

const char* Tkt::name_at(uint8_t offset) const {
  return reinterpret_cast<const char*>(&tail_[offset]);
}

// TKTKEY names a file holding the 256 bytes of the key table. When it is set but the file
// cannot be read or is not exactly 256 bytes, TKT stops with error 6 rather than scramble
// with a table the user did not mean.
bool Tkt::load_key_table(uint16_t psp) {
  key_ = builtin_key_table;
  const uint16_t environment = dos::Psp(psp).environment();
  if (environment == 0 || !find_key_table_name(environment)) return true;
  if (key_table_name_[0] == 0) return false;  // a name too long for DOS
  auto file = dos::open(key_table_name_.data(), dos::open_mode::read);
  if (!file) return false;
  auto count = dos::read(*file, input_buffer_.data(), uint16_t(key_.size() + 1));
  dos::close(*file);
  if (!count || *count != key_.size()) return false;
  std::copy_n(input_buffer_.begin(), key_.size(), key_.begin());
  return true;
}

// Finds TKTKEY=value with a non-empty value; copies the value, or leaves an empty name when
// it does not fit.
bool Tkt::find_key_table_name(uint16_t environment) {
  const dos::Environment env(environment);
  uint16_t at = 0;
  while (at < environment_limit && env.byte(at) != 0) {
    uint16_t i = 0;
    while (i < key_table_variable.size() && env.byte(uint16_t(at + i)) == key_table_variable[i]) {
      ++i;
    }
    if (i == key_table_variable.size() && env.byte(uint16_t(at + i)) != 0) {
      const uint16_t value = uint16_t(at + i);
      uint16_t n = 0;
      while (env.byte(uint16_t(value + n)) != 0 && n < key_table_name_.size()) {
        key_table_name_[n] = char(env.byte(uint16_t(value + n)));
        ++n;
      }
      if (n == key_table_name_.size())
        key_table_name_[0] = 0;
      else
        key_table_name_[n] = 0;
      return true;
    }
    while (at < environment_limit && env.byte(at) != 0) ++at;
    ++at;
  }
  return false;
}

// Creating the output would empty the input before it is read, so the same file under two
// names is refused, before anything is created or cut. The file itself is compared where DOS
// can say which file a handle is (two drives on one folder, links); elsewhere the canonical
// names, and names DOS cannot make canonical are left to the create to judge.
bool Tkt::same_file(const char* input_name, const char* output_name) {
  // Opened for reading and writing, as the create will: a host FIFO opened for reading alone
  // would wait for a writer. Nothing is written.
  auto existing = dos::open(output_name, dos::open_mode::read_write);
  output_existed_ = existing || existing.error() != dos::Error::file_not_found;
  if (existing) {
    const bool known = dos::file_information(input_, input_info_).ok() &&
                       dos::file_information(*existing, probe_info_).ok();
    dos::close(*existing);
    if (known) return dos::same_file(input_info_, probe_info_);
  }
  if (!dos::canonical_name(input_name, canonical_a_.data())) return false;
  if (!dos::canonical_name(output_name, canonical_b_.data())) return false;
  return std::equal(canonical_a_.begin(),
                    std::find(canonical_a_.begin(), canonical_a_.end(), 0) + 1,
                    canonical_b_.begin());
}

// Only a new regular file is this run's own: not a file that was there, not a device.
void Tkt::note_output_created() {
  auto info = dos::get_device_info(output_);
  const bool device = !info || (*info & dos::device_info::is_device) != 0;
  output_created_ = !output_existed_ && !device;
  output_known_ = dos::file_information(output_, output_info_).ok();
}

// A failed or short write fails the run: the output would be shorter than the input.
bool Tkt::scramble_file(std::span<const uint8_t> password) {
  KeyPosition at;
  for (;;) {
    auto count = dos::read(input_, input_buffer_.data(), chunk_size);
    if (!count) return false;
    if (*count == 0) return true;
    scramble(std::span(input_buffer_).first(*count), output_buffer_, password, key_, at);
    auto written = dos::write(output_, output_buffer_.data(), *count);
    if (!written || *written != *count) return false;
  }
}

// Closing the output is where DOS writes its directory entry: a failure there fails the run.
bool Tkt::close_files() {
  bool closed = true;
  if (input_open_) dos::close(input_);
  if (output_open_) closed = dos::close(output_).ok();
  input_open_ = output_open_ = false;
  return closed;
}

uint8_t Tkt::main(const dos::Startup& start) {
  say(Text::banner);
  dos::copy_from_far(tail_.data(), dos::FarPtr{psp_text_offset, start.psp}, tail_.size() - 1);
  tail_.back() = '\r';
  const Arguments args = scan_arguments(tail_);
  if (args.error != 0) return fail(args.error);
  if (!load_key_table(start.psp)) return fail(other_error);

  auto input = dos::open(name_at(args.input), dos::open_mode::read);
  if (!input) return fail(cannot_open_input);
  input_ = *input;
  input_open_ = true;
  if (same_file(name_at(args.input), name_at(args.output))) return fail(cannot_create_output);
  auto output = dos::create(name_at(args.output), dos::attr::archive);
  if (!output) return fail(cannot_create_output);
  output_ = *output;
  output_open_ = true;
  output_name_ = name_at(args.output);
  note_output_created();

  say(Text::processing);
  const auto password = std::span(tail_).subspan(args.password, args.password_length);
  if (!scramble_file(password)) return fail(other_error);
  if (!close_files()) return fail(other_error);
  say(Text::finished);
  return 0;
}

}  // namespace tkt

DOS_PROGRAM(tkt::Tkt, tkt_program)
