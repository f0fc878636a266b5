#include "kez/frontend/restore_run.h"

namespace kez {

void RestoreRun::start(Console& console, RestoreRunHooks& hooks, IoBuffers buffers,
                       const SwitchSettings& settings, const RestoreOptions& options,
                       uint8_t dos_major, bool stdout_cooked_device) {
  platform_.emplace(console, hooks, buffers, dos_major, stdout_cooked_device);
  dialogue_.emplace(*platform_, settings, options);
}

format::RestoreEnd RestoreRun::restore(uint16_t handle, std::string_view display_name,
                                       bool line_ends_ignored) {
  input_.attach(handle);
  dialogue_->set_input_name(display_name);
  pipeline_.emplace(input_, *dialogue_, window_, line_ends_ignored);
  return pipeline_->run();
}

void RestoreRun::abandon_output() {
  if (dialogue_) dialogue_->abandon_output();
}

}  // namespace kez
