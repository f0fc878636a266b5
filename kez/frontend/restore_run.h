// One restore run as the driver holds it: the dialogue, its DOS platform and the pipeline's
// input window, set up once the switches are known and used for every input.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kez/format/restore_pipeline.h"
#include "kez/frontend/restore_dialogue.h"
#include "kez/frontend/restore_platform_dos.h"

namespace kez {

class RestoreRun {
 public:
  void start(Console& console, RestoreRunHooks& hooks, IoBuffers buffers,
             const SwitchSettings& settings, const RestoreOptions& options, uint8_t dos_major,
             bool stdout_cooked_device);
  // Restores every kez file in the open input.
  format::RestoreEnd restore(uint16_t handle, std::string_view display_name,
                             bool line_ends_ignored);
  // Ctrl-Break: the open output gets its delete-or-keep after-action.
  void abandon_output();

 private:
  std::optional<DosRestorePlatform> platform_;
  std::optional<RestoreDialogue> dialogue_;
  std::optional<format::RestorePipeline> pipeline_;
  DosRestoreInput input_;
  // Holds a 4096-byte read and what a /lf attempt steps back over; longer attempts position
  // the input instead.
  std::array<uint8_t, 4608> window_{};
};

}  // namespace kez
