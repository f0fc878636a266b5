// Numeric expressions (every numeric argument of QX, and CALC), the errorlevel probe, RANDOM,
// SETERRORLEVEL and DSPERRORLEVEL.
#include "dos/api/console.h"
#include "dos/api/shift_jis.h"
#include "dos/api/structures.h"
#include "qx/commands.h"
#include "qx/text.h"

namespace qx {
namespace {

// Nesting that a 127-character line can ask for is bounded, so the stack is too.
constexpr uint8_t max_depth = 40;
constexpr std::string_view errorlevel_name = "ERRORLEVEL=";

enum class Op : uint8_t {
  none,
  bit_and,
  bit_or,
  bit_xor,
  add,
  sub,
  mul,
  div,
  mod,
  inc,
  dec,
  open,
  close
};

struct OperatorSpelling {
  char first;
  char second;  // 0 for one character
  Op op;
  uint8_t level;
};

// Two-character operators first, so "++" is never read as two "+".
constexpr OperatorSpelling operators[] = {
    {'+', '+', Op::inc, 5},  {'-', '-', Op::dec, 5},   {'&', 0, Op::bit_and, 2},
    {'$', 0, Op::bit_or, 2}, {'^', 0, Op::bit_xor, 2}, {'+', 0, Op::add, 3},
    {'-', 0, Op::sub, 3},    {'*', 0, Op::mul, 4},     {'/', 0, Op::div, 4},
    {'%', 0, Op::mod, 4},    {'(', 0, Op::open, 1},    {')', 0, Op::close, 1},
};

bool is_operator_char(uint8_t c) {
  for (const OperatorSpelling& s : operators) {
    if (uint8_t(s.first) == c) return true;
  }
  return false;
}

// Where a number or a name ends.
bool ends_operand(const uint8_t* p) {
  const uint8_t c = *p;
  return c == ' ' || c == '\t' || c == ',' || c == cr || is_full_width_space(p) ||
         is_operator_char(c);
}

uint16_t apply(Op op, uint16_t left, uint16_t right) {
  switch (op) {
    case Op::bit_and:
      return uint16_t(left & right);
    case Op::bit_or:
      return uint16_t(left | right);
    case Op::bit_xor:
      return uint16_t(left ^ right);
    case Op::add:
      return uint16_t(left + right);
    case Op::sub:
      return uint16_t(left - right);
    case Op::mul:
      return uint16_t(uint32_t(left) * right);
    case Op::div:
      return right == 0 ? 0 : uint16_t(left / right);
    case Op::mod:
      return right == 0 ? left : uint16_t(left % right);
    case Op::inc:
      return uint16_t(right + 1);
    case Op::dec:
      return uint16_t(right - 1);
    default:
      return left;
  }
}

// Precedence climbing over the argument text at qx.at().
class Evaluator {
 public:
  explicit Evaluator(Qx& qx) : qx_(qx) {}

  uint16_t run() {
    const uint16_t value = level(0, 0, true);
    if (open_ != 0) qx_.fail(Message::parentheses);
    return value;
  }

 private:
  struct Item {
    Op op;
    uint8_t length;
    uint8_t level;
  };

  Item next_item() {
    const uint8_t* p = qx_.at();
    for (const OperatorSpelling& s : operators) {
      if (p[0] != uint8_t(s.first)) continue;
      if (s.second == 0) return Item{s.op, 1, s.level};
      if (p[1] == uint8_t(s.second)) return Item{s.op, 2, s.level};
    }
    return Item{Op::none, 0, 0};
  }

  bool operand_follows() { return !qx_.at_end() && !is_operator_char(*qx_.at()); }

