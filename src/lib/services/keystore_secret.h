// The key as the Secret Service holds it: a value counted by its length, never a C string, so
// a key that holds U+0000 is kept whole.
#pragma once

#include <string>

typedef struct _SecretValue SecretValue;

namespace kelvado {

// A new value holding the key's UTF-8 bytes; the caller releases it (secret_value_unref).
SecretValue* secretValueOfKey(const std::string& key);
// Every byte the value holds.
std::string keyOfSecretValue(SecretValue* value);

}  // namespace kelvado
