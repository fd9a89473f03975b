// libsecret talks to the Secret Service over D-Bus; it is GLib, not GTK, so it stays in the
// portable core.
#include <libsecret/secret.h>

#include "services/keystore_secret.h"
#include "services/keystore_service.h"

namespace kelvado {

SecretValue* secretValueOfKey(const std::string& key) {
  return secret_value_new(key.data(), static_cast<gssize>(key.size()), "text/plain");
}

std::string keyOfSecretValue(SecretValue* value) {
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  return bytes ? std::string(bytes, length) : std::string();
}

namespace {
struct GErrorPtr {
  GError* e = nullptr;
  ~GErrorPtr() {
    if (e) g_error_free(e);
  }
};

class SecretServiceBackend : public SecretBackend {
 public:
  explicit SecretServiceBackend(std::string id) : id_(std::move(id)), label_(id_ + " API key") {
    schema_ = secret_schema_new(id_.c_str(), SECRET_SCHEMA_NONE, "application", SECRET_SCHEMA_ATTRIBUTE_STRING, "user",
                                SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    const char* u = g_get_user_name();
    user_ = u ? u : "";
  }
  ~SecretServiceBackend() override { secret_schema_unref(schema_); }

  std::optional<std::string> load() override {
    GErrorPtr err;
    // The value with its length: the password calls end the key at its first U+0000.
    SecretValue* v = secret_password_lookup_binary_sync(schema_, nullptr, &err.e, "application", id_.c_str(), "user",
                                                        user_.c_str(), nullptr);
    if (err.e) {
      if (v) secret_value_unref(v);
      throw CommandError(std::string("could not read the stored key: ") + err.e->message);
    }
    if (!v) return std::nullopt;
    std::string out = keyOfSecretValue(v);
    secret_value_unref(v);
    return out;
  }

  void store(const std::string& secret) override {
    GErrorPtr err;
    SecretValue* v = secretValueOfKey(secret);
    secret_password_store_binary_sync(schema_, SECRET_COLLECTION_DEFAULT, label_.c_str(), v, nullptr, &err.e, "application",
                                      id_.c_str(), "user", user_.c_str(), nullptr);
    secret_value_unref(v);
    if (err.e) throw CommandError(std::string("could not store the key: ") + err.e->message);
  }

  void remove() override {
    GErrorPtr err;
    secret_password_clear_sync(schema_, nullptr, &err.e, "application", id_.c_str(), "user", user_.c_str(), nullptr);
    // Nothing stored is not a failure: the page asked for "no key", and there is none.
    if (err.e) throw CommandError(std::string("could not delete the stored key: ") + err.e->message);
  }

 private:
  std::string id_, label_, user_;
  SecretSchema* schema_;
};
}  // namespace

std::unique_ptr<SecretBackend> makeSecretServiceBackend(std::string identifier) {
  return std::make_unique<SecretServiceBackend>(std::move(identifier));
}

}  // namespace kelvado
