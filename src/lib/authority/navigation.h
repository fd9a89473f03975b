// Which addresses the window lets its frames load.
#pragma once
#include <string_view>

namespace kelvado {

// At a navigation decision, for the top frame or a frame inside it (WebKit does not say which):
// the app's own pages, web pages (a web page in the top frame is refused when its answer
// arrives) and srcdoc frames. Everything else, about:blank, data:, blob:, file: and other
// schemes, would replace the app with a page the host does not serve, or reach local files.
bool navigationAllowed(std::string_view uri, std::string_view origin);

// The top frame's document: only the app's own origin.
bool isOwnOrigin(std::string_view uri, std::string_view origin);

}  // namespace kelvado
