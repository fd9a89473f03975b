// Which addresses the window lets its frames load.
#pragma once
#include <string_view>

namespace kelvado {

// The path under the app's origin where bridge calls arrive; never a document.
inline constexpr std::string_view kBridgePath = "/__kelvado__/";

// At a navigation decision, for the top frame or a frame inside it (WebKit does not say which).
// Refused here: local files, about: pages (about:blank gets no answer that could be refused
// later, and in the top frame it blanks the app) and the bridge's addresses (in the top frame
// a refusal text would replace the app); srcdoc frames pass. Everything else goes on to its
// answer, where the top frame takes only the app's own pages (web pages, data: and blob:
// documents are refused there) and frames take what the policy admits but the app's pages.
bool navigationAllowed(std::string_view uri, std::string_view origin);

// The top frame's document: only the app's own origin.
bool isOwnOrigin(std::string_view uri, std::string_view origin);

// A document of the app's origin that may be shown: anything but the bridge's addresses.
bool isAppPage(std::string_view uri, std::string_view origin);

}  // namespace kelvado
