// String and path name commands.
#include "qx/commands.h"

namespace qx {

uint16_t str_len(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t str_upr(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t str_lwr(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t str_part(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t str_compare(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t str_chr2(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t str_del2quote(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t str_delspc(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t str_tok(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t add_backslash(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t del_backslash(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

}  // namespace qx
