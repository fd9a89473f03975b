/*
 * Decides which addresses frames may load. Addresses of the app's own origin pass unless they fall
 * under the bridge path. Any other address is refused only for file: or for about: other than
 * about:srcdoc, compared without case on its first 16 characters.
 */
#include "authority/navigation.h"

#include <cctype>
#include <string>

namespace kelvado {

bool isOwnOrigin(std::string_view uri, std::string_view origin) {
  return uri.size() > origin.size() && uri.substr(0, origin.size()) == origin && uri[origin.size()] == '/';
}

bool isAppPage(std::string_view uri, std::string_view origin) {
  return isOwnOrigin(uri, origin) && uri.substr(origin.size(), kBridgePath.size()) != kBridgePath;
}

bool navigationAllowed(std::string_view uri, std::string_view origin) {
  if (isOwnOrigin(uri, origin)) return isAppPage(uri, origin);
  std::string lower(uri.substr(0, 16));
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto starts = [&](std::string_view p) { return std::string_view(lower).substr(0, p.size()) == p; };
  if (starts("file:")) return false;
  if (starts("about:")) return std::string_view(lower) == "about:srcdoc";
  return true;
}

}  // namespace kelvado
