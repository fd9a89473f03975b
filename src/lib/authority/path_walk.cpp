#include "authority/path_walk.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string_view>

namespace kelvado {

namespace {
// The kernel's own limit on links in one path.
constexpr int kMaxLinks = 40;

std::vector<std::string> components(std::string_view p) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) out.emplace_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

struct Level {
  UniqueFd fd;
  std::string name;
  struct stat st;
};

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
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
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
  if (!w.folder) return std::nullopt;
  w.real = path;
  w.name = path.substr(slash + 1);
  w.entry = UniqueFd(::openat(w.folder.get(), w.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!w.entry) {
    w.missingError = errno;
    w.missing.push_back(std::move(w.name));
    w.name.clear();
    return w;
  }
  if (::fstat(w.entry.get(), &w.st) != 0 || S_ISLNK(w.st.st_mode)) return std::nullopt;
  return w;
}
}  // namespace

std::optional<WalkedPath> walkPath(const std::string& path) {
  if (auto direct = withoutLinks(path)) return direct;
  std::vector<Level> levels;
  {
    UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!root || ::fstat(root.get(), &st) != 0) return std::nullopt;
    levels.push_back({std::move(root), "", st});
  }
  const auto given = components(path);
  std::deque<std::string> pending(given.begin(), given.end());
  size_t fromLink = 0;  // how many of the first pending names came from link targets
  int links = 0;
  while (!pending.empty()) {
    std::string name = std::move(pending.front());
    pending.pop_front();
    const bool linked = fromLink > 0;
    if (linked) --fromLink;
    // Only a link's target holds "." and "..": the page's paths are normalized.
    if (name == ".") continue;
    if (name == "..") {
      if (!S_ISDIR(levels.back().st.st_mode)) return std::nullopt;
      if (levels.size() > 1) levels.pop_back();
      continue;
    }
    UniqueFd fd(::openat(levels.back().fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      if (linked) return std::nullopt;  // a link that leads nowhere
      WalkedPath w;
      w.missingError = errno;
      w.missing.push_back(std::move(name));
      w.missing.insert(w.missing.end(), pending.begin(), pending.end());
      w.real = textOf(levels, w.missing);
      w.folder = std::move(levels.back().fd);
      return w;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
      auto target = linkTarget(fd.get());
      if (++links > kMaxLinks || !target || target->empty()) return std::nullopt;
      if ((*target)[0] == '/') levels.erase(levels.begin() + 1, levels.end());
      const auto parts = components(*target);
      pending.insert(pending.begin(), parts.begin(), parts.end());
      fromLink += parts.size();
      continue;
    }
    // A file on the way stays a level too: the next name below it fails with ENOTDIR, as the
    // operation itself would.
    levels.push_back({std::move(fd), std::move(name), st});
  }
  WalkedPath w;
  w.real = textOf(levels);
  w.st = levels.back().st;
  if (levels.size() == 1) {
    w.folder = UniqueFd(::fcntl(levels[0].fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!w.folder) return std::nullopt;
    w.name.assign(1, '.');  // "/" itself; a write to it fails as a folder
    w.entry = std::move(levels[0].fd);
  } else {
    w.name = std::move(levels.back().name);
    w.entry = std::move(levels.back().fd);
    w.folder = std::move(levels[levels.size() - 2].fd);
  }
  return w;
}

}  // namespace kelvado
