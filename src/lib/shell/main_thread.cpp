/*
 * Queues a callable as a one-shot GLib idle source on the default context. The heap copy is freed
 * by the source's destroy notify once it has run.
 */
#include "shell/main_thread.h"

#include <glib.h>

namespace kelvado::shell {

void postToMain(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

}  // namespace kelvado::shell
