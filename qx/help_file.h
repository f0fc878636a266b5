// The help file QX.HLP as the system drive carries it (host code: the virtual machine puts it
// next to QX.COM).
#pragma once
#include <cstdint>
#include <span>

namespace qx {

inline constexpr const char* help_file_name = "QX.HLP";
std::span<const uint8_t> help_file_bytes();

}  // namespace qx
