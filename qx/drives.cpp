// Drives, directories and the running batch file. Not built yet: each command reports that there is
// no such command.
#include "qx/commands.h"

namespace qx {

uint16_t get_drv(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t cur_path(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t cdd(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t xcdd(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t xpop(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t pushd(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t popd(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t dsp_bat(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t dsp_bat_segment(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

}  // namespace qx
