// Bridge calls through the web view's script message handler with a reply. Its answer goes
// straight back to the calling script, while a request to the app's scheme travels through
// WebKit's resource loading, about twice as slow for a small call; small calls therefore take
// this route and the scheme keeps raw answers and large raw bodies (see bridgeScript).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "bridge/command_bridge.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace kelvado::shell {

inline constexpr std::string_view kMessageHandlerName = "kelvado";

// Runs an admitted-by-token call for the view and hands its outcome to `done` on the main thread.
using MessageCallRunner = std::function<void(WebKitWebView* view, Command command, std::function<void(Outcome)> done)>;

// Registers the handler on the view's content manager, in the script world `world` only: the
// page's own world and every frame's lack it, so none of them can make the host read a
// message. A message without the per-launch token is refused before anything runs.
void attachMessageTransport(WebKitUserContentManager* manager, const char* world, WebKitWebView* view, std::string token,
                            MessageCallRunner run);

}  // namespace kelvado::shell
