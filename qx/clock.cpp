// Clock and date. Not built yet: each command reports that there is no such command.
#include "qx/commands.h"

namespace qx {

uint16_t clock_field(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t clock_text(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t time_wait(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

}  // namespace qx