  // One level of the climb: acc to start with, an operand first when read_first, then
  // operators binding tighter than enclosing.
  uint16_t level(uint8_t enclosing, uint16_t acc, bool read_first) {
    if (++depth_ > max_depth) qx_.fail(Message::parentheses);
    qx_.skip_blanks();
    if (read_first && operand_follows()) acc = operand();
    for (;;) {
      qx_.skip_blanks();
      const Item item = next_item();
      if (item.op == Op::none) break;
      if (item.op == Op::open) {
        qx_.set_at(qx_.at() + 1);
        ++open_;
        acc = level(0, 0, true);
        qx_.skip_blanks();
        if (*qx_.at() == ')') {
          qx_.set_at(qx_.at() + 1);
          --open_;
        }
        continue;
      }
      if (item.op == Op::close) {
        if (open_ == 0) qx_.fail(Message::parentheses);
        break;  // the ")" is the business of the "(" that opened it
      }
      if (item.level <= enclosing) break;
      qx_.set_at(qx_.at() + item.length);
      const uint16_t left = acc;
      uint16_t right;
      if (qx_.skip_blanks()) {
        right = left;
      } else if (operand_follows()) {
        right = level(item.level, 0, true);
      } else {
        const bool step = item.op == Op::inc || item.op == Op::dec;
        if (step) qx_.pending[0] = 0;
        right = level(item.level, step ? left : 0, false);
      }
      acc = apply(item.op, left, right);
      if ((item.op == Op::inc || item.op == Op::dec) && qx_.pending[0] != 0) store(acc);
    }
    --depth_;
    return acc;
  }

  // The new value of the pending variable, at once.
  [[gnu::noinline]] void store(uint16_t value) {
    char digits[17];
    const std::string_view text = decimal(value, digits);
    uint8_t n = 0;
    while (qx_.pending[n] != 0) ++n;
    qx_.write_own_variable(std::string_view(qx_.pending.data(), n),
                           reinterpret_cast<const uint8_t*>(text.data()), uint16_t(text.size()));
  }

  [[gnu::noinline]] uint16_t operand() {
    qx_.pending[0] = 0;
    uint8_t* p = qx_.at();
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
      qx_.set_at(p + 2);
      return qx_.read_hex(0xFFFF);
    }
    uint8_t* end = p;
    while (is_digit(*end)) ++end;
    if (end != p && ends_operand(end)) return decimal_number(p, end);
    return variable();
  }

  uint16_t decimal_number(const uint8_t* p, uint8_t* end) {
    uint32_t value = 0;
    for (; p != end; ++p) {
      value = value * 10 + uint32_t(*p - '0');
      if (value > 0xFFFF) qx_.fail(Message::number_too_large);
    }
    qx_.set_at(end);
    return uint16_t(value);
  }

  // A name up to a blank, CR or an operator: the value of that variable.
  uint16_t variable() {
    uint8_t n = 0;
    uint8_t* p = qx_.at();
    while (!ends_operand(p)) {
      const bool pair = dos::is_sjis_lead(*p) && p[1] != cr;
      if (n + 3 < token_capacity) qx_.pending[n++] = char(to_upper(*p));
      ++p;
      if (pair) {
        if (n + 3 < token_capacity) qx_.pending[n++] = char(*p);
        ++p;
      }
    }
    qx_.set_at(p);
    qx_.pending[n++] = '=';
    qx_.pending[n] = 0;
    const std::string_view name(qx_.pending.data(), n);

    const EnvBlock env = qx_.target_environment();
    const VariableAt v =
        qx_.find_variable(env, reinterpret_cast<const uint8_t*>(name.data()), n, true);
    if (!v.found) {
      if (name == errorlevel_name) return errorlevel(qx_);
      qx_.finish(255);
    }
    uint32_t value = 0;
    uint16_t at = v.value;
    if (at >= env.size || !is_digit(dos::peek8(dos::FarPtr{at, env.segment})))
      qx_.fail(Message::bad_parameter);
    for (; at < env.size; ++at) {
      const uint8_t c = dos::peek8(dos::FarPtr{at, env.segment});
      if (!is_digit(c)) break;
      value = value * 10 + uint32_t(c - '0');
      if (value > 0xFFFF) qx_.fail(Message::number_too_large);
    }
    return uint16_t(value);
  }

