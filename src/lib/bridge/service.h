// One small interface per host service; the bridge knows nothing else about them.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvado {

using Bytes = std::vector<unsigned char>;
using Headers = std::map<std::string, std::string>;  // names in lower case

struct Command {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  Bytes body;        // the raw request body (file writes)
  bool raw = false;  // the call carried a raw body instead of JSON arguments
  bool argsInBody = false;  // `body` holds JSON arguments not parsed yet (see parseArgs)
  Headers headers;
};

using Reply = std::variant<nlohmann::json, Bytes>;

// Carries the exact text the page's call fails with.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs when the page that a stream feeds is gone, for as long as the stream holds it.
using CloseHook = std::shared_ptr<std::function<void()>>;

// Host-to-page messages of a reply channel ("__CHANNEL__:<id>"), for the document that called.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  virtual void push(std::uint64_t channel, std::uint64_t index, Bytes message) = 0;
  virtual void end(std::uint64_t channel, std::uint64_t index) = 0;
  // Calls `hook` once the document is gone (at once when it already is), so a stream stops
  // instead of feeding a page that can no longer read it. A sink without documents never does.
  virtual void whenClosed(const CloseHook& hook) { (void)hook; }
};

struct CallContext {
  ChannelSink* channels = nullptr;
};

// What the window shell gives the services when the application is built.
struct OpenDialogRequest {
  bool directory = false, multiple = false, recursive = false, canCreateDirectories = false;
  std::string title, defaultPath;
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
};
struct SaveDialogRequest {
  std::string title, defaultPath;
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
  // Where the dialog opens and the name it proposes, chosen from defaultPath by the service.
  std::string startFolder, startName;
};
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // Called from worker threads; each blocks until the user answers. nullopt: cancelled.
  virtual std::optional<std::vector<std::string>> open(const OpenDialogRequest&) = 0;
  virtual std::optional<std::string> save(const SaveDialogRequest&) = 0;
  virtual void message(const std::string& text) = 0;  // shows the box, does not wait
  virtual bool confirm(const std::string& text) = 0;  // OK / Cancel
  virtual bool ask(const std::string& text) = 0;      // Yes / No
};
class UriLauncher {
 public:
  virtual ~UriLauncher() = default;
  virtual void launch(const std::string& uri) = 0;  // throws CommandError
};
class FileScope;
namespace gen { struct ManifestData; }
struct Platform {
  DialogHost* dialogs = nullptr;
  UriLauncher* launcher = nullptr;
  const gen::ManifestData* manifest = nullptr;
  std::shared_ptr<FileScope> scope;  // the effective file scope, shared by files and dialogs
};

class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  virtual std::span<const std::string_view> commands() const = 0;
  virtual void init(Platform&) {}
  virtual Reply run(const Command&, CallContext&) = 0;  // throws CommandError on failure
  // Commands that may wait on the user or a remote server for as long as they like; they run
  // apart from the others so they can never hold up every worker.
  virtual bool waits(std::string_view command) const { return false; }
};

// Argument helpers with the texts the page sees.
const nlohmann::json& requireArg(const Command& c, std::string_view key);
std::string stringArg(const Command& c, std::string_view key);
std::uint64_t channelArg(const Command& c, std::string_view key);  // "__CHANNEL__:<id>"

}  // namespace kelvado
