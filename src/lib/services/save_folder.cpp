/*
 * Picks the folder a save dialog opens in and the name it proposes. currentUserDirs takes home and
 * the config folder from the environment. documentsFolder reads XDG_DOCUMENTS_DIR from
 * user-dirs.dirs in that config folder and falls back to home when the named folder does not
 * exist. saveStart splits an absolute suggestion into folder and name, and keeps that folder only
 * if it exists.
 */
#include "services/save_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "authority/file_scope.h"

namespace kelvado {

namespace {

bool isFolder(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder; an empty path is refused before
  // stat is called.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The value of `key` in a user-dirs.dirs file: lines KEY="$HOME/sub" or KEY="/abs", in the
// shell's quoting (a backslash takes the next character as it is). "" when the file, the key
// or a valid value is missing.
std::string userDir(const std::string& file, std::string_view key, const std::string& home) {
  std::ifstream in(file);
  std::string line, found;
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t");
    // The compare is a prefix match: "XDG_DOCUMENTS_DIRS" passes here and is dropped at the next
    // step, because 'S' is not '='.
    if (i == std::string::npos || line[i] == '#' || line.compare(i, key.size(), key) != 0) continue;
    i = line.find_first_not_of(" \t", i + key.size());
    if (i == std::string::npos || line[i] != '=') continue;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line[i] != '"') continue;
    std::string value;
    bool closed = false;
    for (++i; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    if (!closed) continue;
    constexpr std::string_view kHome = "$HOME";
    // "$HOME" alone or followed by '/' is replaced, so "$HOME/Papers" becomes home + "/Papers";
    // "$HOMEX/a" is neither, and since it does not start with '/' it is skipped.
    if (value.compare(0, kHome.size(), kHome) == 0 && (value.size() == kHome.size() || value[kHome.size()] == '/'))
      value = home + value.substr(kHome.size());
    else if (value.empty() || value[0] != '/')
      continue;
    found = value;  // the last assignment wins, as when the shell reads the file
  }
  while (found.size() > 1 && found.back() == '/') found.pop_back();
  return found;
}

}  // namespace

UserDirs currentUserDirs() {
  UserDirs d;
  d.home = userHome();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An unset or relative XDG_CONFIG_HOME falls back to home/.config; with no home either,
  // configHome stays empty and documentsFolder skips the file.
  d.configHome = config && config[0] == '/' ? std::string(config) : d.home.empty() ? std::string() : d.home + "/.config";
  return d;
}

std::string documentsFolder(const UserDirs& dirs) {
  if (!dirs.configHome.empty()) {
    std::string documents = userDir(dirs.configHome + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR", dirs.home);
    if (isFolder(documents)) return documents;
  }
  return dirs.home;
}

SaveStart saveStart(std::string_view suggested, const UserDirs& dirs) {
  if (!suggested.empty() && suggested[0] == '/') {
    const size_t slash = suggested.rfind('/');
    // For "/a.json" rfind gives 0, so the folder is "/" and not ""; for "/x/y/a.json" it is
    // "/x/y".
    std::string folder(suggested.substr(0, slash == 0 ? 1 : slash));
    std::string name(suggested.substr(slash + 1));
    if (isFolder(folder)) return {folder, name};
    // A suggested folder that does not exist is replaced, but its file name is kept.
    return {documentsFolder(dirs), name};
  }
  return {documentsFolder(dirs), std::string(suggested)};
}

}  // namespace kelvado
