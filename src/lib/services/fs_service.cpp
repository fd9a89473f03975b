#include "services/fs_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace kelvado {

namespace {
constexpr std::string_view kCommands[] = {"fileMakeDirectory", "fileListDirectory", "fileReadBytes",
                                          "fileReadText",      "fileWriteBytes",    "fileWriteText"};

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

[[noreturn]] void fail(int err) { throw CommandError(systemError(err)); }

std::string dirName(const std::string& p) {
  auto slash = p.rfind('/');
  return slash == 0 ? "/" : p.substr(0, slash);
}

// A symlinked target is replaced where it points, so the link itself survives the rename.
std::string resolveTarget(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n < 0) fail(errno);
    std::string target(buf, static_cast<size_t>(n));
    path = target[0] == '/' ? target : dirName(path) + "/" + target;
  }
  fail(ELOOP);
}

Bytes readAll(const std::string& path) {
  // Non-blocking open: a FIFO must not hold a worker until some writer appears.
  Fd f(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (f.fd < 0) fail(errno);
  struct stat st;
  if (::fstat(f.fd, &st) != 0) fail(errno);
  if (S_ISDIR(st.st_mode)) fail(EISDIR);
  // Devices and pipes have no end a read can wait for.
  if (!S_ISREG(st.st_mode)) throw CommandError(notARegularFile(path));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxReadBytes) throw CommandError(fileTooLarge(path));
  Bytes out;
  out.reserve(static_cast<size_t>(st.st_size));
  unsigned char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
    // A file that grows while it is read stops at the same limit.
    if (out.size() > kMaxReadBytes) throw CommandError(fileTooLarge(path));
  }
  return out;
}

// Read once, before any worker starts: umask() can only be read by setting it, and setting it
// while other threads create files would give their files the wrong mode.
const mode_t kProcessUmask = [] {
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}();

// Temporary names are short (".kelvado-" and six characters), so a name of up to the file
// system's limit can still be replaced.
constexpr std::string_view kTempPrefix = ".kelvado-";
constexpr size_t kTempSuffix = 6;

std::string randomSuffix() {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char raw[kTempSuffix];
  if (::getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) fail(errno ? errno : EIO);
  std::string out;
  for (unsigned char c : raw) out += alphabet[c % (sizeof alphabet - 1)];
  return out;
}

void closeChecked(Fd& f) {
  int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) fail(errno);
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
  if (name.size() != kTempPrefix.size() + kTempSuffix || name.substr(0, kTempPrefix.size()) != kTempPrefix) return false;
  for (char c : name.substr(kTempPrefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string notARegularFile(std::string_view path) { return "not a regular file: " + std::string(path); }
std::string fileTooLarge(std::string_view path) { return "file too large to read (over 512 MiB): " + std::string(path); }

void atomicReplace(const std::string& requested, std::span<const unsigned char> bytes, const AtomicWriteHooks* hooks) {
  const std::string path = resolveTarget(requested);
  const std::string dir = dirName(path);
  mode_t mode = 0666 & ~kProcessUmask;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fail(EISDIR);
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    fail(errno);
  }
  // An unnamed file in the same folder: nothing of an interrupted write is ever listed, and the
  // rename never crosses file systems. Where the file system has no unnamed files, a short
  // temporary name stands in.
  std::string tmp;
  Fd f(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  const bool unnamed = f.fd >= 0;
  if (!unnamed) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) fail(errno);
    tmp = dir + (dir == "/" ? "" : "/") + std::string(kTempPrefix) + "XXXXXX";
    f.fd = ::mkstemp(tmp.data());
    if (f.fd < 0) fail(errno);
  }
  bool done = false;
  struct Cleanup {
    const std::string& t;
    bool& d;
    ~Cleanup() {
      if (!d && !t.empty()) ::unlink(t.c_str());
    }
  } cleanup{tmp, done};
  if (::fchmod(f.fd, mode) != 0) fail(errno);
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(f.fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    off += static_cast<size_t>(n);
  }
  if (::fsync(f.fd) != 0) fail(errno);
  if (hooks && hooks->beforeRename) hooks->beforeRename();
  if (unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(f.fd);
    for (int tries = 0;; ++tries) {
      tmp = dir + (dir == "/" ? "" : "/") + std::string(kTempPrefix) + randomSuffix();
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      if (errno != EEXIST || tries > 16) {
        int err = errno;
        tmp.clear();
        fail(err);
      }
    }
  }
  closeChecked(f);
  if (::rename(tmp.c_str(), path.c_str()) != 0) fail(errno);
  done = true;
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd < 0) fail(errno);
  // The new name is only durable once the folder is; a failure here is the page's to know.
  if (::fsync(d.fd) != 0 && errno != EINVAL) fail(errno);
  closeChecked(d);
}

std::span<const std::string_view> FileSystemService::commands() const { return kCommands; }

std::string FileSystemService::admitted(const std::string& raw) const {
  auto p = scope_->admit(raw);
  if (!p) throw CommandError(forbiddenPath(raw));
  return *p;
}

Reply FileSystemService::run(const Command& c, CallContext&) {
  using nlohmann::json;
  if (c.name == "fileWriteBytes" || c.name == "fileWriteText") {
    auto h = c.headers.find("path");
    if (h == c.headers.end() || h->second.empty()) throw CommandError("missing file path");
    // Without a raw body there is no content: writing would empty the file and report success.
    if (!c.raw) throw CommandError("invalid args for command " + c.name + ": the content must come as a raw body");
    // The write options (append, create, mode) are not used by the page; every write replaces.
    const std::string path = admitted(uriDecode(h->second));
    atomicReplace(path, c.body);
    return json(nullptr);
  }
  const std::string path = admitted(stringArg(c, "path"));
  if (c.name == "fileMakeDirectory") {
    bool recursive = false;
    if (c.args.contains("options") && c.args["options"].is_object())
      recursive = c.args["options"].value("recursive", false);
    std::error_code ec;
    struct stat st;
    // The page asks for a note's folder before writing into it; when it is there already that
    // costs one stat.
    if (recursive && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return json(nullptr);
    if (recursive) {
      std::filesystem::create_directories(path, ec);
      if (ec) fail(ec.value());
      if (!std::filesystem::is_directory(path)) fail(EEXIST);
    } else if (::mkdir(path.c_str(), 0777) != 0) {
      fail(errno);
    }
    return json(nullptr);
  }
  if (c.name == "fileListDirectory") {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir) fail(errno);
    json out = json::array();
    while (dirent* e = ::readdir(dir.get())) {
      std::string name = e->d_name;
      if (name == "." || name == ".." || isTemporaryName(name)) continue;
      struct stat st;
      bool got = ::fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
      bool link = got && S_ISLNK(st.st_mode);
      out.push_back({{"name", name},
                     {"isDirectory", got && S_ISDIR(st.st_mode)},
                     {"isFile", got && S_ISREG(st.st_mode)},
                     {"isSymlink", link}});
    }
    return out;
  }
  if (c.name == "fileReadBytes" || c.name == "fileReadText") return readAll(path);
  throw CommandError(std::string("command ") + c.name + " not found");
}

}  // namespace kelvado
