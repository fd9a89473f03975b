// A key travels to the Secret Service and back whole, U+0000 and all.
#include "services/keystore_secret.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <nlohmann/json.hpp>

#include "services/keystore_service.h"

using namespace kelvado;
using namespace std::string_literals;

namespace {
// Each case pairs a label with the key's bytes; the std::string literals (suffix s) keep a U+0000
// that a plain C string literal would end the key at.
struct KeyCase {
  const char* name;
  std::string key;
};

// gtest then names a failing case by its label instead of printing the key's bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class WholeKey : public ::testing::TestWithParam<KeyCase> {};

const KeyCase kKeys[] = {
    {"plain", "AIza-e2e-secret-3f9c1d"},
    {"nul_inside", "AIza-first\0second-half"s},
    {"nul_at_the_start", "\0AIza-after"s},
    {"nul_at_the_end", "AIza-before\0"s},
    {"nul_only", "\0"s},
    {"beyond_ascii", "AIza-\xc3\xbc\xe2\x80\x99\xf0\x9f\x94\x91"},
};

// An in-memory backend holding one optional value, so the JSON path through KeyStoreService is
// tested without D-Bus.
struct OneSecret : SecretBackend {
  std::optional<std::string> value;
  std::optional<std::string> load() override { return value; }
  void store(const std::string& s) override { value = s; }
  void remove() override { value.reset(); }
};
}  // namespace

// The length the SecretValue counts is checked apart from the bytes: for "nul_only" it must be 1,
// where a C string would give 0.
TEST_P(WholeKey, SurvivesTheSecretValue) {
  const std::string& key = GetParam().key;
  SecretValue* v = secretValueOfKey(key);
  gsize length = 0;
  secret_value_get(v, &length);
  EXPECT_EQ(length, key.size());
  EXPECT_EQ(keyOfSecretValue(v), key);
  secret_value_unref(v);
}

TEST_P(WholeKey, IsSavedAndLoadedBackWhole) {
  KeyStoreService ks(std::make_unique<OneSecret>());
  CallContext ctx;
  const std::string& key = GetParam().key;
  // As the page sends it: JSON text, U+0000 escaped.
  auto args = nlohmann::json::parse(nlohmann::json{{"key", key}}.dump());
  // No case is empty ("nul_only" is one byte), so every save reaches store and never remove.
  ks.run(Command{"keyStoreSave", args}, ctx);
  EXPECT_EQ(std::get<nlohmann::json>(ks.run(Command{"keyStoreLoad"}, ctx)), key);
}

// The name generator turns each label into the instance's suffix, as in
// Keys/WholeKey.SurvivesTheSecretValue/nul_inside.
INSTANTIATE_TEST_SUITE_P(Keys, WholeKey, ::testing::ValuesIn(kKeys), [](const auto& info) { return std::string(info.param.name); });
