// Which capture requests of the web view are granted: the microphone and the camera for the
// app's own page, nothing else. Kept free of WebKit types so the rule is tested as a table.
#pragma once
#include <string_view>

namespace kelvado {

struct MediaRequest {
  bool userMedia = false;  // a getUserMedia request; every other kind of permission is refused
  bool audio = false;
  bool video = false;
  bool display = false;  // screen or window capture
};

// `viewUri` is the address the view shows now, `origin` the app's origin ("scheme://host").
// The request names no frame: a foreign frame can only reach it when the page delegates
// capture to it, which this page never does.
bool grantsMedia(const MediaRequest& request, std::string_view viewUri, std::string_view origin);

}  // namespace kelvado
