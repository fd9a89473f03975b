// A path walked one entry at a time through descriptors: each entry is opened below the folder
// before it without following links, and a link is read through its own descriptor and its
// target walked the same way. What the walk holds is what the real path it reports named when
// it was opened, so an operation done relative to these descriptors cannot be led elsewhere by a
// folder that is swapped for a link after the check, as a second walk of the text could be.
// However deep the path, the walk holds only a few descriptors: a folder it climbs back to
// through a link's ".." is reopened from the one below and must be the very folder it passed on
// the way down.
#pragma once
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "authority/unique_fd.h"

namespace kelvado {

struct WalkedPath {
  // Where the path leads: each link on the way resolved, a missing rest appended as written.
  std::string real;
  // When the whole path exists, `entry` is it and `folder` the folder that holds it as `name`.
  // Otherwise `entry` is empty, `folder` is the deepest entry that exists and `missing` holds
  // the names below it, the first of which could not be opened for the reason `missingError`.
  UniqueFd folder, entry;  // O_PATH descriptors
  std::string name;
  struct stat st {};  // the entry's, when it exists
  std::vector<std::string> missing;
  int missingError = 0;

  bool exists() const { return static_cast<bool>(entry); }
};

// `path` as normalizePath gives it. nullopt when a link on the way dangles, loops or cannot be
// read, or a folder on the way moved while the walk went through it: such a path leads nowhere
// the scope could judge. Throws std::system_error when the system runs short of descriptors or
// memory, which says nothing about the path.
std::optional<WalkedPath> walkPath(const std::string& path);

}  // namespace kelvado
