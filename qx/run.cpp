// Running commands through the command interpreter. Not built yet: each command reports that there
// is no such command.
#include "qx/commands.h"

namespace qx {

uint16_t run(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

}  // namespace qx
