#pragma once
#include <string>
#include <string_view>

#include "authority/navigation.h"

namespace kelvado::shell {

// The scripts put into the top frame of the app's own pages, before any page script. In the
// bridge's own script world: the bridge itself, which holds the token and reaches the host.
// In the page's world, in this order: the bridge object, the dialog bridge, the link opener.
std::string bridgeScript(std::string_view origin, std::string_view token, std::string_view pushName);
std::string pageBridgeScript(std::string_view origin, std::string_view pushName);
std::string_view dialogBridgeScript();
std::string_view linkOpenerScript();
// Marks the document as drawn in software (`data-paint="software"` on its root), so the page
// can pick looks that are cheap to draw there.
std::string_view softwarePaintScript();

// The script world of the bridge: its message handler and the host's pushes live there only.
inline constexpr const char* kBridgeWorld = "kelvado-bridge";

using kelvado::kBridgePath;
inline constexpr std::string_view kTokenHeader = "x-kelvado-token";

}  // namespace kelvado::shell
