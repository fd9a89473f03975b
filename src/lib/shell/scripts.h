#pragma once
#include <string>
#include <string_view>

namespace kelvado::shell {

// The scripts put into the top frame of the app's own pages, before any page script, in this
// order: the bridge object, the dialog bridge, the link opener.
std::string bridgeScript(std::string_view origin, std::string_view token, std::string_view pushName);
std::string_view dialogBridgeScript();
std::string_view linkOpenerScript();

inline constexpr std::string_view kBridgePath = "/__kelvado__/";
inline constexpr std::string_view kTokenHeader = "x-kelvado-token";

}  // namespace kelvado::shell
