// The matches of find-first calls, kept so that find next can go on from any of them: DOS
// programs hold several searches at once (one DTA each) and may abandon any of them, and DOS
// keeps a search's state in the program's find record, so no search a program can still go on
// with may be lost. The matches of the most recently used searches are kept; an older search
// keeps only how to list its matches again, and find next lists them again when it goes on
// with it.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dos/vm/fs/file_system.h"

namespace vm::fs {

class SearchTable {
 public:
  // The matches again, in the order of the first listing (the directory may have changed).
  using Listing = std::function<std::vector<DirEntry>()>;

  // Keeps entries (not empty) as a new search, answers its first entry in found and the state
  // from which find next goes on.
  FindState start(std::vector<DirEntry> entries, DirEntry& found, Listing again = {}) {
    found = entries.front();
    uint16_t id = next_id_++;
    if (next_id_ == 0) next_id_ = 1;
    // The 16-bit number of the find record comes round again after 65,535 searches: the
    // oldest search of that number makes room.
    forget_listing(id);
    const bool can_list_again = bool(again);
    searches_[id] = Search{std::move(entries), std::move(again), true};
    if (can_list_again) keep_listing(id);
    return FindState{id, 1};
  }

  Status next(FindState& state, DirEntry& found) {
    auto it = state.search == 0 ? searches_.end() : searches_.find(state.search);
    if (it == searches_.end()) return Error::no_more_files;
    Search& search = it->second;
    if (!search.listed) {
      search.entries = search.again();
      search.listed = true;
    }
    if (search.again) keep_listing(state.search);
    if (state.next >= search.entries.size()) return Error::no_more_files;
    found = search.entries[state.next++];
    return Status();
  }

 private:
  struct Search {
    std::vector<DirEntry> entries;
    Listing again;  // none: the matches are never dropped
    bool listed = true;
  };
  static constexpr size_t kept_listings = 64;

  void forget_listing(uint16_t id) { std::erase(recent_, id); }

  // id becomes the most recently used search; the least recently used one beyond the kept
  // number gives up its matches.
  void keep_listing(uint16_t id) {
    forget_listing(id);
    recent_.push_back(id);
    if (recent_.size() <= kept_listings) return;
    Search& oldest = searches_[recent_.front()];
    oldest.entries = std::vector<DirEntry>();
    oldest.listed = false;
    recent_.erase(recent_.begin());
  }

  std::unordered_map<uint16_t, Search> searches_;
  std::vector<uint16_t> recent_;  // searches whose matches are kept, least recently used first
  uint16_t next_id_ = 1;
};

}  // namespace vm::fs