  Qx& qx_;
  uint16_t open_ = 0;
  uint8_t depth_ = 0;
};

// The first offset from start, within count bytes, where the bytes of pattern stand; -1.
int32_t search(uint16_t segment, uint16_t start, const uint8_t* pattern, uint8_t length,
               uint16_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t at = uint16_t(start + i);
    uint8_t k = 0;
    while (k < length && dos::peek8(dos::FarPtr{uint16_t(at + k), segment}) == pattern[k]) ++k;
    if (k == length) return at;
  }
  return -1;
}

uint16_t word_at(uint16_t segment, uint16_t offset) {
  return dos::peek16(dos::FarPtr{offset, segment});
}

// The interpreter segment: the INT 22h vector's, then the INT 24h vector's, when the PSP there
// names itself as parent; else our parent.
uint16_t interpreter_segment(uint16_t own_psp) {
  for (uint8_t vector : {uint8_t(0x22), uint8_t(0x24)}) {
    const uint16_t s = word_at(0, uint16_t(vector * 4 + 2));
    if (dos::Psp(s).parent() == s) return s;
  }
  return dos::Psp(own_psp).parent();
}

constexpr uint8_t far_jump_through_cs[] = {0x2E, 0xFF};
constexpr uint8_t fetch_exit_code[] = {0xB4, 0x4D, 0xCD, 0x21};  // mov ah,4Dh / int 21h

}  // namespace

// The errorlevel byte inside the command interpreter, found through the code that stores a
// child's exit code. Where the code is not found the run ends with 255.
uint16_t errorlevel(Qx& qx) {
  const dos::Version v = dos::version();
  const uint16_t s = interpreter_segment(qx.psp());
  uint16_t search_segment = s;
  uint16_t start = 0x100;
  int k = 0;
  if (v.ax == 0x1603) {
    start = 0;
    k = 9;
  } else if (v.major >= 5) {
    const int32_t jump = search(s, 0x100, far_jump_through_cs, 2, 0x1000);
    if (jump < 0) qx.finish(255);
    const uint16_t q = word_at(s, uint16_t(jump + 3));
    start = word_at(s, uint16_t(q + 0x10));
    search_segment = word_at(s, uint16_t(q + 0x12));
    k = -1;
  }
  const int32_t match = search(search_segment, start, fetch_exit_code, 4, 0x200 - 3);
  if (match < 0) qx.finish(255);
  const uint16_t offset = word_at(search_segment, uint16_t(match + 6 + k));
  uint16_t segment = s;
  if (k == 9) {
    const uint16_t base = word_at(s, word_at(search_segment, uint16_t(match + 8)));
    segment = word_at(base, word_at(search_segment, uint16_t(match + 12)));
  }
  return dos::peek8(dos::FarPtr{offset, segment});
}

uint16_t Qx::read_number(uint16_t max) {
  if (skip_blanks()) finish(255);  // nothing where a number belongs names no variable
  Evaluator evaluator(*this);
  const uint16_t value = evaluator.run();
  pending[0] = 0;
  if (value > max) fail(Message::number_too_large);
  skip_blanks();
  return value;
}

uint16_t calc(Qx& qx, const Call& call) {
  if (call.no_arguments) return 255;
  return qx.read_number();
}

uint16_t random(Qx& qx, const Call& call) {
  uint16_t range = 10;
  uint8_t offset = 0;
  if (!call.no_arguments) {
    range = qx.read_number();
    if (!qx.at_end()) offset = uint8_t(qx.read_number());
  }
  const uint8_t minute = dos::get_time().minute;
  const uint8_t second = dos::get_time().second;
  const uint16_t x = uint16_t(uint8_t(second + offset) * 256 + minute + 3);
  const uint16_t y = uint16_t(uint32_t(0x0E5D) * x);
  return uint16_t((uint32_t(y) * range) >> 16);
}

uint16_t set_errorlevel(Qx& qx, const Call& call) {
  return call.no_arguments ? 0 : qx.read_number(255);
}

uint16_t dsp_errorlevel(Qx& qx, const Call&) {
  const uint16_t level = errorlevel(qx);
  qx.put_decimal(level);
  return level;
}

}  // namespace qx
