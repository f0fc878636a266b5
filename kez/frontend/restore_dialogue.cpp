/*
 * Decides for a kez file whether and where its contents go, takes the restored bytes and settles
 * the result. header_found must come before begin, which relies on the slot, stamp and cleared
 * state set there; data follows, and end or failure closes the output. output_ and handle_ tell
 * where bytes go at the moment: into a file, to standard output, or against an existing file they
 * are compared with. A difference found in data can switch from comparing to writing in mid-file.
 * Errors that end the run go through stop, which first disposes of an open output file.
 */
#include "kez/frontend/restore_dialogue.h"

#include <algorithm>

#include "kez/format/crc.h"
#include "kez/format/layout.h"
#include "kez/frontend/restore_stamp.h"
#include "kez/frontend/text.h"

namespace kez {
namespace {

using format::BeginAnswer;
using format::SinkAnswer;

namespace texts {
constexpr std::string_view other_os = "This is for other OSs ... ";
constexpr std::string_view question_open = "[ ";
constexpr std::string_view question_slash = "/";
constexpr std::string_view question_bytes = " bytes ] ";
constexpr std::string_view question = "Restore ? (y/n/r/q) ";
constexpr std::string_view question_with_shell = "Restore ? (y/n/r/q/!) ";
constexpr std::string_view host_question = "Restore ? (y=yes n=no r=all q=quit) ";
constexpr std::string_view host_question_with_shell =
    "Restore ? (y=yes n=no r=all q=quit !=shell) ";
constexpr std::string_view lines_rebuilt_open = "   ";
constexpr std::string_view lines_rebuilt_close = " lost line(s) rebuilt.\r\n";
constexpr std::string_view missing_open = "   volumes still missing: ";
constexpr std::string_view missing_of = " (of ";
constexpr std::string_view missing_in = ") in '";
constexpr std::string_view missing_close = "'\r\n";
constexpr std::string_view list_comma = ", ";
constexpr std::string_view range_dash = "-";
constexpr std::string_view context_close = ": ";
constexpr std::string_view no_shell = "\r\n   Can't execute shell.\r\n";
constexpr std::string_view heading_open = "\r\n\n*** '";
constexpr std::string_view heading_slot = "'(";
constexpr std::string_view heading_from = ") from '";
constexpr std::string_view heading_part = ") <part ";
constexpr std::string_view heading_part_from = "> from '";
constexpr std::string_view heading_close = "' ***\r\n";
constexpr std::string_view stdin_name = "stdin";
constexpr std::string_view files_same = "\r\n   files are the same.\r\n";
constexpr std::string_view file_restored = "\r\n   file restored successfully.\r\n";
constexpr std::string_view volume_restored = "\r\n   volume restored successfully.\r\n";
constexpr std::string_view completion_open = "\r\n   ";
constexpr std::string_view crcs_unavailable = "CRC-16 and CRC-32 are not available.\r\n";
constexpr std::string_view crc16_ok = "CRC-16 is OK.\r\n";
constexpr std::string_view crc32_ok = "CRC-32 is OK.\r\n";
constexpr std::string_view crcs_ok = "CRC-16 and CRC-32 are OK.\r\n";
constexpr std::string_view rename_indent = "   ";
constexpr std::string_view renamed = "renamed to '";
constexpr std::string_view not_renamed = "can't renamed to '";
constexpr std::string_view quote_close = "'";
constexpr std::string_view deleted = "\r\n   output file is deleted.\r\n\a";
constexpr std::string_view kept = "\r\n   output file is kept because /kp was specified.\r\n";
constexpr std::string_view error_lines = "\r\n   error lines => ";
constexpr std::string_view error_line_open = "[";
constexpr std::string_view error_line_arrow = "] \b->(";
constexpr std::string_view error_line_close = ")   ";
constexpr std::string_view line_end = "\r\n";
// Goes back over the checking notice, blanks it and goes back again, so that the next text starts
// where the notice began.
constexpr std::string_view crc_erase =
    "\b\b\b\b\b\b\b\b\b\b\b\b            \b\b\b\b\b\b\b\b\b\b\b\b";
}  // namespace texts

// Attributes that rule a file out as a partial file in find_partial_file. same_as_header is less
// strict: it rejects directories and volume labels, but accepts a read-only or hidden file as the
// same.
constexpr uint8_t not_plain_file = file_attr::read_only | file_attr::hidden | file_attr::system |
                                   file_attr::directory | file_attr::volume;

// Number n is in byte n / 8, lowest bit first: number 10 is bit 2 of byte 1. The caller keeps n
// within the array, as nothing is checked here.
bool bit(const uint8_t* bits, unsigned n) {
  return (bits[n / 8] >> (n % 8)) & 1;
}
void set_bit(uint8_t* bits, unsigned n) {
  bits[n / 8] |= uint8_t(1u << (n % 8));
}

// The view points into name, so it is valid only until the next find_next overwrites the found
// entry. A name without a dot and one that ends in a dot both give an empty extension.
std::string_view extension_of(const char* name) {
  std::string_view s(name);
  size_t dot = s.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
}

}  // namespace

// options_ is this object's own copy: ask() clears its question flag when the user wants all the
// rest restored, and the caller's options stay as they were.
RestoreDialogue::RestoreDialogue(RestorePlatform& platform, const SwitchSettings& settings,
                                 const RestoreOptions& options)
    : platform_(platform), settings_(settings), options_(options) {
  progress_.set_paced(options.paced_progress);
  progress_.set_collected(options.collected_progress);
}

// While the length is zero, choose_output names the source as stdin in its heading.
void RestoreDialogue::set_input_name(std::string_view display_name) {
  input_name_length_ = visible_lower_display(display_name, input_name_);
}

// The limit is the size of path_, so out must be at least that large whichever buffer is passed.
// Callers take a result of 0 as "no usable path".
size_t RestoreDialogue::path_of(const RestoreName& name, char* out) {
  return join_path(directory_, name.text(), out, path_.size());
}

void RestoreDialogue::say_path(const char* path) {
  char shown[160];
  say({shown, visible_lower_display(path, shown)});
}

// Progress still held back is put out first; otherwise the text would appear ahead of marks that
// belong before it.
void RestoreDialogue::say(std::string_view text) {
  progress_.flush(platform_);
  platform_.console(text);
}

void RestoreDialogue::notice(std::string_view text) {
  progress_.flush(platform_);
  platform_.notice(text);
}

// With restored data going to standard output, the heading goes into the same stream and so
// separates the files there, unless the option sends it to standard error.
void RestoreDialogue::heading(std::string_view text) {
  if (options_.headings_to_stderr) return notice(text);
  platform_.output_text(text);
}

// The output is closed and deleted or kept before fatal() is called. Since discard_output sets
// output_ to none, a further stop() finds no file left to dispose of.
SinkAnswer RestoreDialogue::stop(Msg message) {
  progress_.flush(platform_);
  discard_output();
  platform_.fatal(message);
  return SinkAnswer::stop;
}

// A run that ends with an output file open that it created (a full disk, a failed write or
// close) does not leave it truncated under its real name: the delete-or-keep rule applies.
// Errors here are not reported again; the run ends with the first.
void RestoreDialogue::discard_output() {
  // A compare file was there before the run and standard output is not a file of ours, so neither
  // is touched here.
  if (output_ != Output::file) return;
  output_ = Output::none;
  (void)platform_.close(handle_);
  (void)delete_unless_kept();
}

// Step 3 of delete or keep, for a closed output: only a file this run created (or a joined file
// whose checksums failed) is deleted, and /kp keeps it.
dos::Status RestoreDialogue::delete_unless_kept() {
  // A partial file found from an earlier run has created_ false. When one volume fails, that file
  // therefore stays, with the volumes it already holds. Having nothing to delete counts as
  // success.
  if (!created_ && !delete_marked_) return dos::Status();
  if (options_.keep_on_error) {
    platform_.console(texts::kept);
    return dos::Status();
  }
  // path_ must still name the closed output here; create_output and find_partial_file set it
  // together with the file they choose.
  dos::Status removed = platform_.remove(path_.data());
  if (removed) platform_.console(texts::deleted);
  return removed;
}

// Clears what belongs to one kez file. The number sets must go too, because they describe files
// with the previous name. handle_ and id_block_ are left alone: they mean something only while
// output_ or partial_ says so.
void RestoreDialogue::reset_file() {
  output_ = Output::none;
  created_ = partial_ = delete_marked_ = false;
  compared_ = 0;
  rebuilt_lines_ = 0;
  used_numbers_.fill(0);
  examined_numbers_.fill(0);
  used_partials_.fill(0);
}

// ---- begin ----

void RestoreDialogue::header_found(const format::KezFileInfo& info) {
  reset_file();
  info_ = info;
  const format::HeaderFields& f = info.fields;
  // Without the flag or with an invalid date or time, stamps are neither compared with existing
  // files nor set on the output.
  has_stamp_ =
      (f.flags & format::header_flag_time_stamp) != 0 && is_valid_stamp(Stamp{f.date, f.time});
  stamp_ = platform_.local_stamp(f);
  slot_ = restore_slot(f.target);
  display_name_length_ = display_header_name(f.name, display_name_.data());
  platform_.kez_file_found();
  // The buffer must take the name and the two characters of the closing ": ", so the displayed
  // name may have at most 14 characters.
  char context[16];
  std::copy_n(display_name_.data(), display_name_length_, context);
  std::copy(texts::context_close.begin(), texts::context_close.end(),
            context + display_name_length_);
  platform_.file_context({context, display_name_length_ + texts::context_close.size()});
  progress_.begin(platform_, info.header_line, {display_name_.data(), display_name_length_},
                  slot_info(slot_).letter);
}

void RestoreDialogue::header_unacceptable(const format::KezFileInfo&) {
  platform_.kez_file_failed();
  say(message(Msg::unacceptable_format).text);
  say(text::skip_notice);
}

// The steps go from cheap to costly: the slot's selection, then the question, then the search for
// a name. A skip leaves output_ at none, so there is nothing to close. slot_ and stamp_ are still
// those from header_found.
format::BeginAnswer RestoreDialogue::begin(const format::KezFileInfo& info) {
  info_ = info;
  if (info.divided()) progress_.add_part(info.volume, info.volumes);
  if (!settings_.slots[slot_].selected) {
    platform_.kez_file_failed();
    say(texts::other_os);
    say(text::skip_notice);
    return BeginAnswer::skip;
  }
  if (options_.question) {
    Choice c = ask();
    if (c != Choice::go_on) return c == Choice::skip ? BeginAnswer::skip : BeginAnswer::stop;
  }
  directory_ = settings_.slots[slot_].path_text();
  plain_ = safe_name(info.fields.name, options_.lower_case_names);
  Choice c = choose_output();
  if (c != Choice::go_on) return c == Choice::skip ? BeginAnswer::skip : BeginAnswer::stop;
  return BeginAnswer::go_on;
}

// The outer loop shows the question, and the inner one waits for a valid key. Other keys are
// ignored without showing the question again; only a return from the shell does that.
RestoreDialogue::Choice RestoreDialogue::ask() {
  for (;;) {
    progress_.write_head(platform_);
    char number[10];
    say(texts::question_open);
    // For a divided file the volume's size comes before that of the whole file: a volume of 1000
    // bytes out of 2500 gives "[ 1000/2500 bytes ] ".
    if (info_.divided()) {
      say({number, format_decimal(info_.volume_size, number)});
      say(texts::question_slash);
    }
    say({number, format_decimal(info_.fields.file_size, number)});
    say(texts::question_bytes);
    if (options_.host_notices)
      say(options_.shell_available ? texts::host_question_with_shell : texts::host_question);
    else
      say(options_.shell_available ? texts::question_with_shell : texts::question);
    for (bool asked_again = false; !asked_again;) {
      int key = platform_.read_key();
      // No key can be read any more, so asking again would loop forever; the run ends instead.
      if (key < 0) {
        stop(Msg::standard_handle_error);
        return Choice::stop;
      }
      switch (ascii_lower(key)) {
        case 'y':
          progress_.write_head(platform_);
          return Choice::go_on;
        case 'r':
        case 'a':
          // Turns the question off for the kez files that follow as well, not just for this one.
          options_.question = false;
          progress_.write_head(platform_);
          return Choice::go_on;
        case 'n':
          say(text::skip_notice);
          return Choice::skip;
        case 'q':
          stop(Msg::quit);
          return Choice::stop;
        case '!':
          // This break leaves only the switch. asked_again stays false, so without a shell the key
          // counts as any other invalid one.
          if (!options_.shell_available) break;
          if (!platform_.run_shell()) say(texts::no_shell);
          asked_again = true;
          break;
        default:
          break;
      }
    }
  }
}

RestoreDialogue::Choice RestoreDialogue::choose_output() {
  // Standard output needs no name, so there is no search for existing files, no test of free space
  // and no partial file: a volume of a divided file is simply written out as it comes.
  if (options_.to_stdout) {
    output_ = Output::standard_output;
    handle_ = standard_output_handle;
    heading(texts::heading_open);
    heading({display_name_.data(), display_name_length_});
    heading(texts::heading_slot);
    heading(slot_info(slot_).letter);
    char number[10];
    // Part 2 of 3 of test.doc with slot letter m, read from in.kez, gives "*** 'test.doc'(m) <part
    // 2/3> from 'in.kez' ***".
    if (info_.divided()) {
      heading(texts::heading_part);
      heading({number, format_decimal(info_.volume, number)});
      heading(texts::question_slash);
      heading({number, format_decimal(info_.volumes, number)});
      heading(texts::heading_part_from);
    } else {
      heading(texts::heading_from);
    }
    heading(input_name_length_ ? std::string_view(input_name_.data(), input_name_length_)
                               : texts::stdin_name);
    heading(texts::heading_close);
    show_output_name(0, nullptr);
    return Choice::go_on;
  }
  // A name that the system takes for a character device gets "_" in front, until it is free.
  for (int i = 0; i < 8; ++i) {
    if (path_of(plain_, path_.data()) == 0) {
      stop(Msg::file_creation_error);
      return Choice::stop;
    }
    if (!platform_.is_device(path_.data())) break;
    plain_ = device_safe(plain_);
  }
  return info_.divided() ? choose_volume() : choose_undivided(false);
}

// mark is 0 for the plain name, '>' for another name or a partial file and '?' for comparing. A
// null path shows no name, as for standard output. continuing is set when the output changes in
// mid-file and the progress so far must stay.
void RestoreDialogue::show_output_name(char mark, const char* path, bool continuing) {
  char shown[160];
  size_t n = path != nullptr ? visible_lower_display(path, shown) : 0;
  format::LineCount count = format::count_lines(*info_.geometry, info_.volume_bytes, false, 0);
  progress_.show_output(platform_, mark, {shown, n}, info_.total_lines, count.blocks,
                        options_.quick, continuing);
}

// Stamp and size are tested first, so that the file is read only when both fit. failed means that
// it could not be opened or read, which callers treat as the end of the run and not as a
// difference.
RestoreDialogue::Sameness RestoreDialogue::same_as_header(const char* path,
                                                          const FoundFile& found) {
  const format::HeaderFields& f = info_.fields;
  if (found.attributes & (file_attr::directory | file_attr::volume)) return {false, false};
  if (!options_.ignore_time_stamp && has_stamp_ &&
      (found.stamp.date != stamp_.date || found.stamp.time != stamp_.time))
    return {false, false};
  if (found.size != f.file_size) return {false, false};
  const bool want16 = f.flags & format::header_flag_file_crc16;
  const bool want32 = f.flags & format::header_flag_file_crc32;
  // Without a stored checksum, size and any stamp tested have to do. For an undivided file that is
  // only a first opinion, since compare_run still checks the bytes; for a volume it is final and
  // the volume is skipped.
  if (!want16 && !want32) return {true, false};
  dos::Result<uint16_t> h = platform_.open(path, false);
  if (!h) return {false, true};
  uint16_t crc16 = 0;
  uint32_t crc32 = 0;
  bool read = checksums(*h, f.file_size, crc16, crc32);
  platform_.close(*h);
  if (!read) return {false, true};
  // A checksum the header does not have counts as matching; those it has must all match.
  return {(!want16 || crc16 == f.file_crc16) && (!want32 || crc32 == f.file_crc32), false};
}

// Reads size bytes from the start, for an existing file as well as for a joined one, whose ID
// block lies behind size and stays out of the sums. The results are set on failure too, so callers
// must test the return value first. The file position is moved.
bool RestoreDialogue::checksums(uint16_t handle, uint32_t size, uint16_t& crc16, uint32_t& crc32) {
  notice(text::crc_checking);
  uint16_t r16 = format::crc16_initial;
  uint32_t r32 = format::crc32_initial;
  bool ok = platform_.seek(handle, 0).ok();
  for (uint32_t left = size; ok && left > 0;) {
    uint16_t want = uint16_t(std::min<uint32_t>(left, buffer_.size()));
    dos::Result<uint16_t> got = platform_.read(handle, buffer_.data(), want);
    // The file must hold size bytes, so a read that ends early is a failure just like a read
    // error.
    if (!got || *got != want) {
      ok = false;
      break;
    }
    std::span<const uint8_t> piece(buffer_.data(), want);
    r16 = format::crc16_update(r16, piece);
    r32 = format::crc32_update(r32, piece);
    left -= want;
  }
  notice(texts::crc_erase);
  crc16 = format::crc16_final(r16);
  crc32 = format::crc32_final(r32);
  return ok;
}

RestoreDialogue::Choice RestoreDialogue::choose_undivided(bool continuing) {
  if (!continuing) {
    std::optional<FoundFile> found = platform_.lookup(path_.data());
    if (!found) {
      // The name can turn out to be taken although lookup found nothing. Then same stays false and
      // the numbered search looks for another name.
      Choice c = create_output(plain_, info_.fields.file_size);
      if (c != Choice::taken) return c;
    }
    Sameness same = found ? same_as_header(path_.data(), *found) : Sameness{false, false};
    if (same.failed) {
      stop(Msg::input_read_error);
      return Choice::stop;
    }
    if (same.same) {
      // same_as_header has closed its own handle, so the file is opened again here, at its start,
      // for compare_run.
      dos::Result<uint16_t> h = platform_.open(path_.data(), false);
      if (!h) {
        stop(Msg::compare_read_error);
        return Choice::stop;
      }
      output_ = Output::compare;
      handle_ = *h;
      show_output_name('?', path_.data());
      return Choice::go_on;
    }
  }
  return numbered_search(false, continuing);
}

// Looks at every name.??? of the directory: three digits mark a number as used (and may be
// the same file), "#" and two digits a partial-file number.
RestoreDialogue::Choice RestoreDialogue::numbered_search(bool for_volume, bool continuing) {
  // For an undivided file the result is a same file to compare with or a new numbered file. For a
  // volume a same file means skip, and otherwise a new partial file is made.
  RestoreName any = with_extension(plain_, "???");
  if (path_of(any, pattern_.data()) == 0) {
    stop(Msg::file_creation_error);
    return Choice::stop;
  }
  FoundFile found;
  for (bool more = platform_.find_first(pattern_.data(), found); more;
       more = platform_.find_next(found)) {
    std::string_view extension = extension_of(found.name);
    if (int p = partial_extension(extension); p >= 0) set_bit(used_partials_.data(), unsigned(p));
    int n = numbered_extension(extension);
    if (n < 0) continue;
    // With name.000 and name.002 present, bits 0 and 2 are set and the first byte is 5; if neither
    // is the same file, the new one becomes name.001.
    set_bit(used_numbers_.data(), unsigned(n));
    // The examined numbers outlast this call. When comparing fails later and the search runs
    // again, files already tried are passed over, so the same file is not chosen twice.
    if (bit(examined_numbers_.data(), unsigned(n))) continue;
    set_bit(examined_numbers_.data(), unsigned(n));
    if (path_of(numbered_name(plain_, uint16_t(n)), work_path_.data()) == 0) continue;
    Sameness same = same_as_header(work_path_.data(), found);
    if (same.failed) {
      stop(Msg::input_read_error);
      return Choice::stop;
    }
    if (!same.same) continue;
    if (for_volume) {
      say_is_the_same(work_path_.data());
      return Choice::skip;
    }
    dos::Result<uint16_t> h = platform_.open(work_path_.data(), false);
    if (!h) {
      stop(Msg::compare_read_error);
      return Choice::stop;
    }
    if (continuing) {
      // Another same file: compare mode goes on with it if it starts with the bytes found
      // equal so far.
      if (!starts_with_equal_bytes(handle_, *h)) {
        platform_.close(*h);
        continue;
      }
      platform_.close(handle_);
    }
    output_ = Output::compare;
    handle_ = *h;
    std::copy(work_path_.begin(), work_path_.end(), path_.begin());
    show_output_name('?', path_.data(), continuing);
    return Choice::go_on;
  }
  if (for_volume) {
    for (uint8_t p = 0; p < 100; ++p) {
      if (bit(used_partials_.data(), p)) continue;
      // partial_ makes end() write the ID block or join the file. The block is built here with
      // this volume already marked, but it reaches the disk only in end(), after the volume's
      // data.
      partial_ = true;
      id_block_ = format::make_id_block(info_.record, info_.fields.file_size);
      format::mark_volume_written(id_block_, info_.volume);
      Choice c = create_output(partial_name(plain_, p),
                               uint64_t(info_.fields.file_size) + format::id_block_size);
      if (c != Choice::taken) return c;
      partial_ = false;
    }
  } else {
    for (uint16_t n = 0; n < 1000; ++n) {
      if (bit(used_numbers_.data(), n)) continue;
      // A file can take the number after the directory was read. The answer taken then leads on to
      // the next free number; when none is left, the run ends with a creation error.
      Choice c = create_output(numbered_name(plain_, n), info_.fields.file_size);
      if (c != Choice::taken) return c;
    }
  }
  stop(Msg::file_creation_error);
  return Choice::stop;
}

// Works in work_path_ and changes path_ only once the file exists, so a failed try leaves the
// current output's path intact. taken asks the caller to try another name.
RestoreDialogue::Choice RestoreDialogue::create_output(const RestoreName& name, uint64_t needed) {
  if (path_of(name, work_path_.data()) == 0) {
    stop(Msg::file_creation_error);
    return Choice::stop;
  }
  std::optional<uint32_t> free = platform_.free_bytes(work_path_.data());
  if (!free) {
    stop(Msg::file_creation_error);
    return Choice::stop;
  }
  // needed has 64 bits because a partial file adds its ID block: 4,294,967,295 + 260 would wrap in
  // 32 bits and seem to fit. Too little space skips this kez file but does not end the run.
  if (needed > *free) {
    platform_.kez_file_failed();
    char number[20];
    say(message(Msg::disk_full).text);
    say(text::bytes_open);
    say({number, format_decimal64(needed, number)});
    say(text::bytes_close);
    say(text::skip_notice);
    return Choice::skip;
  }
  dos::Result<uint16_t> h = platform_.create_new(work_path_.data());
  // Access denied counts as a taken name too, as DOS reports it for an existing name that cannot
  // be replaced, such as a directory.
  if (!h && (h.error() == dos::Error::file_exists || h.error() == dos::Error::access_denied))
    return Choice::taken;
  if (!h) {
    stop(Msg::file_creation_error);
    return Choice::stop;
  }
  // Set as soon as the file exists, so that an error from here on leads to its deletion unless /kp
  // is given.
  created_ = true;
  output_name_ = name;
  std::copy(work_path_.begin(), work_path_.end(), path_.begin());
  // Leaving compare mode, the counter and the marks so far stay.
  show_output_name(name.text() == plain_.text() ? 0 : '>', path_.data(),
                   output_ == Output::compare);
  if (output_ == Output::compare) {
    // Leaving compare mode: the bytes found equal so far come from the old compare file.
    bool copied = copy_equal_bytes(handle_, *h);
    // handle_ and output_ change to the new file before copied is looked at. stop() then closes
    // and deletes the incomplete new file instead of passing over a compare file.
    platform_.close(handle_);
    handle_ = *h;
    output_ = Output::file;
    if (!copied) {
      stop(Msg::compare_read_error);
      return Choice::stop;
    }
    return Choice::go_on;
  }
  output_ = Output::file;
  handle_ = *h;
  return Choice::go_on;
}

void RestoreDialogue::say_is_the_same(const char* path) {
  say(message(Msg::file_quote).text);
  say_path(path);
  say(message(Msg::is_the_same).text);
  say(text::quiet_skip_notice);
}

// An earlier partial file comes first, because this volume belongs with the others. Next a
// complete file of the plain name makes the volume needless, and only then is a new partial file
// started.
RestoreDialogue::Choice RestoreDialogue::choose_volume() {
  if (find_partial_file()) {
    if (format::volume_written(id_block_, info_.volume)) {
      platform_.close(handle_);
      output_ = Output::none;
      say_is_the_same(path_.data());
      return Choice::skip;
    }
    // Marked in memory only. If the volume fails, the block in the file still lacks it, and it can
    // be restored again later.
    format::mark_volume_written(id_block_, info_.volume);
    partial_ = true;
    output_ = Output::file;
    show_output_name('>', path_.data());
  } else {
    if (path_of(plain_, path_.data()) == 0) {
      stop(Msg::file_creation_error);
      return Choice::stop;
    }
    if (std::optional<FoundFile> found = platform_.lookup(path_.data())) {
      Sameness same = same_as_header(path_.data(), *found);
      if (same.failed) {
        stop(Msg::input_read_error);
        return Choice::stop;
      }
      if (same.same) {
        say_is_the_same(path_.data());
        return Choice::skip;
      }
    }
    Choice c = numbered_search(true, false);
    if (c != Choice::go_on) return c;
  }
  // Volumes may come in any order, because each is written at its own place: one with
  // output_offset 1000 starts at byte 1000, whatever is there before it.
  if (!platform_.seek(handle_, info_.output_offset)) {
    stop(Msg::file_write_error);
    return Choice::stop;
  }
  return Choice::go_on;
}

// A partial file of this kez file: name.#dd, a plain file of size + 260 bytes whose ID block
// names the same stored file. Leaves it open for reading and writing in handle_.
bool RestoreDialogue::find_partial_file() {
  const uint32_t size = info_.fields.file_size;
  const format::IdBlock wanted = format::make_id_block(info_.record, size);
  if (path_of(with_extension(plain_, "#??"), pattern_.data()) == 0) return false;
  FoundFile found;
  for (bool more = platform_.find_first(pattern_.data(), found); more;
       more = platform_.find_next(found)) {
    int number = partial_extension(extension_of(found.name));
    if (number < 0 || (found.attributes & not_plain_file)) continue;
    // This can match because end() sets the stored stamp on a partial file after each volume, and
    // delete_or_keep does so after a failed one.
    if (!options_.ignore_time_stamp && has_stamp_ &&
        (found.stamp.date != stamp_.date || found.stamp.time != stamp_.time))
      continue;
    // The ID block is written at offset size even while volumes are missing, so an unfinished file
    // has its full length: 1260 bytes for a file of 1000.
    if (found.size != size + format::id_block_size) continue;
    if (path_of(partial_name(plain_, uint8_t(number)), work_path_.data()) == 0) continue;
    dos::Result<uint16_t> h = platform_.open(work_path_.data(), true);
    if (!h) continue;
    // Read into the instance's own memory: DOS takes no other buffer.
    format::IdBlock& present = id_block_;
    // Each candidate read overwrites id_block_, even if it does not match; numbered_search builds
    // a new block before it creates a file. After a match the block tells choose_volume which
    // volumes are present.
    dos::Result<uint16_t> got = platform_.seek(*h, size).ok()
                                    ? platform_.read(*h, present.data(), uint16_t(present.size()))
                                    : dos::Result<uint16_t>(dos::Error::seek_error);
    if (got && *got == present.size() && format::id_blocks_match(present, wanted) &&
        format::id_block_offset(present) == size) {
      handle_ = *h;
      output_name_ = partial_name(plain_, uint8_t(number));
      std::copy(work_path_.begin(), work_path_.end(), path_.begin());
      return true;
    }
    platform_.close(*h);
  }
  return false;
}

// ---- progress ----

void RestoreDialogue::line_done() {
  progress_.line_done(platform_);
}

// A block without repairs is marked 'o', one with 3 rebuilt lines '3'. The mark is a digit only up
// to 9. The total is kept for the host notices.
void RestoreDialogue::block_ended(uint8_t repaired_lines) {
  rebuilt_lines_ += repaired_lines;
  progress_.block_mark(platform_, repaired_lines == 0 ? 'o' : char('0' + repaired_lines));
}

void RestoreDialogue::block_failed() {
  progress_.block_mark(platform_, 'x');
}

// ---- data ----

SinkAnswer RestoreDialogue::data(std::span<const uint8_t> bytes) {
  if (output_ == Output::compare) return compare_run(bytes);
  return write_output(bytes);
}

SinkAnswer RestoreDialogue::write_output(std::span<const uint8_t> bytes) {
  return written(platform_.write(handle_, bytes));
}

// Writes out what the platform holds for the output.
SinkAnswer RestoreDialogue::flush() {
  // In compare mode nothing has been written. For the others a write error may show up only here,
  // so end() flushes before it reports success.
  if (output_ != Output::file && output_ != Output::standard_output) return SinkAnswer::go_on;
  return written(platform_.flush(handle_));
}

// A console that stopped at ^Z abandons the kez file (message 33 on standard error and
// standard output); any other short write ends the run.
SinkAnswer RestoreDialogue::written(WriteOutcome w) {
  if (w == WriteOutcome::ok) return SinkAnswer::go_on;
  if (w == WriteOutcome::stopped_at_ctrl_z && output_ == Output::standard_output) {
    platform_.kez_file_failed();
    say(message(Msg::ctrl_z_detected).text);
    if (!options_.headings_to_stderr) platform_.output_text(message(Msg::ctrl_z_detected).text);
    // With output_ at none, later calls to end() or delete_or_keep find nothing to finish, and the
    // kez file is not counted as restored.
    output_ = Output::none;
    return SinkAnswer::abandon;
  }
  return stop(Msg::file_write_error);
}

SinkAnswer RestoreDialogue::compare_run(std::span<const uint8_t> bytes) {
  static_assert(std::tuple_size_v<decltype(scratch_)> >= format::max_data_run);
  dos::Result<uint16_t> got = platform_.read(handle_, scratch_.data(), uint16_t(bytes.size()));
  if (!got) return stop(Msg::compare_read_error);
  // A short read means that the existing file ends too soon, which is a difference and not an
  // error. compared_ grows by whole runs only: if it is 1024 and a run of 128 differs at its last
  // byte, it stays 1024 and the whole run is passed on.
  if (*got == bytes.size() && std::equal(bytes.begin(), bytes.end(), scratch_.begin())) {
    compared_ += uint32_t(bytes.size());
    return SinkAnswer::go_on;
  }
  return leave_compare_mode(bytes);
}

// The compare file differs after all: the numbered search goes on from where it stopped; the
// bytes found equal so far come along into whatever it chooses.
SinkAnswer RestoreDialogue::leave_compare_mode(std::span<const uint8_t> bytes) {
  // The bytes at hand are not part of compared_ yet, so after the change they must still be
  // compared or written.
  Choice c = numbered_search(false, true);
  if (c == Choice::stop) return SinkAnswer::stop;
  // There was no room for a new file. The compare file is still open and is closed here, as
  // nothing else will do it.
  if (c == Choice::skip) {
    if (output_ == Output::compare) platform_.close(handle_);
    output_ = Output::none;
    return SinkAnswer::abandon;
  }
  if (output_ == Output::compare) {
    // The new compare file has to stand just behind the equal bytes. compare_run may come back
    // here if it differs too, but this ends, because numbered_search offers each number once.
    if (!platform_.seek(handle_, compared_)) return stop(Msg::compare_read_error);
    return compare_run(bytes);
  }
  // create_output has already copied the equal bytes, so the new file stands at offset compared_
  // and this run follows directly.
  return write_output(bytes);
}

// The source was read past the equal bytes, so it goes back to its start; the target is new and
// stands at 0. With compared_ at 0 nothing is copied.
bool RestoreDialogue::copy_equal_bytes(uint16_t from, uint16_t to) {
  if (!platform_.seek(from, 0)) return false;
  for (uint32_t left = compared_; left > 0;) {
    uint16_t want = uint16_t(std::min<uint32_t>(left, scratch_.size()));
    dos::Result<uint16_t> got = platform_.read(from, scratch_.data(), want);
    if (!got || *got != want) return false;
    if (platform_.write(to, {scratch_.data(), want}) != WriteOutcome::ok) {
      stop(Msg::file_write_error);
      return false;
    }
    left -= want;
  }
  return true;
}

// Each file needs its own buffer for the comparison. A seek or read error counts as a difference,
// so that the candidate is merely passed over. With compared_ at 0 the files count as equal.
bool RestoreDialogue::starts_with_equal_bytes(uint16_t a, uint16_t b) {
  if (!platform_.seek(a, 0) || !platform_.seek(b, 0)) return false;
  for (uint32_t left = compared_; left > 0;) {
    uint16_t want = uint16_t(std::min<uint32_t>(left, scratch_.size()));
    dos::Result<uint16_t> ga = platform_.read(a, scratch_.data(), want);
    dos::Result<uint16_t> gb = platform_.read(b, scratch2_.data(), want);
    if (!ga || !gb || *ga != want || *gb != want ||
        !std::equal(scratch_.begin(), scratch_.begin() + want, scratch2_.begin()))
      return false;
    left -= want;
  }
  return true;
}

// ---- the end of a kez file ----

SinkAnswer RestoreDialogue::end() {
  // Data held back must be out before the file is measured, stamped or closed. An abandoned
  // console output has been reported already, so the run goes on with the next kez file.
  if (SinkAnswer a = flush(); a != SinkAnswer::go_on) {
    return a == SinkAnswer::abandon ? SinkAnswer::go_on : a;
  }
  const format::HeaderFields& f = info_.fields;
  bool completed = false;
  switch (output_) {
    case Output::none:
      return SinkAnswer::go_on;
    case Output::compare:
      // All bytes were equal, so the existing file stays as it is; it is counted neither as a
      // restored file nor as a volume.
      platform_.close(handle_);
      output_ = Output::none;
      notice(texts::files_same);
      return SinkAnswer::go_on;
    case Output::standard_output:
      output_ = Output::none;
      break;
    case Output::file:
      if (partial_) {
        uint8_t received = 0;
        // Counts from volume 1 up to the first gap: with 1, 2 and 4 of 4 present, received is 2
        // and the file is incomplete. Then the ID block is written at file_size, to be found again
        // by the next volume.
        while (received < info_.volumes && format::volume_written(id_block_, uint8_t(received + 1)))
          ++received;
        completed = received == info_.volumes;
        if (completed) {
          Completion c = complete_divided_file();
          if (c == Completion::failed) return SinkAnswer::stop;
          if (c == Completion::checksum_error) {
            platform_.kez_file_failed();
            return delete_or_keep();
          }
        } else if (!platform_.seek(handle_, f.file_size) ||
                   platform_.write(handle_, id_block_) != WriteOutcome::ok ||
                   platform_.flush(handle_) != WriteOutcome::ok) {
          return stop(Msg::file_write_error);
        }
      }
      // Set after the last write and just before closing, since writing would give the file the
      // current time. On failure the file keeps its data and its present name, but the kez file
      // counts as failed.
      if (has_stamp_ && !platform_.set_stamp(handle_, stamp_)) {
        platform_.kez_file_failed();
        say(message(Msg::restore_stamp_error).text);
        say(text::skip_notice);
        platform_.close(handle_);
        output_ = Output::none;
        return SinkAnswer::go_on;
      }
      // output_ stays at file until the close succeeds, so that stop() still applies the
      // delete-or-keep rule.
      if (!platform_.close(handle_)) return stop(Msg::file_write_error);
      output_ = Output::none;
      if (completed) rename_completed();
      break;
  }
  // A volume that completes its divided file counts as the file.
  if (info_.divided() && !completed) {
    notice(texts::volume_restored);
    platform_.count_volume();
  } else {
    notice(texts::file_restored);
    platform_.count_file();
  }
  if (options_.host_notices) say_host_notices(completed);
  return SinkAnswer::go_on;
}

void RestoreDialogue::say_host_notices(bool completed) {
  if (rebuilt_lines_ > 0) {
    char number[10];
    notice(texts::lines_rebuilt_open);
    notice({number, format_decimal(rebuilt_lines_, number)});
    notice(texts::lines_rebuilt_close);
  }
  if (partial_ && !completed) say_missing_volumes();
}

// The volumes a partial file still waits for, as ranges: "2-3, 5 (of 5) in 'test.#00'".
void RestoreDialogue::say_missing_volumes() {
  char number[10];
  notice(texts::missing_open);
  bool first = true;
  for (unsigned v = 1; v <= info_.volumes; ++v) {
    if (format::volume_written(id_block_, uint8_t(v))) continue;
    // With 1 and 4 of 5 present, v = 2 runs on to last = 3 and gives "2-3"; the loop then passes
    // over 4 and gives "5". Setting v to last keeps 3 from being listed again.
    unsigned last = v;
    while (last < info_.volumes && !format::volume_written(id_block_, uint8_t(last + 1))) ++last;
    if (!first) notice(texts::list_comma);
    first = false;
    notice({number, format_decimal(v, number)});
    if (last > v) {
      notice(texts::range_dash);
      notice({number, format_decimal(last, number)});
    }
    v = last;
  }
  notice(texts::missing_of);
  notice({number, format_decimal(info_.volumes, number)});
  notice(texts::missing_in);
  char shown[160];
  notice({shown, lower_display(path_.data(), shown)});
  notice(texts::missing_close);
}

// Tests the joined file's checksums and cuts off the ID block; false when a checksum fails.
RestoreDialogue::Completion RestoreDialogue::complete_divided_file() {
  const format::HeaderFields& f = info_.fields;
  notice(texts::completion_open);
  uint16_t crc16 = 0;
  uint32_t crc32 = 0;
  if (!checksums(handle_, f.file_size, crc16, crc32)) {
    stop(Msg::compare_read_error);
    return Completion::failed;
  }
  const bool has16 = f.flags & format::header_flag_file_crc16;
  const bool has32 = f.flags & format::header_flag_file_crc32;
  bool bad = false;
  // Both checksums are tested before the decision, so both messages appear when both are wrong.
  if (has16 && crc16 != f.file_crc16) {
    say(message(Msg::crc16_error).text);
    bad = true;
  }
  if (has32 && crc32 != f.file_crc32) {
    say(message(Msg::crc32_error).text);
    bad = true;
  }
  if (bad) {
    // The file may have been started by an earlier run, when created_ is false. This mark lets
    // delete_unless_kept remove it all the same.
    delete_marked_ = true;
    return Completion::checksum_error;
  }
  notice(has16 && has32 ? texts::crcs_ok
         : has16        ? texts::crc16_ok
         : has32        ? texts::crc32_ok
                        : texts::crcs_unavailable);
  // Only a file that passed its checksums loses its ID block: one of 1260 bytes is cut at 1000,
  // the stored size.
  if (!platform_.seek(handle_, f.file_size) || !platform_.truncate(handle_)) {
    stop(Msg::file_write_error);
    return Completion::failed;
  }
  return Completion::done;
}

// The joined file takes the stored extension, or the first free numbered one.
void RestoreDialogue::rename_completed() {
  // Taken from the header again, as plain_ may have got a "_" in front and output_name_ has the
  // partial extension.
  RestoreName stored = safe_name(info_.fields.name, options_.lower_case_names);
  notice(texts::rename_indent);
  // n = -1 stands for the stored extension: test.#00 becomes test.txt, or test.000 if that fails,
  // up to test.999. A failed rename for whatever reason leads to the next name. path_ keeps the
  // old name, which end() no longer needs for a completed file.
  for (int n = -1; n < 1000; ++n) {
    RestoreName target = n < 0 ? with_extension(output_name_, stored.extension())
                               : numbered_name(output_name_, uint16_t(n));
    if (path_of(target, work_path_.data()) == 0) continue;
    if (platform_.rename(path_.data(), work_path_.data())) {
      char shown[160];
      notice(texts::renamed);
      notice({shown, lower_display(work_path_.data(), shown)});
      notice(texts::quote_close);
      return;
    }
  }
  // The file keeps its partial name but still counts as restored; the path shown is the last one
  // tried.
  say(texts::not_renamed);
  say_path(work_path_.data());
  say(texts::quote_close);
}

// ---- failures ----

SinkAnswer RestoreDialogue::failure(format::RestoreFailure what,
                                    std::span<const format::ErrorLine> error_lines) {
  platform_.kez_file_failed();
  switch (what) {
    case format::RestoreFailure::stream_crc:
      say(message(Msg::crc_error_abort).text);
      break;
    case format::RestoreFailure::too_many_errors:
      say(message(Msg::three_errors_abort).text);
      break;
    case format::RestoreFailure::file_crc16:
      say(texts::line_end);
      say(message(Msg::crc16_error).text);
      break;
    case format::RestoreFailure::file_crc32:
      say(texts::line_end);
      say(message(Msg::crc32_error).text);
      break;
  }
  SinkAnswer answer = delete_or_keep();
  // After a stop the run has ended with its own message, so no list follows. The other failures
  // have no list of lines to show.
  if (answer == SinkAnswer::stop || what != format::RestoreFailure::too_many_errors) return answer;
  say(texts::error_lines);
  for (const format::ErrorLine& line : error_lines) {
    char number[10];
    say(texts::error_line_open);
    say({number, format_decimal(line.input_line, number)});
    say(texts::error_line_arrow);
    char c = char(line.line_character);
    say({&c, 1});
    say(texts::error_line_close);
  }
  say(texts::line_end);
  return answer;
}

void RestoreDialogue::abandon_output() {
  // The answer can be dropped: if the run has to end, stop() has already called fatal().
  delete_or_keep();
}

SinkAnswer RestoreDialogue::delete_or_keep() {
  switch (output_) {
    case Output::none:
    case Output::standard_output:
      output_ = Output::none;
      return SinkAnswer::go_on;
    case Output::compare:
      platform_.close(handle_);
      output_ = Output::none;
      return SinkAnswer::go_on;
    case Output::file:
      break;
  }
  // A failed flush has gone through stop(), which closed the file and applied the delete-or-keep
  // rule, so nothing may be done with handle_ after it.
  if (SinkAnswer a = flush(); a == SinkAnswer::stop) return a;
  // The file may stay, by /kp or as an earlier partial file, and find_partial_file needs the stamp
  // to recognise it again.
  if (has_stamp_) platform_.set_stamp(handle_, stamp_);
  dos::Status closed = platform_.close(handle_);
  output_ = Output::none;
  // delete_unless_kept writes straight to the console and not through say(), so pending progress
  // has to be put out here.
  progress_.flush(platform_);
  dos::Status removed = delete_unless_kept();
  // The file is closed and output_ is none by now, so stop() only reports the error and does not
  // try to delete the file again.
  if (!closed || !removed) return stop(Msg::file_write_error);
  return SinkAnswer::go_on;
}

}  // namespace kez
