// The Linux window shell: GTK 3 window, WebKitGTK web view, the app's URI scheme and the injected
// scripts, with the native dialogs, the launchers and the web view's policies in files of their
// own beside this one. The only part of the host that includes GTK or WebKit.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/command_bridge.h"
#include "bridge/service.h"
#include "instance/library_lock.h"
#include "manifest/app_context.h"

namespace kelvado::shell {

struct ShellOptions {
  bool automation = false;  // accept WebDriver sessions (WebKitWebDriver)
};

class Shell {
 public:
  virtual ~Shell() = default;
  // The services' view of the platform: dialogs and the default handler, usable from workers.
  virtual Platform& platform() = 0;
  // Runs a function on the main thread (GTK's default main context).
  virtual MainThreadPoster poster() = 0;
  // Creates the window when the loop is ready, calls `setup`, runs until the window closes.
  // Returns the process exit status.
  virtual int run(CommandBridge& bridge, std::function<std::optional<std::string>()> setup) = 0;
  // A later start of the program with the same library: brings the window to the front, with
  // the focus the later start's launch was given. From any thread but the main one; nullopt
  // when the main thread did not come to it within a few seconds.
  virtual std::optional<Presented> presentWindow(const LaterStart& start) = 0;
};

// Initialises the toolkit; nullptr with `error` set when there is no display.
std::unique_ptr<Shell> createShell(const AppContext& ctx, const ShellOptions& options, int& argc, char**& argv,
                                   std::string& error);

// For a start that ends before any window: a message box titled `title` that waits for OK. Does
// nothing when there is no display.
void tellBeforeStart(const std::string& title, const std::string& text, int& argc, char**& argv);

}  // namespace kelvado::shell
