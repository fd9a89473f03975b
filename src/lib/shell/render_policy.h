// How the web view renders, chosen once at start-up from what the machine's GL can do.
#pragma once

#include <string>
#include <string_view>

typedef struct _WebKitSettings WebKitSettings;

namespace kelvado::shell {

// What decides whether GL on this machine runs on the CPU (Mesa's llvmpipe or softpipe).
struct GlEnvironment {
  std::string libglAlwaysSoftware;  // LIBGL_ALWAYS_SOFTWARE
  std::string galliumDriver;        // GALLIUM_DRIVER
  bool renderNodeOpens = false;     // a /dev/dri/renderD* node this user can open
};

// True when every GL frame would be drawn by the CPU. Without a render node the web process
// has no GPU to draw with, so Mesa falls back to software, as it does when told to by its
// own switches.
inline bool glIsSoftware(const GlEnvironment& e) {
  const auto set = [](std::string_view v) { return !v.empty() && v != "0" && v != "false"; };
  if (set(e.libglAlwaysSoftware)) return true;
  if (e.galliumDriver == "llvmpipe" || e.galliumDriver == "softpipe" || e.galliumDriver == "swrast") return true;
  return !e.renderNodeOpens;
}

// The environment of this process.
GlEnvironment currentGlEnvironment();

// With GL in software, composited rendering redraws the whole window in GL for every frame of
// any running animation (a pulsing dot keeps a core busy) and holds each bridge answer
// behind that frame; the page is a flat form UI that needs no compositing, so it is drawn
// without it there. With a GPU, WebKit's own choice stays.
void applyRenderPolicy(WebKitSettings* settings, const GlEnvironment& env);

}  // namespace kelvado::shell
