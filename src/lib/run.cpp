#include "run.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "authority/file_scope.h"
#include "bridge/command_bridge.h"
#include "instance/library_lock.h"
#include "manifest/app_context.h"
#include "services/dialog_service.h"
#include "services/fs_service.h"
#include "services/http_service.h"
#include "services/keystore_service.h"
#include "services/opener_service.h"
#include "services/storage_room_service.h"
#include "shell/shell.h"

namespace kelvado {

namespace {

struct AppBuilder {
  std::vector<std::unique_ptr<Service>> services;
  std::optional<std::string> (*setup)() = nullptr;
};

// The set-up step: nothing to do, and it succeeds.
std::optional<std::string> setupHook() { return std::nullopt; }

struct ContextResult {
  std::unique_ptr<AppContext> context;
  std::string error;
};

void* contextThreadMain(void* out) {
  auto* r = static_cast<ContextResult*>(out);
  try {
    r->context = createAppContext();
  } catch (const std::exception& e) {
    r->error = e.what();
  } catch (...) {
    r->error = "unknown error";
  }
  return nullptr;
}

[[noreturn]] void fatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// How long a later start waits for the running process to take it over (or to end, when its
// window is already closing) before it says that no answer came.
constexpr std::chrono::seconds kHandOverPatience{10};

// What a later start hands on: its arguments but the test-only switch, and the launcher's
// startup-notification id or activation token.
LaterStart laterStart(int argc, char** argv) {
  LaterStart start;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") != 0) start.args.emplace_back(argv[i]);
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
    if (const char* v = std::getenv(name); v && *v && start.activationToken.empty()) start.activationToken = v;
  return start;
}

}  // namespace

int run(int argc, char** argv) {
  AppBuilder builder;
  builder.services.push_back(std::make_unique<FileSystemService>());
  builder.services.push_back(std::make_unique<DialogService>());
  builder.services.push_back(std::make_unique<ShellOpenerService>());
  builder.services.push_back(std::make_unique<HttpClientService>());
  builder.services.push_back(std::make_unique<KeyStoreService>());
  builder.services.push_back(std::make_unique<StorageRoomService>());
  builder.setup = setupHook;

  ContextResult result;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  if (int rc = pthread_create(&thread, &attr, contextThreadMain, &result); rc != 0)
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_attr_destroy(&attr);
  pthread_setname_np(thread, "kelvado-context");
  pthread_join(thread, nullptr);
  if (!result.context) fatal("the generated application context failed during creation: " + result.error);
  const AppContext& ctx = *result.context;

  // Only --automation changes anything, and it adds no power to the page: it lets WebDriver
  // (started by the test runner) drive the window.
  shell::ShellOptions options;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;

  // One library is open in one process: a start while another process has this user's data
  // folder open hands over to it, and ends here before anything of the library is opened.
  const std::string product(ctx.manifest.productName);
  LibraryStart library = openLibrary(userFoldersFor(ctx.manifest.identifier).data, laterStart(argc, argv), kHandOverPatience);
  switch (library.outcome) {
    case LibraryStart::HandedOver:
      return 0;
    case LibraryStart::Failed:
      fatal("error while running the application: " + library.error);
    case LibraryStart::Unreachable: {
      const std::string text = "The library is already open in another " + product +
                               " process, which does not answer. This start ends without opening it: close the other " +
                               product + " window (or end its process if it no longer responds) and start " + product + " again.";
      std::fprintf(stderr, "%s\n", text.c_str());
      std::fflush(stderr);
      shell::tellBeforeStart(product, text, argc, argv);
      std::_Exit(101);
    }
    case LibraryStart::Opened:
      if (!library.error.empty()) std::fprintf(stderr, "%s\n", library.error.c_str());
      break;
  }

  std::string error;
  auto sh = shell::createShell(ctx, options, argc, argv, error);
  if (!sh) fatal("error while running the application: " + error);
  library.lock->answer([&shell = *sh](const LaterStart& start) { return shell.presentWindow(start); });
  Platform& platform = sh->platform();
  platform.manifest = &ctx.manifest;
  platform.scope = std::make_shared<FileScope>(ctx.manifest.scopeAllow, ctx.manifest.scopeDeny,
                                               userFoldersFor(ctx.manifest.identifier));
  try {
    for (auto& s : builder.services) s->init(platform);
  } catch (const std::exception& e) {
    fatal(std::string("error while running the application: ") + e.what());
  }
  WorkerPool pool;
  CommandBridge bridge(ctx.authority, builder.services, pool, sh->poster());
  auto setup = builder.setup;
  int status = sh->run(bridge, [setup] { return setup(); });
  std::fflush(stderr);
  // Workers may still hold a dialog or a transfer; the process ends with the window.
  std::_Exit(status);
}

}  // namespace kelvado
