// Drives, directories and the running batch file. The directory stacks live in variables of
// the target environment (XCDDTMP, PUSHDTMP), so they outlast each run of QX. Every path these
// commands print uses the separator of the run settings.
#include "dos/api/files.h"
#include "dos/api/structures.h"
#include "dos/api/system.h"
#include "qx/commands.h"
#include "qx/disk.h"

namespace qx {
namespace {

constexpr uint16_t changed = 0, not_changed = 1;
constexpr std::string_view xcdd_variable = "XCDDTMP=";
constexpr std::string_view pushd_variable = "PUSHDTMP=";
// A PUSHDTMP string (name, "=", value and its NUL) this long takes no further entry.
constexpr uint16_t pushd_limit = 230;
constexpr uint16_t directory_capacity = 64;  // what 47h writes: 63 bytes and the NUL

// The stack values are built here (HELP, the buffer's other user, never runs with them).
uint8_t* value_buffer(Qx& qx) {
  return qx.help.chunk.data();
}

uint16_t length_of(const char* s) {
  uint16_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

char current_drive_letter() {
  return char('A' + dos::get_drive());
}

// Appends text to a value being built, with DOS's separators made the run settings' one.
struct ValueBuilder {
  Qx& qx;
  uint8_t* bytes;
  uint16_t length = 0;
  uint16_t capacity;

  void add(uint8_t c) {
    if (length < capacity) bytes[length++] = c;
  }
  void add_path(const char* text) {
    for (uint16_t i = 0; text[i] != 0; ++i) {
      if (pair_at(text, i)) {
        add(uint8_t(text[i]));
        add(uint8_t(text[++i]));
      } else {
        add(is_path_separator(uint8_t(text[i])) ? uint8_t(qx.settings.path_separator)
                                                : uint8_t(text[i]));
      }
    }
  }
  // "D:", the separator and the current directory of the current drive.
  void add_current_place(char* scratch) {
    add(uint8_t(current_drive_letter()));
    add(':');
    add(uint8_t(qx.settings.path_separator));
    if (!dos::get_current_directory(0, scratch)) scratch[0] = 0;
    add_path(scratch);
  }
};

// Selects the drive a target begins with ("D:..."), and answers the rest.
char* select_drive_of(char* target) {
  if (is_letter(uint8_t(target[0])) && target[1] == ':') {
    dos::set_drive(uint8_t(to_upper(uint8_t(target[0])) - 'A'));
    return target + 2;
  }
  return target;
}

// Changes to directory (in DOS memory), without a final separator unless it is the root: 0
// changed, 1 failed. An empty directory (a target that was only a drive) fails.
uint16_t change_to(char* directory) {
  uint16_t n = length_of(directory);
  uint16_t last = 0xFFFF;
  for (uint16_t i = 0; i < n; ++i) {
    if (pair_at(directory, i))
      ++i;
    else
      last = i;
  }
  if (n > 1 && last == n - 1 && is_path_separator(uint8_t(directory[last]))) directory[last] = 0;
  if (directory[0] == 0) return not_changed;
  return dos::change_directory(directory) ? changed : not_changed;
}

// The change-directory rule of CDD, XCDD and PUSHD.
uint16_t change_directory_rule(char* target) {
  return change_to(select_drive_of(target));
}

// ---- The running batch file ----

constexpr uint16_t int24_segment = 0x0092;  // the segment word of the INT 24h vector
constexpr uint16_t block_scan = 128;

// The block where the command interpreter keeps the running batch file: the first block
// owned by the interpreter (the segment of its INT 24h vector) that begins with 0; under
// DOS 2 the first one whose first 128 bytes hold ".BA", a byte and a NUL. 0 when none.
uint16_t find_batch_block(const Qx& qx) {
  const uint16_t owner = dos::peek16(dos::FarPtr{int24_segment, 0});
  dos::Mcb block(dos::first_mcb());
  for (uint16_t guard = 0; guard < 0x1000 && block.valid(); ++guard) {
    if (block.owner() == owner) {
      const uint16_t data = block.data_segment();
      if (qx.settings.dos_version.major >= 3) {
        if (dos::peek8(dos::FarPtr{0, data}) == 0) return data;
      } else {
        for (uint16_t i = 4; i < block_scan; ++i) {
          if (dos::peek8(dos::FarPtr{i, data}) == 0 &&
              dos::peek8(dos::FarPtr{uint16_t(i - 4), data}) == '.' &&
              dos::peek8(dos::FarPtr{uint16_t(i - 3), data}) == 'B' &&
              dos::peek8(dos::FarPtr{uint16_t(i - 2), data}) == 'A') {
            return data;
          }
        }
      }
    }
    if (block.last()) break;
    block = block.next();
  }
  return 0;
}

// Where the full name of the batch file starts in the batch block: one byte before the ":"
// found searching back from ".BAT"; none when the block holds no such name.
dos::FarPtr batch_name_in_block(uint16_t block) {
  for (uint16_t i = 0; i + 3 < block_scan; ++i) {
    if (dos::peek8(dos::FarPtr{i, block}) != '.' ||
        dos::peek8(dos::FarPtr{uint16_t(i + 1), block}) != 'B' ||
        dos::peek8(dos::FarPtr{uint16_t(i + 2), block}) != 'A' ||
        dos::peek8(dos::FarPtr{uint16_t(i + 3), block}) != 'T') {
      continue;
    }
    for (uint16_t back = 0; back < block_scan && back <= i; ++back) {
      const uint16_t at = uint16_t(i - back);
      if (dos::peek8(dos::FarPtr{at, block}) == ':') {
        return at == 0 ? dos::FarPtr{0, 0} : dos::FarPtr{uint16_t(at - 1), block};
      }
    }
    return dos::FarPtr{0, 0};
  }
  return dos::FarPtr{0, 0};
}

// Embedded: the selfbatch program is the batch file, and its name is the program-name trailer
// of the launcher's own environment, kept only with option flag 40h. The launcher's segment is
// the segment of the far jump in QX's exit gate (image offset 14).
constexpr uint16_t gate_segment_offset = 0x10E;
constexpr uint16_t launcher_option_flags = 0x116;
constexpr uint8_t launcher_keeps_environment = 0x40;

dos::FarPtr launcher_program_name(const Qx& qx) {
  const uint16_t launcher = dos::peek16(dos::FarPtr{gate_segment_offset, qx.psp()});
  if (!(dos::peek8(dos::FarPtr{launcher_option_flags, launcher}) & launcher_keeps_environment)) {
    return dos::FarPtr{0, 0};
  }
  const uint16_t env = dos::Psp(launcher).environment();
  if (env == 0) return dos::FarPtr{0, 0};
  constexpr uint16_t limit = 0x8000;
  for (uint16_t i = 0; i + 4 < limit; ++i) {
    if (dos::peek8(dos::FarPtr{i, env}) == 0 &&
        dos::peek8(dos::FarPtr{uint16_t(i + 1), env}) == 0 &&
        dos::peek16(dos::FarPtr{uint16_t(i + 2), env}) == 1) {
      return dos::FarPtr{uint16_t(i + 4), env};
    }
  }
  return dos::FarPtr{0, 0};
}

// The batch file's full name: the launcher's program when embedded and the launcher kept its
// environment; else (also embedded, where the interpreter runs the virtual batch file) the
// name in the interpreter's batch block.
dos::FarPtr batch_file_name(const Qx& qx) {
  if (qx.settings.embedded) {
    const dos::FarPtr name = launcher_program_name(qx);
    if (name.seg != 0) return name;
  }
  const uint16_t block = find_batch_block(qx);
  if (block == 0) return dos::FarPtr{0, 0};
  return batch_name_in_block(block);
}

}  // namespace

uint16_t get_drv(Qx&, const Call&) {
  return dos::get_drive();
}

// Bits of the variant: 1 the drive, 2 the path, 4 a final separator.
uint16_t cur_path(Qx& qx, const Call& call) {
  qx.guard_on();
  const uint8_t drive = read_drive(qx);
  if (call.variant & 1) {
    qx.put(drive == 0 ? uint8_t(current_drive_letter()) : to_upper(uint8_t(qx.token(1)[0])));
    qx.put(':');
  }
  if (!(call.variant & 2)) return 0;
  qx.put(uint8_t(qx.settings.path_separator));
  char* directory = qx.token(0);
  if (!dos::get_current_directory(drive, directory)) return 0;
  put_path(qx, directory);
  if ((call.variant & 4) && directory[0] != 0) qx.put(uint8_t(qx.settings.path_separator));
  return 0;
}

uint16_t cdd(Qx& qx, const Call& call) {
  qx.guard_on();
  if (call.no_arguments) return 255;
  qx.read_token(qx.token(0));
  return change_directory_rule(qx.token(0));
}

uint16_t xcdd(Qx& qx, const Call& call) {
  qx.guard_on();
  if (call.no_arguments) return 255;
  qx.read_token(qx.token(0));
  ValueBuilder value{qx, value_buffer(qx), 0, help_chunk_capacity};
  value.add(uint8_t(current_drive_letter()));
  value.add(':');
  char* directory = select_drive_of(qx.token(0));
  value.add(uint8_t(qx.settings.path_separator));
  char* scratch = qx.token(1);
  if (!dos::get_current_directory(0, scratch)) scratch[0] = 0;
  value.add_path(scratch);
  qx.write_own_variable(xcdd_variable, value.bytes, value.length);
  return change_to(directory);
}

uint16_t xpop(Qx& qx, const Call&) {
  qx.guard_on();
  char* saved = qx.token(0);
  const int length =
      qx.read_variable(xcdd_variable, reinterpret_cast<uint8_t*>(saved), token_capacity);
  if (length < 2) return not_changed;
  if (change_to(saved + 2) != changed) return not_changed;
  dos::set_drive(uint8_t(to_upper(uint8_t(saved[0])) - 'A'));
  return changed;
}

uint16_t pushd(Qx& qx, const Call& call) {
  qx.guard_on();
  if (call.no_arguments) return 255;
  qx.read_token(qx.token(0));
  uint8_t* value = value_buffer(qx);
  const int old = qx.read_variable(pushd_variable, value, help_chunk_capacity);
  if (old >= 0 && pushd_variable.size() + uint16_t(old) + 1 >= pushd_limit) {
    qx.fail(Message::variable_too_long);
  }
  ValueBuilder entry{qx, value, uint16_t(old < 0 ? 0 : old), help_chunk_capacity};
  if (old >= 0) entry.add(';');
  entry.add_current_place(qx.token(1));
  // The own variable holds its name and at most this much; a stack that would not fit is too
  // long, rather than cut short.
  if (pushd_variable.size() + entry.length > own_capacity) qx.fail(Message::variable_too_long);
  qx.write_own_variable(pushd_variable, entry.bytes, entry.length);
  return change_directory_rule(qx.token(0));
}

uint16_t popd(Qx& qx, const Call&) {
  qx.guard_on();
  constexpr uint16_t examined = 256;
  uint8_t* value = value_buffer(qx);
  const int length = qx.read_variable(pushd_variable, value, examined + 1);
  if (length < 0) return not_changed;
  const char* text = reinterpret_cast<const char*>(value);
  int last = -1;  // the ";" before the last entry
  for (uint16_t i = 0; i < uint16_t(length); ++i) {
    if (pair_at(text, i))
      ++i;
    else if (text[i] == ';')
      last = i;
  }
  char* entry = qx.token(0);
  uint16_t n = 0;
  for (uint16_t i = uint16_t(last + 1); i < uint16_t(length) && n < token_capacity - 1; ++i) {
    entry[n++] = text[i];
  }
  entry[n] = 0;
  if (n < 2) return not_changed;
  const char drive = char(to_upper(uint8_t(entry[0])));
  if (drive >= 'A' && drive <= 'Z') dos::set_drive(uint8_t(drive - 'A'));
  if (change_to(entry + 2) != changed) return not_changed;
  qx.write_own_variable(pushd_variable, value, uint16_t(last < 0 ? 0 : last));
  return changed;
}

// DSPBATDRV 0, DSPBATDRVPATH 1, DSPBATFULLNAME 2.
uint16_t dsp_bat(Qx& qx, const Call& call) {
  const dos::FarPtr at = batch_file_name(qx);
  if (at.seg == 0) return 255;
  constexpr uint16_t name_copy = 256;
  char* name = reinterpret_cast<char*>(qx.help.line.data());
  dos::copy_from_far(name, at, name_copy - 1);
  name[name_copy - 1] = 0;
  uint16_t length = 0;
  while (name[length] != 0 && name[length] != cr) {
    if (pair_at(name, length)) {
      length = uint16_t(length + 2);
      continue;
    }
    name[length] = char(to_upper(uint8_t(name[length])));
    ++length;
  }
  name[length] = 0;
  if (length < 2) return 255;
  qx.put(uint8_t(name[0]));
  qx.put(uint8_t(name[1]));
  if (call.variant == 0) return 0;
  uint16_t last = 0;  // the last separator
  for (uint16_t i = 2; i < length; ++i) {
    if (pair_at(name, i))
      ++i;
    else if (is_path_separator(uint8_t(name[i])))
      last = i;
  }
  // The directory, its final separator only when it is the root's.
  const uint16_t directory_end = last == 0 ? 2 : last == 2 ? 3 : last;
  put_path(qx, name + 2, uint16_t(directory_end - 2));
  if (call.variant == 2) put_path(qx, name + directory_end);
  return 0;
}

uint16_t dsp_bat_segment(Qx& qx, const Call&) {
  const uint16_t block = find_batch_block(qx);
  if (block == 0) return 255;
  qx.put_hex4(block);
  return 0;
}

}  // namespace qx
