#include "authority/file_scope.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kelvado {

namespace {
std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && v[0] == '/') ? std::string(v) : fallback;
}
}  // namespace

UserFolders userFoldersFor(std::string_view identifier) {
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') home = h;
  else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  const std::string id(identifier);
  UserFolders f;
  f.home = home;
  f.config = envOr("XDG_CONFIG_HOME", home + "/.config") + "/" + id;
  f.data = envOr("XDG_DATA_HOME", home + "/.local/share") + "/" + id;
  f.localData = f.data;
  f.cache = envOr("XDG_CACHE_HOME", home + "/.cache") + "/" + id;
  f.log = envOr("XDG_STATE_HOME", home + "/.local/state") + "/" + id;
  return f;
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

FileScope::FileScope(std::span<const std::string_view> allow, std::span<const std::string_view> deny, const UserFolders& f) {
  const std::vector<PathGlob::Variable> vars = {
      {"$APPCONFIG", f.config}, {"$APPDATA", f.data}, {"$APPLOCALDATA", f.localData},
      {"$APPCACHE", f.cache},   {"$APPLOG", f.log},   {"$HOME", f.home},
  };
  for (auto p : allow) allow_.push_back(PathGlob::parse(p, vars));
  for (auto p : deny) deny_.push_back(PathGlob::parse(p, vars));
}

std::optional<std::string> FileScope::admit(std::string_view raw) const {
  auto path = normalizePath(raw);
  if (!path) return std::nullopt;
  std::lock_guard lock(mutex_);
  for (auto& d : deny_)
    if (d.matches(*path)) return std::nullopt;
  for (auto& a : allow_)
    if (a.matches(*path)) return path;
  return std::nullopt;
}

void FileScope::admitFolder(std::string_view folder, bool recursive) {
  auto path = normalizePath(folder);
  if (!path) return;
  std::lock_guard lock(mutex_);
  allow_.push_back(PathGlob::literal(*path));
  allow_.push_back(PathGlob::below(*path, recursive));
}

void FileScope::admitFile(std::string_view file) {
  auto path = normalizePath(file);
  if (!path) return;
  std::lock_guard lock(mutex_);
  allow_.push_back(PathGlob::literal(*path));
}

}  // namespace kelvado
