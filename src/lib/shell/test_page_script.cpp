// Test builds only: runs without WebDriver what a host run needs WebDriver for. Under WebDriver,
// WebKit's automation session answers every capture request itself and the host's permission
// handler is never asked, so the host's media rule can only be seen deciding in a run without it.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "authority/navigation.h"
#include "shell/guards.h"

namespace kelvado::shell {

void runTestPageScript(WebKitWebView* view, const std::string& origin) {
  const char* file = std::getenv("KELVADO_TEST_PAGE_SCRIPT");
  if (!file || !*file) return;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  struct Script {
    std::string source, origin;
  };
  g_signal_connect_data(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer d) {
                          auto* s = static_cast<Script*>(d);
                          const char* uri = webkit_web_view_get_uri(v);
                          if (e != WEBKIT_LOAD_FINISHED || !uri || !isAppPage(uri, s->origin)) return;
                          webkit_web_view_evaluate_javascript(v, s->source.data(), static_cast<gssize>(s->source.size()), nullptr,
                                                              nullptr, nullptr, nullptr, nullptr);
                        }),
                        new Script{text.str(), origin}, +[](gpointer d, GClosure*) { delete static_cast<Script*>(d); },
                        G_CONNECT_DEFAULT);
}

}  // namespace kelvado::shell
