// Errors group: the extended error information (59h) of the last INT 21h function, with the
// class, suggested action and locus that DOS gives each error code.
#include "dos/vm/kernel/kernel.h"

namespace vm {

namespace {

// Error classes, suggested actions and loci as DOS numbers them.
namespace error_class {
inline constexpr uint8_t out_of_resource = 1, temporary = 2, authorization = 3, internal = 4,
                         hardware = 5, application = 7, not_found = 8, bad_format = 9, locked = 10,
                         media = 11, already_exists = 12, unknown = 13;
}
namespace action {
inline constexpr uint8_t retry = 1, delay_retry = 2, user = 3, abort = 4, immediate_abort = 5,
                         retry_after_user = 7;
}
namespace locus {
inline constexpr uint8_t unknown = 1, block_device = 2, serial_device = 4, memory = 5;
}

struct ErrorInfo {
  Error first;  // the codes from first to last share the class, action and locus
  Error last;
  uint8_t error_class;
  uint8_t action;
  uint8_t locus;
};

constexpr ErrorInfo error_table[] = {
    {Error::invalid_function, Error::invalid_function, error_class::application, action::abort,
     locus::unknown},
    {Error::file_not_found, Error::path_not_found, error_class::not_found, action::user,
     locus::block_device},
    {Error::too_many_open_files, Error::too_many_open_files, error_class::out_of_resource,
     action::abort, locus::unknown},
    {Error::access_denied, Error::access_denied, error_class::authorization, action::user,
     locus::unknown},
    {Error::invalid_handle, Error::invalid_handle, error_class::application, action::abort,
     locus::unknown},
    {Error::memory_blocks_destroyed, Error::memory_blocks_destroyed, error_class::application,
     action::immediate_abort, locus::memory},
    {Error::insufficient_memory, Error::insufficient_memory, error_class::out_of_resource,
     action::abort, locus::memory},
    {Error::invalid_block, Error::invalid_block, error_class::application, action::abort,
     locus::memory},
    {Error::invalid_environment, Error::invalid_data, error_class::bad_format, action::abort,
     locus::unknown},
    {Error::invalid_drive, Error::invalid_drive, error_class::not_found, action::user,
     locus::block_device},
    {Error::current_directory, Error::current_directory, error_class::authorization, action::user,
     locus::block_device},
    {Error::not_same_device, Error::not_same_device, error_class::unknown, action::user,
     locus::block_device},
    {Error::no_more_files, Error::no_more_files, error_class::not_found, action::user,
     locus::block_device},
    {Error::write_protected, Error::write_protected, error_class::media, action::retry_after_user,
     locus::block_device},
    {Error::unknown_unit, Error::unknown_unit, error_class::internal, action::immediate_abort,
     locus::unknown},
    {Error::drive_not_ready, Error::drive_not_ready, error_class::hardware,
     action::retry_after_user, locus::block_device},
    {Error::unknown_command, Error::unknown_command, error_class::internal, action::immediate_abort,
     locus::unknown},
    {Error::crc_error, Error::sector_not_found, error_class::media, action::abort,
     locus::block_device},
    {Error::out_of_paper, Error::out_of_paper, error_class::temporary, action::retry_after_user,
     locus::serial_device},
    {Error::write_fault, Error::general_failure, error_class::media, action::abort,
     locus::block_device},
    {Error::sharing_violation, Error::lock_violation, error_class::locked, action::delay_retry,
     locus::block_device},
    {Error::disk_full, Error::disk_full, error_class::out_of_resource, action::abort,
     locus::block_device},
    {Error::file_exists, Error::file_exists, error_class::already_exists, action::user,
     locus::block_device},
    {Error::cannot_make, Error::cannot_make, error_class::out_of_resource, action::abort,
     locus::block_device},
    {Error::fail_on_int24, Error::fail_on_int24, error_class::unknown, action::abort,
     locus::unknown},
};

// 59h (BX = 0): AX the error, BH its class, BL the suggested action, CH the locus; all 0 after
// a function that succeeded. Came with DOS 3.
void extended_error(Machine& m, Regs& r) {
  if (m.settings().dos_version.major < 3) return fail(r, Error::invalid_function);
  Error e = m.kernel().last_error();
  r.ax = uint16_t(e);
  r.bx = 0;
  r.ch = 0;
  if (e == Error::none) return;
  ErrorInfo info{e, e, error_class::unknown, action::abort, locus::unknown};
  for (const ErrorInfo& i : error_table) {
    if (e >= i.first && e <= i.last) info = i;
  }
  r.bh = info.error_class;
  r.bl = info.action;
  r.ch = info.locus;
}

constexpr KernelFunction functions[] = {
    {0x59, KernelFunction::any_al, extended_error},
};

}  // namespace

const KernelGroup errors_group{"errors", functions, nullptr};

}  // namespace vm
