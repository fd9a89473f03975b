/*
 * Opens addresses through one of two UriLauncher kinds, each built by a factory function.
 * GioLauncher hands the address to GIO's default handler on the main thread and blocks the calling
 * thread until GIO answers, turning a failure into CommandError. RecordingLauncher only appends
 * the address to a file.
 */
#include "shell/launchers.h"

#include <gio/gio.h>

#include <fstream>
#include <future>

#include "shell/main_thread.h"

namespace kelvado::shell {

namespace {

class GioLauncher : public UriLauncher {
 public:
  void launch(const std::string& uri) override {
    std::promise<std::string> done;
    auto result = done.get_future();
    // Capturing by reference holds because result.get() below does not return before the lambda
    // has run, so `uri` and `done` outlive it.
    postToMain([&] {
      GError* err = nullptr;
      // The system's handler for the scheme; never a shell.
      if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
        done.set_value(err ? err->message : "no handler for " + uri);
        if (err) g_error_free(err);
      } else {
        done.set_value("");
      }
    });
    auto e = result.get();
    if (!e.empty()) throw CommandError(e);
  }
};

class RecordingLauncher : public UriLauncher {
 public:
  explicit RecordingLauncher(std::string file) : file_(std::move(file)) {}
  void launch(const std::string& uri) override { std::ofstream(file_, std::ios::app) << uri << "\n"; }

 private:
  std::string file_;
};

}  // namespace

std::unique_ptr<UriLauncher> newDefaultHandlerLauncher() { return std::make_unique<GioLauncher>(); }

std::unique_ptr<UriLauncher> newRecordingLauncher(std::string file) { return std::make_unique<RecordingLauncher>(std::move(file)); }

}  // namespace kelvado::shell
