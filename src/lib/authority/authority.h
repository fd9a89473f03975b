// Command admission: a command runs only when the grant names it for the calling window and
// the caller is a page of the application's own origin.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "manifest/manifest_data.h"

namespace kelvado {

struct Caller {
  std::string windowLabel;
  bool localOrigin;  // the page was served by the host under its own origin
};

enum class Admission { Admitted, NotGranted, OtherWindow, OtherOrigin };

class Authority {
 public:
  explicit Authority(std::span<const gen::GrantEntry> grant);
  Admission admit(std::string_view command, const Caller& caller) const;
  bool granted(std::string_view command) const { return grants_.count(std::string(command)) != 0; }

 private:
  struct Entry {
    std::vector<std::string> windows;
    bool localOriginOnly;
  };
  std::unordered_map<std::string, std::vector<Entry>> grants_;
};

std::string commandNotAllowed(std::string_view command);  // the refusal text the page sees

}  // namespace kelvado
