// The effective file-access scope: the manifest's allow list plus what the dialogs admit
// during the run (in memory only, under a lock).
#pragma once
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "authority/glob.h"
#include "authority/path_walk.h"

namespace kelvado {

// The per-user folders the scope's variables stand for.
struct UserFolders {
  std::string home, config, data, localData, cache, log;
};
// The user's home folder: HOME when it is absolute, else the passwd entry's.
std::string userHome();
// From HOME (or the passwd entry) and the XDG variables, each app folder named after the
// identifier.
UserFolders userFoldersFor(std::string_view identifier);

// The web view's profile, below the application's data and cache folders: its local storage
// (the saved library) lives in `data`.
struct WebViewFolders {
  std::string data, cache;
};
WebViewFolders webViewFoldersFor(std::string_view identifier);

// A page path as the scope sees it: absolute, no NUL, no ".." segment, "." segments and
// repeated separators removed, no trailing separator. nullopt when the path cannot be admitted.
std::optional<std::string> normalizePath(std::string_view raw);

std::string forbiddenPath(std::string_view raw);  // "forbidden path: " + raw

// A normalized path with the links of its existing part resolved (the part that does not exist
// yet appended as written); nullopt when a link on the way dangles.
std::optional<std::string> resolveExisting(const std::string& path);

class FileScope {
 public:
  FileScope(std::span<const std::string_view> allow, std::span<const std::string_view> deny, const UserFolders& folders);

  // The page's path walked through descriptors when both the path as written and where its
  // links lead are inside the scope; nullopt otherwise. The file service works only through the
  // descriptors it holds. Throws std::system_error as walkPath does.
  std::optional<WalkedPath> walk(std::string_view raw) const;
  // Where an admitted path leads.
  std::optional<std::string> admit(std::string_view raw) const;

  // Dialog picks: a folder with its direct entries (or all below when recursive), a file by itself.
  void admitFolder(std::string_view folder, bool recursive);
  void admitFile(std::string_view file);

 private:
  bool matches(const std::string& path) const;  // under mutex_
  mutable std::mutex mutex_;
  std::vector<PathGlob> allow_, deny_;
};

}  // namespace kelvado
