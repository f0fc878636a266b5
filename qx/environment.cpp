// The environment writer: finds the environment block of a running command interpreter and
// edits it in place, and GETENVSIZE, GETENVFREE, DSPENVSEGMENT.
#include "dos/api/shift_jis.h"
#include "dos/api/structures.h"
#include "qx/commands.h"
#include "qx/text.h"

namespace qx {
namespace {

constexpr uint16_t launcher_service = 0x42FE;
constexpr uint16_t rom_segments = 0xC000;
constexpr uint16_t chain_limit = 4096;  // blocks walked before a chain counts as broken
constexpr uint16_t result_cap = 254;

uint8_t env_byte(EnvBlock env, uint16_t off) {
  return dos::peek8(dos::FarPtr{off, env.segment});
}

// The ends of the variables: where the terminating NUL stands (the insertion point of a new
// variable) and E, the end of what is in use (past the program-name trailer when there is
// one, else the last string's NUL). ok is false when the block holds no terminating NUL.
struct EnvEnd {
  bool ok;
  uint16_t insert;
  int32_t used;
};

EnvEnd env_end(EnvBlock env) {
  if (env.size == 0) return {false, 0, 0};
  uint16_t insert = 0;
  if (env_byte(env, 0) != 0) {
    uint16_t i = 1;
    while (i < env.size && !(env_byte(env, i) == 0 && env_byte(env, uint16_t(i - 1)) == 0)) ++i;
    if (i >= env.size) return {false, 0, 0};
    insert = i;
  }
  int32_t used = int32_t(insert) - 1;
  if (uint32_t(insert) + 3 < env.size &&
      dos::peek16(dos::FarPtr{uint16_t(insert + 1), env.segment}) == 1) {
    uint16_t i = uint16_t(insert + 3);
    while (i < env.size && env_byte(env, i) != 0) ++i;
    if (i >= env.size) return {false, 0, 0};
    used = int32_t(i) + 1;
  }
  return {true, insert, used};
}

// Memory blocks by their control blocks; the walks stop at the last block of the chain.
dos::Mcb block_of(uint16_t segment) {
  return dos::Mcb(uint16_t(segment - 1));
}

// The block after the parent's own block, when the parent owns it and it holds variables;
// else the parent's environment field.
uint16_t parent_shell_environment(uint16_t own_psp) {
  const uint16_t parent = dos::Psp(own_psp).parent();
  const uint16_t field = dos::Psp(parent).environment();
  const dos::Mcb own = block_of(parent);
  if (!own.valid() || own.last()) return field;
  const dos::Mcb next = own.next();
  if (next.valid() && next.owner() == parent && next.first_data_byte() != 0)
    return next.data_segment();
  return field;
}

// The first block whose owner is the block itself and whose PSP names itself as parent; 0 when
// the chain ends without one.
uint16_t find_primary_shell() {
  dos::Mcb m(dos::first_mcb());
  for (uint16_t n = 0; n < chain_limit && m.valid(); ++n) {
    const uint16_t data = m.data_segment();
    if (m.owner() == data && dos::Psp(data).parent() == data) return data;
    if (m.last()) return 0;
    m = m.next();
  }
  return 0;
}

// The environment of the primary shell (0 when the walks decide nothing and the fall-back
// applies). With its environment field C = 0 the first block after its own that it owns is
// the environment; else blocks it owns that begin with 0 are passed over, the first one that
// does not is the environment, and the first block not owned by it ends the walk at C.
uint16_t primary_walk(uint16_t shell) {
  const uint16_t field = dos::Psp(shell).environment();
  dos::Mcb m = block_of(shell);
  for (uint16_t n = 0; n < chain_limit && m.valid() && !m.last(); ++n) {
    m = m.next();
    if (!m.valid()) break;
    if (field == 0) {
      if (m.owner() == shell) return m.data_segment();
    } else {
      if (m.owner() != shell) return field;
      if (m.first_data_byte() != 0) return m.data_segment();
    }
  }
  // The chain ended without a decision: C when there is one, else the fall-back.
  return field;
}

uint16_t primary_shell_environment(const RunSettings& settings) {
  const dos::FarPtr int2e = dos::get_vector(0x2E);
  const bool check_vector = !settings.embedded || (settings.run_flags & run_flag_check_int2e);
  if (!(check_vector && int2e.seg >= rom_segments)) {
    const uint16_t shell = find_primary_shell();
    if (shell != 0) {
      const uint16_t env = primary_walk(shell);
      if (env != 0) return env;
    }
  }
  return dos::Psp(int2e.seg).environment();
}

bool upper_case_match(uint8_t searched, uint8_t held, bool keep_case) {
  return (keep_case ? searched : to_upper(searched)) == held;
}

}  // namespace

EnvBlock Qx::target_environment() {
  uint16_t segment = 0;
  bool found = false;
  if (settings.embedded && (settings.run_flags & run_flag_launcher_service)) {
    dos::Regs r{};
    r.ax = launcher_service;
    r.bx = 0xFFFF;
    r.cx = 0;
    dos::intr(0x21, r);
    if (!r.carry()) {
      segment = dos::peek16(dos::FarPtr{r.bx, r.dx});
      found = true;
    }
  }
  if (!found) {
    segment = settings.target == Target::parent ? parent_shell_environment(psp_)
                                                : primary_shell_environment(settings);
  }
  const dos::Mcb block = block_of(segment);
  uint32_t size = block.valid() ? uint32_t(block.paragraphs()) * 16 : 0;
  if (size > 0xFFF0) size = 0xFFF0;
  return EnvBlock{segment, uint16_t(size)};
}

VariableAt Qx::find_variable(EnvBlock env, const uint8_t* name, uint16_t name_length,
                             bool keep_case) {
  uint16_t at = 0;
  while (at < env.size && env_byte(env, at) != 0) {
    uint16_t i = 0;
    while (i < name_length && uint32_t(at) + i < env.size) {
      const uint8_t held = env_byte(env, uint16_t(at + i));
      const uint8_t c = name[i];
      if (dos::is_sjis_lead(c) && i + 1 < name_length) {
        if (held != c || env_byte(env, uint16_t(at + i + 1)) != name[i + 1]) break;
        i = uint16_t(i + 2);
        continue;
      }
      if (!upper_case_match(c, held, keep_case)) break;
      ++i;
    }
    uint16_t end = at;
    while (end < env.size && env_byte(env, end) != 0) ++end;
    if (i == name_length)
      return VariableAt{true, at, uint16_t(at + name_length), uint16_t(end + 1)};
    at = uint16_t(end + 1);
  }
  return VariableAt{false, 0, 0, 0};
}

void Qx::write_variable(const uint8_t* text, uint16_t length, bool keep_case) {
  if (length == 0) return;
  uint16_t name_length = 0;
  while (name_length < length && text[name_length] != '=') ++name_length;
  if (name_length == length) return;  // no "=": nothing that names a variable
  ++name_length;

  const EnvBlock env = target_environment();
  const VariableAt old = find_variable(env, text, name_length, keep_case);
  if (old.found && old.next < env.size) {
    dos::far_copy(dos::FarPtr{old.start, env.segment}, dos::FarPtr{old.next, env.segment},
                  uint16_t(env.size - old.next));
  }
  if (length == name_length) return;  // an empty value: the variable stays deleted

  const EnvEnd end = env_end(env);
  if (!end.ok || int32_t(env.size) <= end.used + int32_t(length) + 2) {
    result.active = false;  // the exit sequence must not try again
    fail(Message::environment_full);
  }
  const dos::FarPtr insert{end.insert, env.segment};
  const bool trailer = end.used != int32_t(end.insert) - 1;
  if (trailer) {
    const uint16_t shift = uint16_t(length + 1);
    dos::far_copy(insert + shift, insert, uint16_t(env.size - end.insert - shift));
  }
  dos::copy_to_far(insert, text, length);
  dos::poke8(insert + length, 0);
  dos::poke8(insert + uint16_t(length + 1), 0);
}

void Qx::write_own_variable(std::string_view name_eq, const uint8_t* value, uint16_t length) {
  uint16_t n = 0;
  for (char c : name_eq) own[n++] = uint8_t(c);
  for (uint16_t i = 0; i < length && n < own_capacity; ++i) own[n++] = value[i];
  write_variable(own.data(), n, false);
}

int Qx::read_variable(std::string_view name_eq, uint8_t* out, uint16_t capacity) {
  const EnvBlock env = target_environment();
  const VariableAt v = find_variable(env, reinterpret_cast<const uint8_t*>(name_eq.data()),
                                     uint16_t(name_eq.size()), true);
  if (!v.found) return -1;
  uint16_t n = 0;
  for (uint16_t at = v.value; at < env.size && n + 1 < capacity; ++at, ++n) {
    const uint8_t c = env_byte(env, at);
    if (c == 0) break;
    out[n] = c;
  }
  out[n] = 0;
  return n;
}

// ---- Commands ----

uint16_t get_env_size(Qx& qx, const Call&) {
  const uint16_t paragraphs = uint16_t(qx.target_environment().size / 16);
  return paragraphs > result_cap ? result_cap : paragraphs;
}

uint16_t get_env_free(Qx& qx, const Call&) {
  const EnvBlock env = qx.target_environment();
  const EnvEnd end = env_end(env);
  if (!end.ok) return 0;
  const int32_t free = (int32_t(env.size) - end.used) / 16;
  return free > result_cap ? result_cap : uint16_t(free < 0 ? 0 : free);
}

uint16_t dsp_env_segment(Qx& qx, const Call&) {
  qx.put_hex4(qx.target_environment().segment);
  return 0;
}

}  // namespace qx
