// TKT, the file scrambler: TKT IN OUT PASSWORD makes OUT a scrambled copy of IN, and the same
// command on the copy gives IN back. Exit codes: 0 success, 1 to 6 the error numbers.
#pragma once
#include <array>
#include <cstdint>

#include "dos/api/files.h"
#include "dos/api/program.h"
#include "tkt/messages.h"
#include "tkt/scrambler.h"

namespace tkt {

// The error numbers, also the exit codes.
enum Error : uint8_t {
  no_input = 1,
  no_output = 2,
  no_password = 3,
  cannot_open_input = 4,
  cannot_create_output = 5,
  other_error = 6,
};

inline constexpr uint16_t chunk_size = 1024;

// The environment variable that names a 256-byte key table file replacing the built-in table.
inline constexpr std::string_view key_table_variable = "TKTKEY=";

class Tkt {
 public:
  uint8_t main(const dos::Startup& start);

 private:
  void say(Text t);
  uint8_t fail(uint8_t number);
  const char* name_at(uint8_t offset) const;
  bool load_key_table(uint16_t psp);
  bool find_key_table_name(uint16_t environment);
  bool same_file(const char* input_name, const char* output_name);
  void note_output_created();
  bool still_our_output();
  bool scramble_file(std::span<const uint8_t> password);
  bool close_files();

  std::array<uint8_t, 128> tail_{};
  std::array<uint8_t, chunk_size> input_buffer_{};
  std::array<uint8_t, chunk_size> output_buffer_{};
  KeyTable key_{};
  std::array<char, 128> key_table_name_{};
  std::array<char, 128> canonical_a_{};
  std::array<char, 128> canonical_b_{};
  std::array<char, 112> text_{};
  dos::FileInformation input_info_{};
  dos::FileInformation output_info_{};
  dos::FileInformation probe_info_{};
  // All zero to start with, so that the instance takes no room in the image.
  const char* output_name_ = nullptr;
  uint16_t input_ = 0;
  uint16_t output_ = 0;
  bool input_open_ = false;
  bool output_open_ = false;
  bool output_existed_ = false;
  bool output_created_ = false;
  bool output_known_ = false;  // output_info_ holds the output's identity
};

}  // namespace tkt

#if !defined(DOS_REAL_MODE)
extern const dos::ProgramInfo tkt_program;
#endif
