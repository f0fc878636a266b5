// The help command and its help file.
#include "qx/commands.h"

namespace qx {

uint16_t help(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

}  // namespace qx
