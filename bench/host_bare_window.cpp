// The floor for the host's start-up: a bare WebKitGTK window loading a static page, reporting
// its first render the same way the host's test build does.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = webkit_web_view_new();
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
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!DOCTYPE html><html><head><title>static</title></head><body><h1>A static page</h1></body></html>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
}
