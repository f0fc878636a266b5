#include "dos/vm/fs/drive_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <unordered_set>

namespace vm::fs {

namespace stdfs = std::filesystem;

namespace {

std::string join_relative(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

// DOS keeps a directory's path from the root, without the drive and the leading "\", in the
// 64 bytes that 47h fills, its terminating zero included.
constexpr size_t max_directory_path = 63;

size_t directory_path_length(const std::vector<std::string>& dirs) {
  size_t n = 0;
  for (const std::string& d : dirs) n += d.size() + (n == 0 ? 0 : 1);
  return n;
}

// A serial that stays the same for the same folder, until a program sets one.
uint32_t serial_of(const stdfs::path& root) {
  return uint32_t(std::hash<std::string>{}(root.string()) & 0xFFFFFFFFu);
}

}  // namespace

stdfs::path DriveFs::Location::host_path() const {
  return entry ? host_dir / entry->host_name : host_dir / leaf;
}

std::string DriveFs::Location::relative_path() const {
  return join_relative(relative_dir, entry ? entry->host_name : leaf);
}

DriveFs::DriveFs(MountOptions options)
    : state_(std::make_shared<DriveState>()),
      initial_label_(dos_upper(options.label)),
      mounted_serial_(options.serial) {
  std::error_code ec;
  root_ = stdfs::canonical(options.folder, ec);
  if (ec) root_ = stdfs::absolute(options.folder);
  state_->read_only = options.read_only;
  state_->fault = options.fault;
  state_->quota = options.quota;
  store_ = std::make_unique<AttributeStore>(root_, !options.read_only);
  if (state_->quota) state_->used = used_bytes();
}

// The bytes of the drive's files; the machine's own store of attributes, label and serial is
// no file of the drive and takes none of its quota.
uint64_t DriveFs::used_bytes() const {
  uint64_t total = 0;
  std::error_code ec;
  const stdfs::path store = root_ / AttributeStore::file_name;
  for (auto it = stdfs::recursive_directory_iterator(root_, ec);
       !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code size_ec;
    if (it->is_regular_file(size_ec) && it->path() != store) total += it->file_size(size_ec);
  }
  return total;
}

Status DriveFs::usable() const {
  return state_->usable();
}

Status DriveFs::writable() const {
  return state_->writable();
}

bool DriveFs::inside_root(const stdfs::path& p) const {
  std::error_code ec;
  stdfs::path real = stdfs::canonical(p, ec);
  if (ec) return false;
  auto [root_end, real_it] = std::mismatch(root_.begin(), root_.end(), real.begin(), real.end());
  return root_end == root_.end();
}

std::optional<DriveFs::Entry> DriveFs::entry_of(const stdfs::path& host_dir,
                                                const std::string& host_name) const {
  std::optional<std::string> dos_name = host_name_as_dos(host_name);
  if (!dos_name) return std::nullopt;
  stdfs::path p = host_dir / host_name;
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  mode_t link_mode = st.st_mode;
  if (S_ISLNK(st.st_mode)) {
    // A link is followed only when its target stays inside the drive.
    if (!inside_root(p) || ::stat(p.c_str(), &st) != 0) return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return std::nullopt;
  Entry e;
  e.dos_name = *dos_name;
  e.host_name = host_name;
  e.is_directory = S_ISDIR(st.st_mode);
  e.size = e.is_directory ? 0 : uint32_t(std::min<uint64_t>(uint64_t(st.st_size), 0xFFFFFFFFu));
  e.when = dos_time_of(st.st_mtime);
  e.identity = identity_of(st);
  e.is_regular = !S_ISLNK(link_mode) && S_ISREG(st.st_mode);
  return e;
}

// The host names of a directory that can be DOS names, sorted by host name, with their DOS
// names. Kept while the directory is unchanged (its inode and times, and nothing changed
// through the machine); a directory changed in the last moments is listed again each time,
// since a change within the host's time step would leave its times as they were.
const std::vector<DriveFs::HostName>& DriveFs::names_in(const stdfs::path& host_dir) const {
  auto& self = const_cast<DriveFs&>(*this);
  const std::string& dir = host_dir.native();
  struct stat st {};
  bool known = ::stat(dir.c_str(), &st) == 0;
  HostIdentity identity = known ? identity_of(st) : HostIdentity{};
  for (Listing& l : self.listings_) {
    if (known && l.generation == host_change_count().load() && l.dir == dir &&
        l.identity == identity)
      return l.names;
  }
  std::vector<HostName> names;
  std::error_code ec;
  for (auto it = stdfs::directory_iterator(host_dir, ec); !ec && it != stdfs::directory_iterator();
       it.increment(ec)) {
    std::string host = it->path().filename().string();
    if (std::optional<std::string> dos = host_name_as_dos(host))
      names.push_back(HostName{std::move(host), std::move(*dos)});
  }
  std::sort(names.begin(), names.end(),
            [](const HostName& a, const HostName& b) { return a.host < b.host; });
  constexpr int64_t settled_ns = 50'000'000;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  int64_t now_ns = int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  bool settled = known && now_ns - identity.modified_ns > settled_ns &&
                 now_ns - identity.changed_ns > settled_ns;
  Listing& slot = self.listings_[self.next_listing_++ % self.listings_.size()];
  slot = Listing{settled ? dir : std::string(), identity, host_change_count().load(),
                 std::move(names)};
  return slot.names;
}

// Sorted by host name, so of two host names that differ only in case the upper-case one (the
// one DOS itself would have made) is shown, and the other is hidden. Only the names wanted
// (by their DOS names) are looked up on the host.
std::vector<DriveFs::Entry> DriveFs::list(
    const stdfs::path& host_dir, const std::function<bool(const std::string&)>& wanted) const {
  std::vector<Entry> entries;
  std::unordered_set<std::string> seen;
  for (const HostName& name : names_in(host_dir)) {
    if (wanted && !wanted(name.dos)) continue;
    std::optional<Entry> e = entry_of(host_dir, name.host);
    if (e && seen.insert(e->dos_name).second) entries.push_back(*e);
  }
  // Directory order is the DOS names' order, the same on every host.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.dos_name < b.dos_name; });
  return entries;
}

std::optional<DriveFs::Entry> DriveFs::find_entry(const stdfs::path& host_dir,
                                                  const std::string& dos_name) const {
  // The upper-case host name is the visible one whenever it exists; only otherwise a listing
  // is needed to find a host name in another case.
  if (std::optional<Entry> e = entry_of(host_dir, dos_name)) return e;
  for (Entry& e : list(host_dir, [&](const std::string& dos) { return dos == dos_name; })) return e;
  return std::nullopt;
}

Result<std::vector<std::string>> DriveFs::dos_path(std::string_view name, bool wildcards,
                                                   bool& trailing) const {
  Result<const ResolvedPath*> r = resolved_path(name, wildcards);
  if (!r) return r.error();
  trailing = r.value()->trailing;
  return r.value()->path;
}

// The same name in the same current directory means the same components: the last few are
// kept, and answered without a copy.
Result<const DriveFs::ResolvedPath*> DriveFs::resolved_path(std::string_view name,
                                                            bool wildcards) const {
  for (const ResolvedPath& r : resolved_paths_) {
    if (r.cwd_version == cwd_version_ && r.wildcards == wildcards && r.name == name) return &r;
  }
  bool trailing = false;
  Result<std::vector<std::string>> resolved = dos_path_of(name, wildcards, trailing);
  if (!resolved) return resolved.error();
  auto& self = const_cast<DriveFs&>(*this);
  ResolvedPath& slot =
      self.resolved_paths_[self.next_resolved_path_++ % self.resolved_paths_.size()];
  slot = ResolvedPath{std::string(name), wildcards, cwd_version_, std::move(resolved.value()),
                      trailing};
  return &slot;
}

Result<std::vector<std::string>> DriveFs::dos_path_of(std::string_view name, bool wildcards,
                                                      bool& trailing) const {
  SplitPath split = split_path(name);
  std::vector<std::string> path = split.absolute ? std::vector<std::string>{} : cwd_;
  trailing = !split.components.empty() && split.components.back().empty();
  if (trailing) split.components.pop_back();
  for (size_t i = 0; i < split.components.size(); ++i) {
    bool last = i + 1 == split.components.size();
    std::optional<std::string> c = dos_component(split.components[i], wildcards && last);
    if (!c) return last && !trailing ? Error::file_not_found : Error::path_not_found;
    if (*c == ".") continue;
    if (*c == "..") {
      if (path.empty()) return Error::path_not_found;
      path.pop_back();
      continue;
    }
    path.push_back(*c);
  }
  return path;
}

Result<DriveFs::Location> DriveFs::locate_components(std::vector<std::string> components) const {
  Location at;
  at.host_dir = root_;
  if (components.empty()) return at;  // the root itself
  at.leaf = components.back();
  components.pop_back();
  for (const std::string& dir : components) {
    std::optional<Entry> e = find_entry(at.host_dir, dir);
    if (!e || !e->is_directory) return Error::path_not_found;
    at.host_dir /= e->host_name;
    at.relative_dir = join_relative(at.relative_dir, e->host_name);
    at.dirs.push_back(dir);
  }
  if (!has_wildcards(at.leaf)) at.entry = find_entry(at.host_dir, at.leaf);
  return at;
}

Result<DriveFs::Location> DriveFs::locate(std::string_view name, bool wildcards) const {
  if (name.empty()) return Error::path_not_found;
  bool trailing = false;
  Result<std::vector<std::string>> path = dos_path(name, wildcards, trailing);
  if (!path) return path.error();
  return locate_components(path.value());
}

uint8_t DriveFs::attributes_of(const Location& at) const {
  if (at.leaf.empty()) return attr::directory;
  std::optional<uint8_t> stored = store_->get(at.relative_path());
  if (at.entry && at.entry->is_directory) {
    return uint8_t(attr::directory | (stored.value_or(0) & (attr::hidden | attr::system)));
  }
  if (stored) return *stored;
  // Files DOS has not touched: archive, and read-only when the host denies writing.
  uint8_t a = attr::archive;
  if (::access(at.host_path().c_str(), W_OK) != 0 && errno == EACCES) a |= attr::read_only;
  return a;
}

Result<DriveFs::Location> DriveFs::locate_file(std::string_view name) const {
  if (has_wildcards(name)) return Error::file_not_found;
  Result<Location> at = locate(name);
  if (!at) return at.error();
  const Location& l = at.value();
  if (l.leaf.empty() || (l.entry && l.entry->is_directory)) return Error::access_denied;
  if (!l.entry) return Error::file_not_found;
  return at;
}

// A name opened for reading before, in the same current directory, with nothing changed on the
// drive since: the host file it led to, if it is still there.
std::optional<Result<std::shared_ptr<File>>> DriveFs::open_again(std::string_view name) {
  for (const OpenedName& o : opened_names_) {
    if (o.generation != host_change_count().load() || o.cwd_version != cwd_version_ ||
        o.name != name)
      continue;
    struct stat st {};
    if (::lstat(o.host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return kept_.open(o.host_path, identity_of(st));
  }
  return std::nullopt;
}

void DriveFs::remember_open(std::string_view name, const std::string& host_path) {
  opened_names_[next_opened_name_++ % opened_names_.size()] =
      OpenedName{std::string(name), cwd_version_, host_change_count().load(), host_path};
}

Result<std::shared_ptr<File>> DriveFs::open(std::string_view name, Access access) {
  if (Status s = usable(); !s) return s.error();
  if (access == Access::read) {
    if (auto again = open_again(name)) return *again;
  }
  Result<Location> at = locate_file(name);
  if (!at) return at.error();
  const Location& l = at.value();
  bool writes = access != Access::read;
  if (writes && ((attributes_of(l) & attr::read_only) || state_->read_only)) {
    return Error::access_denied;
  }
  if (!writes) {
    std::string host_path = l.host_path().string();
    if (auto kept = kept_.open(host_path, l.entry->identity)) {
      if (kept->value() && l.entry->is_regular) remember_open(name, host_path);
      return *kept;
    }
  }
  int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
  int fd = ::open(l.host_path().c_str(), flags | O_CLOEXEC);
  if (fd < 0) return error_of_errno(errno);
  return std::shared_ptr<File>(std::make_shared<HostFile>(fd, state_, false));
}

Result<std::shared_ptr<File>> DriveFs::create(std::string_view name, uint8_t attributes,
                                              bool must_be_new) {
  if (Status s = writable(); !s) return s.error();
  ++host_change_count();
  if (attributes & (attr::volume | attr::directory)) return Error::access_denied;
  if (has_wildcards(name)) return Error::path_not_found;
  Result<Location> at = locate(name);
  if (!at) return at.error() == Error::file_not_found ? Error::path_not_found : at.error();
  Location l = at.value();
  if (l.leaf.empty()) return Error::access_denied;
  if (l.entry) {
    if (l.entry->is_directory) return Error::access_denied;
    if (must_be_new) return Error::file_exists;
    if (attributes_of(l) & attr::read_only) return Error::access_denied;
  }
  uint32_t old_size = l.entry ? l.entry->size : 0;
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | (l.entry ? O_TRUNC : O_EXCL);
  int fd = ::open(l.host_path().c_str(), flags, 0666);
  // A host entry DOS does not see (a link leading out of the drive) is never written through.
  if (fd < 0 && errno == EEXIST && !must_be_new) return Error::access_denied;
  if (fd < 0) return error_of_errno(errno, Error::path_not_found);
  if (state_->quota) state_->used -= std::min<uint64_t>(state_->used, old_size);
  uint8_t a = uint8_t(attributes | attr::archive);
  store_->set(l.relative_path(), a == attr::archive ? std::nullopt : std::optional<uint8_t>(a));
  return std::shared_ptr<File>(std::make_shared<HostFile>(fd, state_, false));
}

Status DriveFs::remove(std::string_view name) {
  if (Status s = writable(); !s) return s;
  ++host_change_count();
  Result<Location> at = locate_file(name);
  if (!at) return at.error();
  const Location& l = at.value();
  if (attributes_of(l) & attr::read_only) return Error::access_denied;
  if (::unlink(l.host_path().c_str()) != 0) return error_of_errno(errno);
  if (state_->quota) state_->used -= std::min<uint64_t>(state_->used, l.entry->size);
  store_->erase_tree(l.relative_path());
  return Status();
}

Status DriveFs::rename(std::string_view from, std::string_view to) {
  if (Status s = writable(); !s) return s;
  ++host_change_count();
  if (has_wildcards(from) || has_wildcards(to)) return Error::file_not_found;
  Result<Location> source = locate(from);
  if (!source) return source.error();
  Result<Location> target = locate(to);
  if (!target)
    return target.error() == Error::file_not_found ? Error::path_not_found : target.error();
  const Location& s = source.value();
  const Location& t = target.value();
  if (s.leaf.empty() || t.leaf.empty()) return Error::access_denied;
  if (!s.entry) return Error::file_not_found;
  // The same name in another case is the same entry: nothing to do.
  bool same =
      s.relative_dir == t.relative_dir && t.entry && t.entry->host_name == s.entry->host_name;
  if (same) return Status();
  if (t.entry) return Error::access_denied;
  // A directory keeps its parent, as DOS moves only files between directories.
  if (s.entry->is_directory && s.relative_dir != t.relative_dir) return Error::access_denied;
  stdfs::path new_path = t.host_dir / t.leaf;
  // A host entry DOS does not see (a FIFO, a link leading out of the drive) is never replaced.
  struct stat st {};
  if (::lstat(new_path.c_str(), &st) == 0) return Error::access_denied;
  if (::rename(s.host_path().c_str(), new_path.c_str()) != 0) return error_of_errno(errno);
  store_->move_tree(s.relative_path(), join_relative(t.relative_dir, t.leaf));
  return Status();
}

Result<uint8_t> DriveFs::attributes(std::string_view name) {
  if (Status s = usable(); !s) return s.error();
  if (has_wildcards(name)) return Error::file_not_found;
  Result<Location> at = locate(name);
  if (!at) return at.error();
  const Location& l = at.value();
  if (l.leaf.empty() || !l.entry) return Error::file_not_found;  // the root has no entry
  return attributes_of(l);
}

Status DriveFs::set_attributes(std::string_view name, uint8_t attributes) {
  if (Status s = writable(); !s) return s;
  if (has_wildcards(name)) return Error::file_not_found;
  Result<Location> at = locate(name);
  if (!at) return at.error();
  const Location& l = at.value();
  if (l.leaf.empty() || !l.entry) return Error::file_not_found;
  if (attributes & attr::volume) return Error::access_denied;
  if (l.entry->is_directory) {
    uint8_t kept = attributes & (attr::hidden | attr::system);
    store_->set(l.relative_path(), kept ? std::optional<uint8_t>(kept) : std::nullopt);
    return Status();
  }
  if (attributes & attr::directory) return Error::access_denied;
  uint8_t a = attributes & (attr::read_only | attr::hidden | attr::system | attr::archive);
  store_->set(l.relative_path(), a);
  return Status();
}

Status DriveFs::make_directory(std::string_view name) {
  if (Status s = writable(); !s) return s;
  ++host_change_count();
  if (has_wildcards(name)) return Error::path_not_found;
  Result<Location> at = locate(name);
  if (!at) return Error::path_not_found;
  const Location& l = at.value();
  if (l.leaf.empty() || l.entry || device_of(l.leaf)) return Error::access_denied;
  std::vector<std::string> dirs = l.dirs;
  dirs.push_back(l.leaf);
  if (directory_path_length(dirs) > max_directory_path) return Error::path_not_found;
  stdfs::path p = l.host_dir / l.leaf;
  if (::mkdir(p.c_str(), 0777) != 0) return error_of_errno(errno, Error::path_not_found);
  return Status();
}

Status DriveFs::remove_directory(std::string_view name) {
  if (Status s = writable(); !s) return s;
  ++host_change_count();
  if (has_wildcards(name)) return Error::path_not_found;
  bool trailing = false;
  Result<std::vector<std::string>> path = dos_path(name, false, trailing);
  if (!path) return Error::path_not_found;
  if (path.value().empty()) return Error::access_denied;  // the root
  if (path.value() == cwd_) return Error::current_directory;
  Result<Location> at = locate_components(path.value());
  if (!at) return at.error();
  const Location& l = at.value();
  if (!l.entry || !l.entry->is_directory) return Error::path_not_found;
  // Host files DOS cannot see still keep the directory: it is not empty.
  if (::rmdir(l.host_path().c_str()) != 0) return Error::access_denied;
  store_->erase_tree(l.relative_path());
  return Status();
}

Status DriveFs::change_directory(std::string_view name) {
  if (Status s = usable(); !s) return s;
  if (name.empty() || has_wildcards(name)) return Error::path_not_found;
  bool trailing = false;
  Result<std::vector<std::string>> path = dos_path(name, false, trailing);
  if (!path) return Error::path_not_found;
  Result<Location> at = locate_components(path.value());
  if (!at) return at.error();
  const Location& l = at.value();
  if (!l.leaf.empty() && (!l.entry || !l.entry->is_directory)) return Error::path_not_found;
  // Host folders may nest deeper than DOS can name; DOS never stands in one.
  if (directory_path_length(path.value()) > max_directory_path) return Error::path_not_found;
  cwd_ = path.value();
  ++cwd_version_;
  return Status();
}

std::string DriveFs::current_directory() const {
  std::string out;
  for (const std::string& c : cwd_) {
    if (!out.empty()) out += '\\';
    out += c;
  }
  return out;
}

Result<std::string> DriveFs::canonical(std::string_view name) {
  Result<const ResolvedPath*> path = resolved_path(name, true);
  if (!path) return Error::path_not_found;
  std::string out;
  for (const std::string& c : path.value()->path) {
    out += '\\';
    out += has_wildcards(c) ? from_fcb_form(fcb_form(c)) : c;
  }
  return out.empty() ? std::string("\\") : out;
}

Result<std::optional<std::string>> DriveFs::device_name(std::string_view name) {
  Result<const ResolvedPath*> resolved = resolved_path(name, true);
  if (!resolved || resolved.value()->trailing || resolved.value()->path.empty())
    return std::optional<std::string>();
  const std::vector<std::string>& path = resolved.value()->path;
  std::optional<std::string> device = device_of(path.back());
  if (!device) return device;
  if (Status s = usable(); !s) return s.error();
  // The device is found in any directory that exists ("DIR\NUL" tells that DIR exists).
  std::vector<std::string> dirs = path;
  dirs.pop_back();
  if (!dirs.empty()) {
    Result<Location> at = locate_components(dirs);
    if (!at) return at.error();
    if (!at.value().entry || !at.value().entry->is_directory) return Error::path_not_found;
  }
  return device;
}

std::vector<DirEntry> DriveFs::matches(const Location& l, uint8_t attributes) const {
  FcbName wanted = fcb_form(l.leaf);
  std::vector<DirEntry> entries;
  bool at_root = l.dirs.empty();
  std::optional<std::string> label = store_->label();
  if (!label && !initial_label_.empty()) label = initial_label_;
  if ((attributes & attr::volume) && at_root && label && !label->empty()) {
    std::string name = label_as_name(*label);
    if (fcb_match(wanted, fcb_form(name))) {
      entries.push_back(DirEntry{name, attr::volume, 0, dos_time_of(std::time(nullptr))});
    }
  }
  // The volume bit alone asks for the label only.
  if (attributes == attr::volume) return entries;
  uint8_t hidden_kinds = attr::hidden | attr::system | attr::directory;
  if (!at_root && (attributes & attr::directory)) {
    // "." and ".." carry the directory's own time, as a disk's are written when it is made.
    struct stat st {};
    const FileTime made =
        ::stat(l.host_dir.c_str(), &st) == 0 ? dos_time_of(st.st_mtime) : FileTime{};
    for (const char* dots : {".", ".."}) {
      if (fcb_match(wanted, fcb_form(dots))) {
        entries.push_back(DirEntry{dots, attr::directory, 0, made});
      }
    }
  }
  auto matches = [&](const std::string& dos) { return fcb_match(wanted, fcb_form(dos)); };
  for (const Entry& e : list(l.host_dir, matches)) {
    Location of = l;
    of.leaf = e.dos_name;
    of.entry = e;
    uint8_t a = attributes_of(of);
    if ((a & hidden_kinds & ~attributes) != 0) continue;
    entries.push_back(DirEntry{e.dos_name, a, e.size, e.when});
  }
  return entries;
}

Result<FindState> DriveFs::find_first(std::string_view pattern, uint8_t attributes,
                                      DirEntry& found) {
  if (Status s = usable(); !s) return s.error();
  bool trailing = false;
  Result<std::vector<std::string>> path = dos_path(pattern, true, trailing);
  if (!path) return path.error();
  if (trailing || path.value().empty()) return Error::no_more_files;
  Result<Location> at = locate_components(path.value());
  if (!at) return at.error();
  const Location& l = at.value();
  std::vector<DirEntry> entries = matches(l, attributes);
  if (entries.empty()) {
    return has_wildcards(l.leaf) ? Error::no_more_files : Error::file_not_found;
  }
  // A search the table had to let go of is listed again from its path; a directory that is
  // gone by then has no more matches.
  auto again = [this, components = path.value(), attributes] {
    Result<Location> now = locate_components(components);
    return now ? matches(now.value(), attributes) : std::vector<DirEntry>();
  };
  return searches_.start(std::move(entries), found, again);
}

Status DriveFs::find_next(FindState& state, DirEntry& found) {
  if (Status s = usable(); !s) return s;
  return searches_.next(state, found);
}

Result<DiskSpace> DriveFs::free_space() {
  if (Status s = usable(); !s) return s.error();
  uint64_t total = 0;
  uint64_t free = 0;
  struct statvfs v {};
  if (::statvfs(root_.c_str(), &v) == 0) {
    total = uint64_t(v.f_blocks) * v.f_frsize;
    free = uint64_t(v.f_bavail) * v.f_frsize;
  }
  if (state_->quota) {
    // The host folder may have changed since the last look.
    state_->used = used_bytes();
    total = *state_->quota;
    free = std::min(free, *state_->quota > state_->used ? *state_->quota - state_->used : 0);
  }
  if (state_->fault == Fault::disk_full) free = 0;
  return disk_space_of(total, free);
}

Result<MediaId> DriveFs::media_id() {
  if (Status s = usable(); !s) return s.error();
  MediaId id;
  id.serial = mounted_serial_ ? *mounted_serial_ : store_->serial().value_or(serial_of(root_));
  std::optional<std::string> label = store_->label();
  id.label = label ? *label : initial_label_.empty() ? std::string("NO NAME") : initial_label_;
  id.fs_type = "FAT16";
  return id;
}

Status DriveFs::set_media_id(const MediaId& id) {
  if (Status s = writable(); !s) return s;
  store_->set_serial(id.serial);
  mounted_serial_.reset();
  std::string label = id.label.substr(0, id.label.find_last_not_of(' ') + 1);
  if (label != "NO NAME") store_->set_label(label);
  return Status();
}

}  // namespace vm::fs
