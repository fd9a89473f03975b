/*
 * Configures the web view's media settings and autoplay policy, and answers its permission
 * requests. answerPermissionRequests connects onPermissionRequest with an Answering record holding
 * the app origin and an optional log path; the record is freed by the signal's destroy notify.
 * Each request becomes a MediaRequest that grantsMedia judges against the view's current URI.
 */
#include "shell/media_permissions.h"

#include "authority/media_admission.h"

#include <fstream>

namespace kelvado::shell {

void applyMediaSettings(WebKitSettings* settings, bool testBuild) {
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  if (testBuild) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
}

WebKitWebsitePolicies* newMediaWebsitePolicies() {
  return webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
}

namespace {

struct Answering {
  std::string origin, testLog;
};

gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  const auto* a = static_cast<const Answering*>(data);
  MediaRequest m;
  // Other request kinds leave every flag false, so grantsMedia sees them as not user media.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    m.userMedia = true;
    m.audio = webkit_user_media_permission_is_for_audio_device(media);
    m.video = webkit_user_media_permission_is_for_video_device(media);
    m.display = webkit_user_media_permission_is_for_display_device(media);
  }
  const char* uri = webkit_web_view_get_uri(view);
  const bool granted = grantsMedia(m, uri ? uri : "", a->origin);
  // An empty testLog means no log is written.
  if (!a->testLog.empty()) {
    std::string kinds = std::string(m.audio ? "audio " : "") + (m.video ? "video " : "") + (m.display ? "display " : "");
    std::ofstream(a->testLog, std::ios::app) << (kinds.empty() ? "other " : kinds) << (granted ? "allow" : "deny") << "\n";
  }
  if (granted) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  // Returning TRUE tells WebKit the request was answered here.
  return TRUE;
}

}  // namespace

void answerPermissionRequests(WebKitWebView* view, std::string origin, std::string testLog) {
  g_signal_connect_data(view, "permission-request", G_CALLBACK(onPermissionRequest),
                        new Answering{std::move(origin), std::move(testLog)},
                        +[](gpointer d, GClosure*) { delete static_cast<Answering*>(d); }, G_CONNECT_DEFAULT);
}

}  // namespace kelvado::shell
