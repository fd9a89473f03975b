#include "shell/guards.h"

namespace kelvado::shell {

// A framed page's link with a download attribute, or an answer the view cannot show, would
// otherwise be written into the home folder without a question. The page saves only through
// the save dialog and the file commands.
void refuseDownloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     g_signal_connect(download, "decide-destination",
                                      G_CALLBACK(+[](WebKitDownload* d, gchar*, gpointer) -> gboolean {
                                        webkit_download_cancel(d);
                                        return TRUE;
                                      }),
                                      nullptr);
                     webkit_download_cancel(download);
                   }),
                   nullptr);
}

}  // namespace kelvado::shell
