/*
 * Serves the page's key store as two commands: load returns the stored key as a JSON string or
 * null, and save stores a string key, or deletes it when the key is empty. init builds the Secret
 * Service backend from the manifest's identifier, but only when none was injected and a manifest
 * is present.
 */
#include "services/keystore_service.h"

#include "manifest/manifest_data.h"

namespace kelvado {

namespace {
constexpr std::string_view kCommands[] = {"keyStoreLoad", "keyStoreSave"};
}

void KeyStoreService::init(Platform& p) {
  if (!backend_ && p.manifest) backend_ = makeSecretServiceBackend(std::string(p.manifest->identifier));
}

std::span<const std::string_view> KeyStoreService::commands() const { return kCommands; }

Reply KeyStoreService::run(const Command& c, CallContext&) {
  using nlohmann::json;
  // Without a backend every command, known or not, fails here first.
  if (!backend_) throw CommandError("the key store is not available");
  if (c.name == "keyStoreLoad") {
    auto key = backend_->load();
    return key ? json(*key) : json(nullptr);
  }
  if (c.name == "keyStoreSave") {
    const auto& k = requireArg(c, "key");
    // Never echo the argument: a wrong type is reported by its kind only.
    if (!k.is_string()) throw CommandError("invalid args for command keyStoreSave: key must be a string");
    std::string key = k.get<std::string>();
    // An empty key means "no key", so it deletes instead of storing "".
    if (key.empty()) backend_->remove();
    else backend_->store(key);
    return json(nullptr);
  }
  throw CommandError("command " + c.name + " not found");
}

}  // namespace kelvado
