// Where a save dialog opens. A program started by a launcher, a driver or a terminal has any
// folder as its working folder, so the dialog never starts there: it starts in the folder of
// the path the page suggests when that names an existing folder, else in the user's documents
// folder, else in the home folder.
#pragma once

#include <string>
#include <string_view>

namespace kelvado {

struct UserDirs {
  std::string home;        // the user's home folder
  std::string configHome;  // $XDG_CONFIG_HOME, or the home's .config: where user-dirs.dirs lies
};
// This process's user, as the rest of the host reads it (HOME or the passwd entry, XDG variables).
UserDirs currentUserDirs();

// The documents folder that xdg-user-dirs names (XDG_DOCUMENTS_DIR in user-dirs.dirs) when it
// exists, else the home folder.
std::string documentsFolder(const UserDirs& dirs);

struct SaveStart {
  std::string folder;  // where the dialog opens
  std::string name;    // the name it proposes
};
// `suggested` is what the page sends: a file name, or an absolute path.
SaveStart saveStart(std::string_view suggested, const UserDirs& dirs);

}  // namespace kelvado
