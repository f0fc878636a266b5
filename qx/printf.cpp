// Formatted output.
#include "qx/commands.h"

namespace qx {

uint16_t printf_command(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

}  // namespace qx
