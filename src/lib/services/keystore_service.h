#pragma once
#include <memory>
#include <optional>
#include <string>

#include "bridge/service.h"

namespace kelvado {

// Where the key lives. Errors are thrown as CommandError with texts that never hold the key.
class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  virtual std::optional<std::string> load() = 0;
  virtual void store(const std::string& secret) = 0;
  virtual void remove() = 0;
};

// The Secret Service through libsecret: one item, schema and label named after the identifier.
std::unique_ptr<SecretBackend> makeSecretServiceBackend(std::string identifier);

class KeyStoreService : public Service {
 public:
  KeyStoreService() = default;
  explicit KeyStoreService(std::unique_ptr<SecretBackend> backend) : backend_(std::move(backend)) {}
  void init(Platform& p) override;
  std::string_view name() const override { return "keystore"; }
  std::span<const std::string_view> commands() const override;
  Reply run(const Command&, CallContext&) override;

 private:
  std::unique_ptr<SecretBackend> backend_;
};

}  // namespace kelvado
