// Which addresses the window lets its frames load.
#pragma once
#include <string_view>

namespace kelvado {

// At a navigation decision, for the top frame or a frame inside it (WebKit does not say which).
// Refused here: local files, and about: pages (about:blank gets no answer that could be refused
// later, and in the top frame it blanks the app); srcdoc frames pass. Everything else goes on
// to its answer, where the top frame takes only the app's own origin (web pages, data: and
// blob: documents are refused there) and frames take what the policy admits.
bool navigationAllowed(std::string_view uri, std::string_view origin);

// The top frame's document: only the app's own origin.
bool isOwnOrigin(std::string_view uri, std::string_view origin);

}  // namespace kelvado
