// Raw I/O ports: byte and word reads and writes, as the IN and OUT instructions do them.
#pragma once
#include <cstdint>

namespace dos {

uint8_t inport(uint16_t port);
uint16_t inport_word(uint16_t port);
void outport(uint16_t port, uint8_t value);
void outport_word(uint16_t port, uint16_t value);

}  // namespace dos
