// Files and disks. Not built yet: each command reports that there is no such command.
#include "qx/commands.h"

namespace qx {

uint16_t file_size(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t file_line(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t file_count(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t file_crc(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t linput_file(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t get_fatr(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t time_stamp(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t update(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t temp_name(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t parse_file(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t which(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t label(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t volume_serial(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t set_volume_serial(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t chk_dsk(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t dsp_dsk(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

uint16_t dsk_ready(Qx& qx, const Call&) {
  qx.fail(Message::no_command);
}

}  // namespace qx
