/*
 * Reads this process's Mesa switches and probes /dev/dri for a render node it can open. When
 * glIsSoftware judges GL to be on the CPU, it turns WebKit's hardware acceleration off; otherwise
 * the settings stay as they were.
 */
#include "shell/render_policy.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace kelvado::shell {

namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Opens each renderD* entry read-write and closes it at once. It returns true on the first
// success, and false when /dev/dri is missing or no entry opens.
bool renderNodeOpens() {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/dev/dri"), ::closedir);
  if (!dir) return false;
  while (dirent* e = ::readdir(dir.get())) {
    if (std::strncmp(e->d_name, "renderD", 7) != 0) continue;
    int fd = ::open(("/dev/dri/" + std::string(e->d_name)).c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}
}  // namespace

GlEnvironment currentGlEnvironment() {
  return GlEnvironment{env("LIBGL_ALWAYS_SOFTWARE"), env("GALLIUM_DRIVER"), renderNodeOpens()};
}

void applyRenderPolicy(WebKitSettings* settings, const GlEnvironment& e) {
  if (glIsSoftware(e)) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace kelvado::shell
