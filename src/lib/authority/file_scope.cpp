#include "authority/file_scope.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace kelvado {

namespace {
std::string envOr(const char* name, const std::string& home, const char* below) {
  const char* v = std::getenv(name);
  if (v && v[0] == '/') return v;
  // Without a home folder there is no fallback: "" makes the scope entries admit nothing.
  return home.empty() ? std::string() : home + below;
}

UserFolders resolved(const UserFolders& f) {
  auto r = [](const std::string& p) { return p.empty() ? p : resolveExisting(p).value_or(p); };
  return {r(f.home), r(f.config), r(f.data), r(f.localData), r(f.cache), r(f.log)};
}
}  // namespace

std::optional<std::string> resolveExisting(const std::string& path) {
  try {
    auto walked = walkPath(path);
    if (!walked) return std::nullopt;
    return std::move(walked->real);
  } catch (const std::system_error&) {
    // Short of descriptors: the path is bound as written only, which admits no more than that.
    return std::nullopt;
  }
}

std::string userHome() {
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') home = h;
  else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

UserFolders userFoldersFor(std::string_view identifier) {
  const std::string home = userHome();
  const std::string id(identifier);
  UserFolders f;
  f.home = home;
  auto app = [&](const char* var, const char* below) {
    std::string base = envOr(var, home, below);
    return base.empty() ? base : base + "/" + id;
  };
  f.config = app("XDG_CONFIG_HOME", "/.config");
  f.data = app("XDG_DATA_HOME", "/.local/share");
  f.localData = f.data;
  f.cache = app("XDG_CACHE_HOME", "/.cache");
  f.log = app("XDG_STATE_HOME", "/.local/state");
  return f;
}

WebViewFolders webViewFoldersFor(std::string_view identifier) {
  const UserFolders folders = userFoldersFor(identifier);
  return {folders.data + "/webview", folders.cache + "/webview"};
}

std::optional<std::string> normalizePath(std::string_view raw) {
  if (raw.empty() || raw[0] != '/') return std::nullopt;
  if (raw.find('\0') != std::string_view::npos) return std::nullopt;
  std::string out;
  size_t i = 0;
  while (i < raw.size()) {
    while (i < raw.size() && raw[i] == '/') ++i;
    size_t j = raw.find('/', i);
    if (j == std::string_view::npos) j = raw.size();
    std::string_view seg = raw.substr(i, j - i);
    i = j;
    if (seg.empty() || seg == ".") continue;
    // Refused rather than resolved: "$HOME/../etc" must never reach a pattern as a child of home.
    if (seg == "..") return std::nullopt;
    out += '/';
    out += seg;
  }
  if (out.empty()) out = "/";
  return out;
}

std::string forbiddenPath(std::string_view raw) { return "forbidden path: " + std::string(raw); }

FileScope::FileScope(std::span<const std::string_view> allow, std::span<const std::string_view> deny, const UserFolders& given) {
  // Paths are matched once as the page wrote them and once with their links resolved, so each
  // folder variable is bound both as given and as its real path (a home folder reached through
  // a link stays inside).
  for (const UserFolders& f : {given, resolved(given)}) {
    const std::vector<PathGlob::Variable> vars = {
        {"$APPCONFIG", f.config}, {"$APPDATA", f.data}, {"$APPLOCALDATA", f.localData},
        {"$APPCACHE", f.cache},   {"$APPLOG", f.log},   {"$HOME", f.home},
    };
    auto bound = [&](std::string_view p) {
      for (auto& v : vars)
        if (p.find(v.name) != std::string_view::npos && v.value.empty()) return false;  // fail closed
      return true;
    };
    for (auto p : allow)
      if (bound(p)) allow_.push_back(PathGlob::parse(p, vars));
    for (auto p : deny) deny_.push_back(PathGlob::parse(p, vars));
  }
}

bool FileScope::matches(const std::string& path) const {
  for (auto& d : deny_)
    if (d.matches(path)) return false;
  for (auto& a : allow_)
    if (a.matches(path)) return true;
  return false;
}

std::optional<WalkedPath> FileScope::walk(std::string_view raw) const {
  auto path = normalizePath(raw);
  if (!path) return std::nullopt;
  {
    std::lock_guard lock(mutex_);
    if (!matches(*path)) return std::nullopt;
  }
  // The text is inside; where its links lead must be too, or a link under HOME to /etc would
  // open the whole system.
  auto walked = walkPath(*path);
  if (!walked) return std::nullopt;
  if (walked->real != *path) {
    std::lock_guard lock(mutex_);
    if (!matches(walked->real)) return std::nullopt;
  }
  return walked;
}

std::optional<std::string> FileScope::admit(std::string_view raw) const {
  auto walked = walk(raw);
  if (!walked) return std::nullopt;
  return std::move(walked->real);
}

void FileScope::admitFolder(std::string_view folder, bool recursive) {
  auto path = normalizePath(folder);
  if (!path) return;
  auto real = resolveExisting(*path);
  std::lock_guard lock(mutex_);
  for (const std::string& p : {*path, real.value_or(*path)}) {
    allow_.push_back(PathGlob::literal(p));
    allow_.push_back(PathGlob::below(p, recursive));
  }
}

void FileScope::admitFile(std::string_view file) {
  auto path = normalizePath(file);
  if (!path) return;
  auto real = resolveExisting(*path);
  std::lock_guard lock(mutex_);
  allow_.push_back(PathGlob::literal(*path));
  if (real && *real != *path) allow_.push_back(PathGlob::literal(*real));
}

}  // namespace kelvado
