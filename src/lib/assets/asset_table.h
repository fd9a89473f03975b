#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "manifest/manifest_data.h"

namespace kelvado {

// Exact-key look-up: one hash, one key comparison. nullptr when the key is not in the table.
const gen::AssetEntry* findAsset(const gen::ManifestData& m, std::string_view key);

// Brotli-decodes an entry; throws std::runtime_error on a corrupt stream.
std::vector<unsigned char> decodeAsset(const gen::AssetEntry& e);

// From the data's signature where it has one, else from the key's extension.
std::string_view contentTypeFor(std::string_view key, std::span<const unsigned char> data);

struct AssetResponse {
  int status = 200;
  std::string contentType;
  std::vector<unsigned char> body;
  std::string policy;  // Content-Security-Policy for HTML answers, else empty
  std::string key;     // the key that answered
};

// The path as requested; then with ".html", then with "/index.html" appended, then the page shell.
AssetResponse serveAsset(const gen::ManifestData& m, std::string_view path);

}  // namespace kelvado
