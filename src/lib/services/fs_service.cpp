#include "services/fs_service.h"

#include "authority/unique_fd.h"

#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace kelvado {

namespace {
constexpr std::string_view kCommands[] = {"fileMakeDirectory", "fileListDirectory", "fileReadBytes",
                                          "fileReadText",      "fileWriteBytes",    "fileWriteText"};

[[noreturn]] void fail(int err) { throw CommandError(systemError(err)); }

// Hands the file's bytes to `take` a piece at a time, to its end; false, with no more read, once
// the file turns out to hold more than `limit` bytes (it may grow while it is read). The read
// never goes more than one byte past the limit.
template <typename Take>
bool readPieces(int fd, std::uint64_t limit, Take take) {
  unsigned char buf[65536];
  std::uint64_t total = 0;
  for (;;) {
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(sizeof buf, limit + 1 - total));
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) return true;
    total += static_cast<std::uint64_t>(n);
    if (total > limit) return false;
    take(buf, static_cast<size_t>(n));
  }
}

// The whole content of the walked file. Only a regular file is opened, so no device or pipe is
// ever opened, and it is opened again through the walk's own descriptor (/proc/self/fd names
// that very file), so a name swapped since the walk cannot change what is read.
Bytes readAll(const WalkedPath& w) {
  if (!w.exists()) fail(w.missingError);
  if (S_ISDIR(w.st.st_mode)) fail(EISDIR);
  // Devices and pipes have no end a read can wait for.
  if (!S_ISREG(w.st.st_mode)) throw CommandError(notARegularFile(w.real));
  UniqueFd f(::open(("/proc/self/fd/" + std::to_string(w.entry.get())).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!f) fail(errno);
  struct stat st;
  if (::fstat(f.get(), &st) != 0) fail(errno);
  if (static_cast<std::uint64_t>(st.st_size) > kMaxReadBytes) throw CommandError(fileTooLarge(w.real));
  Bytes out;
  out.reserve(static_cast<size_t>(st.st_size));
  // A file that grows while it is read stops at the same limit.
  if (!readPieces(f.get(), kMaxReadBytes, [&](const unsigned char* piece, size_t n) { out.insert(out.end(), piece, piece + n); }))
    throw CommandError(fileTooLarge(w.real));
  return out;
}

nlohmann::json listing(const WalkedPath& w) {
  if (!w.exists()) fail(w.missingError);
  if (!S_ISDIR(w.st.st_mode)) fail(ENOTDIR);
  UniqueFd d(::openat(w.entry.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d) fail(errno);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(d.get()), ::closedir);
  if (!dir) fail(errno);
  d.release();  // the DIR owns it now
  nlohmann::json out = nlohmann::json::array();
  while (dirent* e = ::readdir(dir.get())) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || isTemporaryName(name)) continue;
    struct stat st;
    bool got = ::fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    out.push_back({{"name", name},
                   {"isDirectory", got && S_ISDIR(st.st_mode)},
                   {"isFile", got && S_ISREG(st.st_mode)},
                   {"isSymlink", got && S_ISLNK(st.st_mode)}});
  }
  return out;
}

