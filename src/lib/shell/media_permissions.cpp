#include "shell/media_permissions.h"

#include "authority/media_admission.h"

namespace kelvado::shell {

void applyMediaSettings(WebKitSettings* settings, bool testBuild) {
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  if (testBuild) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
}

namespace {

gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  MediaRequest m;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    m.userMedia = true;
    m.audio = webkit_user_media_permission_is_for_audio_device(media);
    m.video = webkit_user_media_permission_is_for_video_device(media);
    m.display = webkit_user_media_permission_is_for_display_device(media);
  }
  const char* uri = webkit_web_view_get_uri(view);
  if (grantsMedia(m, uri ? uri : "", *static_cast<const std::string*>(data))) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

void answerPermissionRequests(WebKitWebView* view, std::string origin) {
  g_signal_connect_data(view, "permission-request", G_CALLBACK(onPermissionRequest), new std::string(std::move(origin)),
                        +[](gpointer d, GClosure*) { delete static_cast<std::string*>(d); }, G_CONNECT_DEFAULT);
}

}  // namespace kelvado::shell
