/*
 * Indexes grant entries by command, since one command may appear in several entries. Admission
 * walks that command's entries, checking the caller's window label first and then its origin.
 */
#include "authority/authority.h"

#include "authority/glob.h"

namespace kelvado {

Authority::Authority(std::span<const gen::GrantEntry> grant) {
  for (auto& g : grant) {
    Entry e{{}, g.localOriginOnly};
    for (auto w : g.windows) e.windows.emplace_back(w);
    grants_[std::string(g.command)].push_back(std::move(e));
  }
}

Admission Authority::admit(std::string_view command, const Caller& caller) const {
  auto it = grants_.find(std::string(command));
  if (it == grants_.end()) return Admission::NotGranted;
  bool windowMatched = false;
  for (auto& e : it->second) {
    bool w = false;
    for (auto& p : e.windows) w = w || labelGlobMatches(p, caller.windowLabel);
    if (!w) continue;
    windowMatched = true;
    // The first entry whose window globs match and whose origin rule holds admits. Example:
    // windows {"main"}, local only, and caller {"main", false} matches the window but not the
    // origin, so the result is OtherOrigin.
    if (!e.localOriginOnly || caller.localOrigin) return Admission::Admitted;
  }
  return windowMatched ? Admission::OtherOrigin : Admission::OtherWindow;
}

std::string commandNotAllowed(std::string_view command) { return "command " + std::string(command) + " not allowed"; }

}  // namespace kelvado
