// Keyboard, prompts and line input. Not built yet: each command reports that there is no such
// command.
#include "qx/commands.h"

namespace qx {

uint16_t echo(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t beep(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t key_wait(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t key_num(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t key_yes_no(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t key_ret_spc(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t key_esc_any(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t key_code(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t key_list(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t key_buff(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t key_clear(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t line_input(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t line_input_n(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t shift_key(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

}  // namespace qx
