// The matches of recent find-first calls, kept so that find next can go on from any of them: DOS
// programs hold several searches at once (one DTA each) and may abandon any of them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "dos/vm/fs/file_system.h"

namespace vm::fs {

class SearchTable {
 public:
  // Keeps entries (not empty) as a new search, answers its first entry in found and the state
  // from which find next goes on. The oldest of the kept searches makes room.
  FindState start(std::vector<DirEntry> entries, DirEntry& found) {
    found = entries.front();
    uint16_t id = next_id_++;
    if (next_id_ == 0) next_id_ = 1;
    slots_[id % slot_count] = Search{id, std::move(entries)};
    return FindState{id, 1};
  }

  Status next(FindState& state, DirEntry& found) {
    const Search& search = slots_[state.search % slot_count];
    if (state.search == 0 || search.id != state.search || state.next >= search.entries.size()) {
      return Error::no_more_files;
    }
    found = search.entries[state.next++];
    return Status();
  }

 private:
  struct Search {
    uint16_t id = 0;
    std::vector<DirEntry> entries;
  };
  static constexpr size_t slot_count = 64;
  std::array<Search, slot_count> slots_{};
  uint16_t next_id_ = 1;
};

}  // namespace vm::fs
