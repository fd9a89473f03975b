#include "authority/path_walk.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace kelvado {

namespace {
// The kernel's own limit on links in one path.
constexpr int kMaxLinks = 40;

// Errors that say the system ran short, not where a path leads: they are the caller's to report
// as they are, never to be taken for a path the scope refuses.
bool shortage(int err) { return err == EMFILE || err == ENFILE || err == ENOMEM; }
[[noreturn]] void shortOf(int err) { throw std::system_error(err, std::generic_category()); }

// The first name of `text` at or after `pos`, which moves past it; empty names are skipped.
std::optional<std::string_view> take(std::string_view text, size_t& pos) {
  while (pos < text.size()) {
    size_t end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view name = text.substr(pos, end - pos);
    pos = end + 1;
    if (!name.empty()) return name;
  }
  return std::nullopt;
}

// The names still to walk: the rest of the path and, in front of it, the rest of each link
// target met on the way. They are read where they stand rather than copied name by name, so a
// long path costs its own size once more, not a string per name twice over.
class Pending {
 public:
  explicit Pending(std::string_view path) : path_(path) {}

  // The next name; `linked` tells whether it comes from a link's target. The view lasts until
  // the next call or push.
  std::optional<std::string_view> next(bool& linked) {
    while (!targets_.empty()) {
      Target& t = targets_.back();
      if (auto name = take(t.text, t.pos)) {
        linked = true;
        return name;
      }
      targets_.pop_back();
    }
    linked = false;
    return take(path_, pos_);
  }
  void push(std::string target) { targets_.push_back({std::move(target), 0}); }
  // The path's own names not walked yet (no target is left once a name of the path is taken).
  std::vector<std::string> rest() {
    std::vector<std::string> out;
    while (auto name = take(path_, pos_)) out.emplace_back(*name);
    return out;
  }

 private:
  struct Target {
    std::string text;
    size_t pos;
  };
  std::string_view path_;
  size_t pos_ = 0;
  std::vector<Target> targets_;
};

// A folder or file on the way, by name: the walk keeps descriptors for the last two levels
// only, so a deep tree costs no more descriptors than a shallow one.
struct Level {
  std::string name;
  dev_t dev;
  ino_t ino;
  mode_t mode;
};
Level levelOf(std::string_view name, const struct stat& st) { return {std::string(name), st.st_dev, st.st_ino, st.st_mode}; }

std::string textOf(const std::vector<Level>& levels, const std::vector<std::string>& rest = {}) {
  std::string out;
  auto add = [&](const std::string& name) {
    out += '/';
    out += name;
  };
  for (size_t i = 1; i < levels.size(); ++i) add(levels[i].name);
  for (auto& r : rest) add(r);
  return out.empty() ? "/" : out;
}

std::optional<std::string> linkTarget(int fd) {
  std::string buf(256, '\0');
  for (;;) {
    // An empty name reads the link the descriptor holds, not whatever the name holds now.
    ssize_t n = ::readlinkat(fd, "", buf.data(), buf.size());
    if (n < 0) {
      if (shortage(errno)) shortOf(errno);
      return std::nullopt;
    }
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

UniqueFd openRoot() {
  UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) shortOf(shortage(errno) ? errno : EIO);
  return root;
}

// The folder above `fd`, which must be the one the walk went through on its way down: a folder
// moved elsewhere since has another parent, and ".." would lead the walk out of the path it
// reports. nullopt then.
std::optional<UniqueFd> parentOf(int fd, const Level& expected) {
  UniqueFd up(::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (!up || ::fstat(up.get(), &st) != 0) {
    if (shortage(errno)) shortOf(errno);
    return std::nullopt;
  }
  if (st.st_dev != expected.dev || st.st_ino != expected.ino) return std::nullopt;
  return up;
}

// Most paths hold no link. For them one openat2 that refuses every link on the way reaches the
// folder, and the entry is opened below it; nullopt sends the path to the walk entry by entry
// (a link on the way, a missing folder, a kernel without openat2). Either way every entry was
// reached without following a link, so the text is where the descriptors are.
std::optional<WalkedPath> withoutLinks(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == 0 || slash == std::string::npos) return std::nullopt;
  const std::string folder = path.substr(0, slash);
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  WalkedPath w;
  w.folder = UniqueFd(static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how)));
  if (!w.folder) {
    if (shortage(errno)) shortOf(errno);
    return std::nullopt;
  }
  w.real = path;
  w.name = path.substr(slash + 1);
  w.entry = UniqueFd(::openat(w.folder.get(), w.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!w.entry) {
    if (shortage(errno)) shortOf(errno);
    w.missingError = errno;
    w.missing.push_back(std::move(w.name));
    w.name.clear();
    return w;
  }
  if (::fstat(w.entry.get(), &w.st) != 0) {
    if (shortage(errno)) shortOf(errno);
    return std::nullopt;
  }
  if (S_ISLNK(w.st.st_mode)) return std::nullopt;
  return w;
}
}  // namespace

