#include "shell/guards.h"

namespace kelvado::shell {

// The app's own alert and confirm never reach WebKit: the dialog bridge replaces them in the top
// frame. What does reach it comes from a frame of another origin (or prompt, which the page does
// not use), and WebKit does not say which frame asked, so every such box is answered unseen: a
// framed page must not put a box over the app that asks for the API key.
void refuseScriptDialogs(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer) -> gboolean {
                     switch (webkit_script_dialog_get_dialog_type(dialog)) {
                       case WEBKIT_SCRIPT_DIALOG_CONFIRM:
                         webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
                         break;
                       case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                         // Leaving stays possible: a page cannot hold the window open.
                         webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
                         break;
                       default:
                         break;  // alert: nothing to answer; prompt: no text, as if cancelled
                     }
                     return TRUE;
                   }),
                   nullptr);
}

}  // namespace kelvado::shell
