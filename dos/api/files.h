// Typed calls for files, directories, drives and devices (INT 21h). Every name and buffer given
// to these calls must be in DOS memory: in the program's instance object or a DOS memory block
// (see far_of in platform.h). Names are ASCIZ.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dos/api/platform.h"
#include "dos/api/result.h"

namespace dos {

// File attributes (find records, 43h, create).
namespace attr {
inline constexpr uint8_t read_only = 0x01;
inline constexpr uint8_t hidden = 0x02;
inline constexpr uint8_t system = 0x04;
inline constexpr uint8_t volume = 0x08;
inline constexpr uint8_t directory = 0x10;
inline constexpr uint8_t archive = 0x20;
}  // namespace attr

// Open modes (3Dh): one access value, optionally ORed with a sharing mode and no_inherit.
namespace open_mode {
inline constexpr uint8_t read = 0x00;
inline constexpr uint8_t write = 0x01;
inline constexpr uint8_t read_write = 0x02;
inline constexpr uint8_t deny_all = 0x10;
inline constexpr uint8_t deny_write = 0x20;
inline constexpr uint8_t deny_read = 0x30;
inline constexpr uint8_t deny_none = 0x40;
inline constexpr uint8_t no_inherit = 0x80;
}  // namespace open_mode

// Device information word (4400h/4401h).
namespace device_info {
inline constexpr uint16_t is_stdin = 0x0001;   // device: console input
inline constexpr uint16_t is_stdout = 0x0002;  // device: console output
inline constexpr uint16_t is_nul = 0x0004;
inline constexpr uint16_t is_clock = 0x0008;
inline constexpr uint16_t fast_output = 0x0010;  // device: output through INT 29h
inline constexpr uint16_t raw = 0x0020;          // device: binary (raw) mode
inline constexpr uint16_t not_eof = 0x0040;      // device: input not at end
inline constexpr uint16_t is_device = 0x0080;
inline constexpr uint16_t file_drive_mask = 0x003F;  // file: drive number, 0 = A
inline constexpr uint16_t file_not_written = 0x0040;
}  // namespace device_info

inline constexpr uint16_t stdin_handle = 0;
inline constexpr uint16_t stdout_handle = 1;
inline constexpr uint16_t stderr_handle = 2;
inline constexpr uint16_t stdaux_handle = 3;
inline constexpr uint16_t stdprn_handle = 4;

enum class SeekOrigin : uint8_t { start = 0, current = 1, end = 2 };

// A file's DOS time and date words (5700h): time = h<<11 | m<<5 | s/2, date = (y-1980)<<9 |
// m<<5 | d.
struct FileTime {
  uint16_t time;
  uint16_t date;
};

// Answer of 36h.
struct DiskFree {
  uint16_t sectors_per_cluster;
  uint16_t free_clusters;
  uint16_t bytes_per_sector;
  uint16_t total_clusters;
  constexpr uint32_t cluster_bytes() const {
    return uint32_t(sectors_per_cluster) * bytes_per_sector;
  }
  constexpr uint32_t free_bytes() const { return cluster_bytes() * free_clusters; }
};

// The buffer of 440Dh minor 66h/46h (get/set media ID).
struct [[gnu::packed]] MediaId {
  uint16_t info_level;  // 0
  uint32_t serial;
  char label[11];
  char fs_type[8];
};
static_assert(sizeof(MediaId) == 25);

// The buffer of 71A6h (file information by handle): two handles name one file when the volume
// serial and the 64-bit file index agree.
struct [[gnu::packed]] FileInformation {
  uint32_t attributes;
  uint32_t created[2];
  uint32_t accessed[2];
  uint32_t written[2];
  uint32_t volume_serial;
  uint32_t size_high;
  uint32_t size_low;
  uint32_t links;
  uint32_t index_high;
  uint32_t index_low;
};
static_assert(sizeof(FileInformation) == 52);

constexpr bool same_file(const FileInformation& a, const FileInformation& b) {
  return a.volume_serial == b.volume_serial && a.index_high == b.index_high &&
         a.index_low == b.index_low;
}

// Answer of 29h: AL (00h no wildcards, 01h wildcards, FFh invalid drive) and where parsing
// stopped (DS:SI after the call).
struct ParseAnswer {
  uint8_t code;
  FarPtr stop;
};

// 29h flags (AL on entry).
namespace parse_flags {
inline constexpr uint8_t skip_separators = 0x01;
inline constexpr uint8_t keep_drive = 0x02;
inline constexpr uint8_t keep_name = 0x04;
inline constexpr uint8_t keep_extension = 0x08;
}  // namespace parse_flags

// ---- Handles ----
Result<uint16_t> create(const char* name, uint8_t attributes = 0);      // 3Ch
Result<uint16_t> create_new(const char* name, uint8_t attributes = 0);  // 5Bh
// 5Ah: path holds a directory ending in "\" (or empty for the current one) with room for 13
// more bytes; DOS appends the name it made.
Result<uint16_t> create_temp(char* path, uint8_t attributes = 0);
Result<uint16_t> open(const char* name, uint8_t mode);                        // 3Dh
Status close(uint16_t handle);                                                // 3Eh
Result<uint16_t> read(uint16_t handle, void* buffer, uint16_t count);         // 3Fh
Result<uint16_t> read_far(uint16_t handle, FarPtr buffer, uint16_t count);    // 3Fh
Result<uint16_t> write(uint16_t handle, const void* buffer, uint16_t count);  // 40h
Result<uint16_t> write_far(uint16_t handle, FarPtr buffer, uint16_t count);   // 40h
Status truncate(uint16_t handle);  // 40h with 0 bytes: the file ends at the position
Result<uint32_t> seek(uint16_t handle, int32_t offset, SeekOrigin origin);  // 42h
Result<uint16_t> duplicate(uint16_t handle);                                // 45h
Status force_duplicate(uint16_t handle, uint16_t target);                   // 46h
Result<FileTime> get_file_time(uint16_t handle);                            // 5700h
Status set_file_time(uint16_t handle, FileTime when);                       // 5701h
// 71A6h; invalid_function where DOS has no long-name calls or the handle is a device.
Status file_information(uint16_t handle, FileInformation& out);

// ---- Names ----
Status remove(const char* name);                               // 41h
Status rename(const char* old_name, const char* new_name);     // 56h
Result<uint16_t> get_attributes(const char* name);             // 4300h
Status set_attributes(const char* name, uint16_t attributes);  // 4301h
// 60h: out has room for 128 bytes.
Status canonical_name(const char* name, char* out);
// 29h: parses the name at text into the FCB at fcb (both in DOS memory).
ParseAnswer parse_fcb_name(FarPtr text, FarPtr fcb, uint8_t flags);

// ---- Find (results go to the disk transfer area) ----
void set_dta(FarPtr dta);                                    // 1Ah
FarPtr get_dta();                                            // 2Fh
Status find_first(const char* pattern, uint8_t attributes);  // 4Eh
Status find_next();                                          // 4Fh

// ---- Drives and directories (drive numbers: 0 = A for 0Eh/19h, 0 = default, 1 = A else) ----
uint8_t get_drive();               // 19h
uint8_t set_drive(uint8_t drive);  // 0Eh: answers the number of drive letters
// 47h: out has room for 64 bytes; the path is without drive and leading "\".
Status get_current_directory(uint8_t drive, char* out);
Status change_directory(const char* path);  // 3Bh
Status make_directory(const char* path);    // 39h
Status remove_directory(const char* path);  // 3Ah
Result<DiskFree> disk_free(uint8_t drive);  // 36h

// ---- Devices ----
Result<uint16_t> get_device_info(uint16_t handle);       // 4400h
Status set_device_info(uint16_t handle, uint16_t info);  // 4401h (DH must be 0)
Status set_raw_mode(uint16_t handle, bool raw);          // 4400h + 4401h on a device
Status get_media_id(uint8_t drive, MediaId& out);        // 440Dh 0866h
Status set_media_id(uint8_t drive, const MediaId& id);   // 440Dh 0846h

}  // namespace dos