std::optional<WalkedPath> walkPath(const std::string& path) {
  if (auto direct = withoutLinks(path)) return direct;
  std::vector<Level> levels;
  // `at` is the last level; `above` the one before it while the walk holds it.
  UniqueFd at = openRoot(), above;
  {
    struct stat st;
    if (::fstat(at.get(), &st) != 0) shortOf(shortage(errno) ? errno : EIO);
    levels.push_back(levelOf("", st));
  }
  Pending pending(path);
  int links = 0;
  bool linked = false;
  while (auto name = pending.next(linked)) {
    // Only a link's target holds "." and "..": the page's paths are normalized.
    if (*name == ".") continue;
    if (*name == "..") {
      if (!S_ISDIR(levels.back().mode)) return std::nullopt;
      if (levels.size() == 1) continue;
      levels.pop_back();
      if (above) {
        at = std::move(above);
      } else {
        auto up = parentOf(at.get(), levels.back());
        if (!up) return std::nullopt;
        at = std::move(*up);
      }
      continue;
    }
    const std::string entry(*name);
    UniqueFd fd(::openat(at.get(), entry.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      if (shortage(errno)) shortOf(errno);
      if (linked) return std::nullopt;  // a link that leads nowhere
      WalkedPath w;
      w.missingError = errno;
      w.missing.push_back(entry);
      auto rest = pending.rest();
      w.missing.insert(w.missing.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
      w.real = textOf(levels, w.missing);
      w.folder = std::move(at);
      return w;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
      if (shortage(errno)) shortOf(errno);
      return std::nullopt;
    }
    if (S_ISLNK(st.st_mode)) {
      auto target = linkTarget(fd.get());
      if (++links > kMaxLinks || !target || target->empty()) return std::nullopt;
      if ((*target)[0] == '/') {
        levels.resize(1);
        at = openRoot();
        above.reset();
      }
      pending.push(std::move(*target));
      continue;
    }
    // A file on the way stays a level too: the next name below it fails with ENOTDIR, as the
    // operation itself would.
    levels.push_back(levelOf(entry, st));
    above = std::move(at);
    at = std::move(fd);
  }
  WalkedPath w;
  w.real = textOf(levels);
  if (::fstat(at.get(), &w.st) != 0) {
    if (shortage(errno)) shortOf(errno);
    return std::nullopt;
  }
  if (levels.size() == 1) {
    w.folder = UniqueFd(::fcntl(at.get(), F_DUPFD_CLOEXEC, 0));
    if (!w.folder) shortOf(shortage(errno) ? errno : EIO);
    w.name.assign(1, '.');  // "/" itself; a write to it fails as a folder
    w.entry = std::move(at);
    return w;
  }
  if (!above) {
    // The walk came back up to here by "..", so this is a folder and its parent is reopened.
    auto up = parentOf(at.get(), levels[levels.size() - 2]);
    if (!up) return std::nullopt;
    above = std::move(*up);
  }
  w.name = std::move(levels.back().name);
  w.entry = std::move(at);
  w.folder = std::move(above);
  return w;
}

}  // namespace kelvado
