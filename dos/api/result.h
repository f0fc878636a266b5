// Results of DOS calls: a value or the DOS error code, tested by the caller at once.
#pragma once
#include <cstdint>

namespace dos {

// DOS error codes as INT 21h reports them in AX with the carry flag set.
enum class Error : uint16_t {
  none = 0,
  invalid_function = 1,
  file_not_found = 2,
  path_not_found = 3,
  too_many_open_files = 4,
  access_denied = 5,
  invalid_handle = 6,
  memory_blocks_destroyed = 7,
  insufficient_memory = 8,
  invalid_block = 9,
  invalid_environment = 10,
  invalid_format = 11,
  invalid_access = 12,
  invalid_data = 13,
  invalid_drive = 15,
  current_directory = 16,
  not_same_device = 17,
  no_more_files = 18,
  write_protected = 19,
  unknown_unit = 20,
  drive_not_ready = 21,
  unknown_command = 22,
  crc_error = 23,
  bad_request_length = 24,
  seek_error = 25,
  unknown_media = 26,
  sector_not_found = 27,
  out_of_paper = 28,
  write_fault = 29,
  read_fault = 30,
  general_failure = 31,
  sharing_violation = 32,
  lock_violation = 33,
  disk_full = 39,
  file_exists = 80,
  cannot_make = 82,
  fail_on_int24 = 83,
};

// A value of type T, or the DOS error that prevented it.
template <class T>
class Result {
 public:
  constexpr Result(T value) : value_(value), error_(Error::none) {}
  constexpr Result(Error error) : value_{}, error_(error) {}

  constexpr bool ok() const { return error_ == Error::none; }
  constexpr explicit operator bool() const { return ok(); }
  constexpr T value() const { return value_; }
  constexpr T operator*() const { return value_; }
  constexpr Error error() const { return error_; }
  constexpr uint16_t error_code() const { return uint16_t(error_); }

 private:
  T value_;
  Error error_;
};

// Success or the DOS error, for calls that return nothing else.
class Status {
 public:
  constexpr Status() : error_(Error::none) {}
  constexpr Status(Error error) : error_(error) {}

  constexpr bool ok() const { return error_ == Error::none; }
  constexpr explicit operator bool() const { return ok(); }
  constexpr Error error() const { return error_; }
  constexpr uint16_t error_code() const { return uint16_t(error_); }

 private:
  Error error_;
};

}  // namespace dos
