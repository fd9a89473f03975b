// The web view's media: the settings capture and recording rely on, and the answer to its
// permission requests.
#pragma once
#include <webkit2/webkit2.h>

#include <string>

namespace kelvado::shell {

// Capture and Web Audio on (their defaults, set so a change of default cannot take them away),
// WebRTC off; test builds add WebKit's mock microphone and camera.
void applyMediaSettings(WebKitSettings* settings, bool testBuild);

// The view's website policies (a new reference for the view's construction). The page's own
// video preview starts playing at once, sound and all; WebKit's default lets a page start only
// silent media without a press, whatever media-playback-requires-user-gesture says.
WebKitWebsitePolicies* newMediaWebsitePolicies();

// Without a handler WebKit refuses every capture. Grants the microphone and the camera while
// the view shows the app's origin; refuses display capture and every other request.
// `testLog` (test builds): a file that gets one line per answer, "<kinds> allow|deny".
void answerPermissionRequests(WebKitWebView* view, std::string origin, std::string testLog = {});

}  // namespace kelvado::shell
