// Machine, memory, ports and interrupts. Not built yet: each command reports that there is no such
// command.
#include "qx/commands.h"

namespace qx {

uint16_t machine(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t dsp_drv(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t peek(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t poke(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t inport(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t outport(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t int_command(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t move_data(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t chk_mem(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t dsp_mem(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t get_dos_ver(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

}  // namespace qx