// Each missing folder is made below the descriptor of the one above it and opened without
// following links, so a folder swapped for a link on the way stops the walk instead of leading
// it out.
void makeDirectory(WalkedPath& w, bool recursive) {
  if (w.exists()) {
    if (!recursive) fail(EEXIST);
    if (!S_ISDIR(w.st.st_mode)) fail(ENOTDIR);
    return;  // the page asks for a note's folder before each write; when it is there, that is all
  }
  if (w.missingError != ENOENT || (!recursive && w.missing.size() > 1)) fail(w.missingError);
  UniqueFd at = std::move(w.folder);
  for (size_t i = 0; i < w.missing.size(); ++i) {
    const char* name = w.missing[i].c_str();
    const bool made = ::mkdirat(at.get(), name, 0777) == 0;
    // Another call may make the same folder at the same time.
    if (!made && (errno != EEXIST || !recursive)) fail(errno);
    if (made && i + 1 == w.missing.size()) return;
    UniqueFd next(::openat(at.get(), name, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!next) fail(errno);
    at = std::move(next);
  }
}

// Read once, before any worker starts: umask() can only be read by setting it, and setting it
// while other threads create files would give their files the wrong mode.
const mode_t kProcessUmask = [] {
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}();

// A write's temporary file is named ".kelvado-", 16 letters and digits, ".tmp": short, so a
// name of up to the file system's limit can still be replaced, and of a form the file service
// never lets a user's file take. Earlier versions named it ".kelvado-" and 6 letters and digits;
// such names are still known, so what those versions left behind is removed too.
constexpr std::string_view kTempPrefix = ".kelvado-";
constexpr std::string_view kTempEnd = ".tmp";
constexpr size_t kTempSuffix = 16;
constexpr size_t kEarlierTempSuffix = 6;

bool alphanumeric(std::string_view s) {
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string randomSuffix() {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char raw[kTempSuffix];
  if (::getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) fail(errno ? errno : EIO);
  std::string out;
  for (unsigned char c : raw) out += alphabet[c % (sizeof alphabet - 1)];
  return out;
}

std::string temporaryName() { return std::string(kTempPrefix) + randomSuffix() + std::string(kTempEnd); }

// A write holds the lock of its temporary file from before the file has a name until the name
// is renamed away (or removed when the write fails), so the file of a running write, in this
// process or another, cannot be locked by anyone else. false when the system keeps no such
// locks here: the file then counts as held.
bool lockFile(int fd, bool wait) {
  while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Removes the folder's temporary files that no running write holds: what writes left when they
// were interrupted (the process killed, the system stopped) between naming their file and
// renaming it. Only a regular file with a temporary name whose lock this call takes is
// removed, and only while that name is still that file.
void sweepTemporaries(int dir) {
  UniqueFd d(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d) return;  // the write goes on; what it cannot list it leaves alone
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(d.get()), ::closedir);
  if (!listing) return;
  const int fd = d.release();  // the DIR owns it now
  while (dirent* e = ::readdir(listing.get())) {
    if (!isTemporaryName(e->d_name)) continue;
    UniqueFd f(::openat(fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!f) f = UniqueFd(::openat(fd, e->d_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held, named;
    if (!f || ::fstat(f.get(), &held) != 0 || !S_ISREG(held.st_mode) || !lockFile(f.get(), false)) continue;
    if (::fstatat(fd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
      continue;
    ::unlinkat(fd, e->d_name, 0);
  }
}

// The folder's append-only or immutable attribute (chattr +a, +i), read through its O_PATH
// descriptor. A file system that keeps no such attributes reports neither.
bool unchangeable(int dir) {
  struct statx sx {};
  if (::statx(dir, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) != 0) return false;
  constexpr std::uint64_t kLocked = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  return (sx.stx_attributes & sx.stx_attributes_mask & kLocked) != 0;
}

// Whether the folder's entry `name` is a regular file whose SHA-256 is `hex` (lower-case digits).
// The caller read the content through the file service, so it held at most a read's worth: a
// larger file has changed since, and is never hashed (a sparse file can be terabytes long).
bool holdsDigest(int dir, const std::string& name, std::string_view hex) {
  UniqueFd f(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!f) {
    if (errno == ENOENT || errno == ELOOP) return false;
    fail(errno);
  }
  struct stat st;
  if (::fstat(f.get(), &st) != 0) fail(errno);
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxReadBytes) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) fail(ENOMEM);
  if (!readPieces(f.get(), kMaxReadBytes, [&](const unsigned char* piece, size_t n) { EVP_DigestUpdate(md.get(), piece, n); }))
    return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(md.get(), digest, &len) != 1) fail(ENOMEM);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string got;
  for (unsigned int i = 0; i < len; ++i) {
    got += kHex[digest[i] >> 4];
    got += kHex[digest[i] & 15];
  }
  return got == hex;
}

void closeChecked(UniqueFd& f) {
  if (::close(f.release()) != 0 && errno != EINTR) fail(errno);
}
}  // namespace

std::string systemError(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

std::string uriDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool isTemporaryName(std::string_view name) {
  if (name.substr(0, kTempPrefix.size()) != kTempPrefix) return false;
  name.remove_prefix(kTempPrefix.size());
  if (name.size() == kEarlierTempSuffix) return alphanumeric(name);
  return name.size() == kTempSuffix + kTempEnd.size() && name.substr(kTempSuffix) == kTempEnd &&
         alphanumeric(name.substr(0, kTempSuffix));
}

std::string temporaryNameRefused(std::string_view path) {
  return "the name is kept for the host's temporary files: " + std::string(path);
}

std::string notARegularFile(std::string_view path) { return "not a regular file: " + std::string(path); }
std::string fileTooLarge(std::string_view path) { return "file too large to read (over 512 MiB): " + std::string(path); }

void atomicReplace(const WalkedPath& target, std::span<const unsigned char> bytes, const AtomicWriteHooks* hooks,
                   std::string_view unchangedSha256) {
  const int dir = target.folder.get();
  std::string name = target.name;
  mode_t mode = 0666 & ~kProcessUmask;
  if (target.exists()) {
    if (S_ISDIR(target.st.st_mode)) fail(EISDIR);
    // The rename needs only the folder to be writable; the file itself must be too, or a
    // read-only file, or another user's, would be replaced and the write reported done.
    if (::faccessat(target.entry.get(), "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0) fail(errno);
    mode = target.st.st_mode & 07777;
  } else {
    if (target.missing.size() != 1 || target.missingError != ENOENT) fail(target.missingError);
    name = target.missing[0];
  }
  // An append-only folder takes the new name but refuses the rename, and the clean-up unlink
  // as well, so the temporary file would stay with the whole content; an immutable one refuses
  // even the name. Either is refused before anything is made in it.
  if (unchangeable(dir)) fail(EPERM);
  sweepTemporaries(dir);
  // An unnamed file in the same folder, locked before it has a name: until it is renamed over
  // the target nothing of it is listed, and the rename never crosses file systems. Where the
  // file system has no unnamed files, a temporary name stands in from the start.
  std::string tmp;
  UniqueFd f(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  const bool unnamed = static_cast<bool>(f);
  if (unnamed) {
    lockFile(f.get(), false);
  } else {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) fail(errno);
    for (int tries = 0; !f; ++tries) {
      tmp = temporaryName();
      f = UniqueFd(::openat(dir, tmp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!f && (errno != EEXIST || tries > 16)) {
        int err = errno;
        tmp.clear();
        fail(err);
      }
      // A sweep of another write may have found the new name before its lock was taken here and
      // removed it: the lock is waited for, and a name that is no longer this file is given up.
      struct stat mine, named;
      if (lockFile(f.get(), true) && ::fstat(f.get(), &mine) == 0 &&
          (::fstatat(dir, tmp.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != mine.st_ino || named.st_dev != mine.st_dev)) {
        f.reset();
        tmp.clear();
      }
    }
  }
  bool done = false;
  struct Cleanup {
    int dir;
    const std::string& t;
    bool& d;
    ~Cleanup() {
      if (!d && !t.empty()) ::unlinkat(dir, t.c_str(), 0);
    }
  } cleanup{dir, tmp, done};
  // Keeps another owner's file theirs where the system lets this process (root may; a user may
  // only keep a group of their own). chown clears the set-id bits, so the mode comes after it.
  if (target.exists() && ::fchown(f.get(), target.st.st_uid, target.st.st_gid) != 0) {
    // Not allowed: the new file is the writer's, as a file the writer creates would be.
  }
  if (::fchmod(f.get(), mode) != 0) fail(errno);
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(f.get(), bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    off += static_cast<size_t>(n);
  }
  if (::fsync(f.get()) != 0) fail(errno);
  if (hooks && hooks->beforeLink) hooks->beforeLink();
  // As late as the content allows: only the link and the rename come after this look.
  if (!unchangedSha256.empty() && !holdsDigest(dir, name, unchangedSha256)) throw CommandError(std::string(kFileChanged) + target.real);
  if (unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(f.get());
    for (int tries = 0;; ++tries) {
      tmp = temporaryName();
      if (::linkat(AT_FDCWD, self.c_str(), dir, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      if (errno != EEXIST || tries > 16) {
        int err = errno;
        tmp.clear();
        fail(err);
      }
    }
  }
  if (hooks && hooks->beforeRename) hooks->beforeRename();
  // The lock stays held until the rename is done, on a second descriptor: the first one's close
  // is checked before the rename, since a write error may show only there.
  UniqueFd holding(::fcntl(f.get(), F_DUPFD_CLOEXEC, 0));
  if (!holding) fail(errno);
  closeChecked(f);
  if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) fail(errno);
  done = true;
  UniqueFd d(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d) fail(errno);
  // The new name is only durable once the folder is; a failure here is the page's to know.
  if (::fsync(d.get()) != 0 && errno != EINVAL) fail(errno);
  closeChecked(d);
}

void atomicReplace(const std::string& path, std::span<const unsigned char> bytes, const AtomicWriteHooks* hooks,
                   std::string_view unchangedSha256) {
  auto normalized = normalizePath(path);
  std::optional<WalkedPath> walked;
  try {
    if (normalized) walked = walkPath(*normalized);
  } catch (const std::system_error& e) {
    fail(e.code().value());
  }
  if (!walked) fail(ENOENT);
  atomicReplace(*walked, bytes, hooks, unchangedSha256);
}

std::span<const std::string_view> FileSystemService::commands() const { return kCommands; }

bool nameTooLong(std::string_view path) {
  // PATH_MAX counts the terminating NUL, as the system does when it takes a path.
  if (path.size() >= PATH_MAX) return true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end - start > NAME_MAX) return true;
    start = end + 1;
  }
  return false;
}

WalkedPath FileSystemService::admitted(const std::string& raw) const {
  // Refused before anything else: no file can be named so, and a walk, a pattern match or a
  // refusal that quotes it would each cost a multiple of its size.
  if (nameTooLong(raw)) fail(ENAMETOOLONG);
  try {
    auto p = scope_->walk(raw);
    if (!p) throw CommandError(forbiddenPath(raw));
    return std::move(*p);
  } catch (const std::system_error& e) {
    // Out of descriptors or memory: the system's own error, not a verdict on the path.
    fail(e.code().value());
  }
}

namespace {
// What the page makes never takes a temporary file's name: listings would hide it and a later
// write's sweep could take it for the leftover of an interrupted write.
void refuseTemporaryNames(const WalkedPath& w, std::string_view raw) {
  const bool taken = w.exists() ? isTemporaryName(w.name) : std::any_of(w.missing.begin(), w.missing.end(), isTemporaryName);
  if (taken) throw CommandError(temporaryNameRefused(raw));
}

// The `unchanged` write option: the SHA-256 (hex) of the content the page read, or empty.
std::string unchangedOption(const Command& c) {
  auto h = c.headers.find("options");
  if (h == c.headers.end()) return {};
  auto options = nlohmann::json::parse(h->second, nullptr, false);
  if (!options.is_object() || !options.contains("unchanged")) return {};
  const auto& v = options["unchanged"];
  std::string hex = v.is_string() ? v.get<std::string>() : std::string();
  bool valid = hex.size() == 64;
  for (char& ch : hex) {
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    valid = valid && std::isxdigit(static_cast<unsigned char>(ch));
  }
  if (!valid) throw CommandError("invalid args for command " + c.name + ": unchanged must be a SHA-256 in hex");
  return hex;
}
}  // namespace

Reply FileSystemService::run(const Command& c, CallContext&) {
  if (c.name == "fileWriteBytes" || c.name == "fileWriteText") {
    auto h = c.headers.find("path");
    if (h == c.headers.end() || h->second.empty()) throw CommandError("missing file path");
    // Without a raw body there is no content: writing would empty the file and report success.
    if (!c.raw) throw CommandError("invalid args for command " + c.name + ": the content must come as a raw body");
    // Every write replaces; of the write options only `unchanged` is read (the others, append,
    // create and mode, are not used by the page).
    std::string unchanged = unchangedOption(c);
    const std::string raw = uriDecode(h->second);
    WalkedPath target = admitted(raw);
    refuseTemporaryNames(target, raw);
    atomicReplace(target, c.body, nullptr, unchanged);
    return nlohmann::json(nullptr);
  }
  const std::string raw = stringArg(c, "path");
  WalkedPath path = admitted(raw);
  if (c.name == "fileMakeDirectory") {
    refuseTemporaryNames(path, raw);
    bool recursive = false;
    if (c.args.contains("options") && c.args["options"].is_object())
      recursive = c.args["options"].value("recursive", false);
    makeDirectory(path, recursive);
    return nlohmann::json(nullptr);
  }
  if (c.name == "fileListDirectory") return listing(path);
  if (c.name == "fileReadBytes" || c.name == "fileReadText") return readAll(path);
  throw CommandError(std::string("command ") + c.name + " not found");
}

}  // namespace kelvado
