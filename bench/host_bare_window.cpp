// The floor for the host's start-up and idle cost: a bare WebKitGTK window loading a static page,
// reporting its first render the same way the host's test build does. With --pulse the page
// holds one pulsing dot, as the dashboard does, drawn without compositing as the host draws
// when GL is software: what any running animation costs WebKit itself.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  const bool pulse = argc > 1 && std::strcmp(argv[1], "--pulse") == 0;
  GtkWidget* view = webkit_web_view_new();
  if (pulse)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     webkit_web_view_evaluate_javascript(
                         v, "new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(1))))", -1, nullptr,
                         nullptr, nullptr,
                         +[](GObject*, GAsyncResult*, gpointer) {
                           std::fprintf(stderr, "bare: first render\n");
                           std::fflush(stderr);
                         },
                         nullptr);
                   }),
                   nullptr);
  // The dot pulses like the dashboard's (Tailwind's animate-pulse).
  const char* dot =
      "<style>@keyframes pulse{50%{opacity:.5}}.dot{display:inline-block;width:6px;height:6px;border-radius:3px;"
      "background:#6366f1;animation:pulse 2s cubic-bezier(.4,0,.6,1) infinite}</style><span class=dot></span> Map Active";
  const std::string page = std::string("<!DOCTYPE html><html><head><title>static</title></head><body><h1>A static page</h1>") +
                           (pulse ? dot : "") + "</body></html>";
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
}
