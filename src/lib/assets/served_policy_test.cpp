// The policy header as served, against the policy written out by hand and script hashes
// computed here, apart from the generator's own code.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>

#include "assets/asset_table.h"

namespace kelvado::gen {
extern const ManifestData kManifestRelease;
}

using namespace kelvado;

namespace {
std::string base64(const unsigned char* d, size_t n) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    unsigned v = d[i] << 16 | (i + 1 < n ? d[i + 1] << 8 : 0) | (i + 2 < n ? d[i + 2] : 0);
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
    out += i + 1 < n ? a[v >> 6 & 63] : '=';
    out += i + 2 < n ? a[v & 63] : '=';
  }
  return out;
}

std::string sha256Source(const std::vector<unsigned char>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  return "'sha256-" + base64(digest, len) + "'";
}
}  // namespace

TEST(ServedPolicy, EqualsTheWrittenPolicyWithEachScriptsOwnHash) {
  const auto& m = gen::kManifestRelease;
  std::vector<std::string> hashes;
  for (const auto& e : m.assets)
    if (e.key.ends_with(".js")) hashes.push_back(sha256Source(decodeAsset(e)));
  ASSERT_EQ(hashes.size(), 2u);
  auto served = serveAsset(m, "/").policy;
  // The hashes go after script-src's own sources, in the generator's order: accept either.
  std::string withHashes[2];
  for (int order = 0; order < 2; ++order) {
    const std::string h = order == 0 ? hashes[0] + " " + hashes[1] : hashes[1] + " " + hashes[0];
    withHashes[order] =
        "default-src 'self' 'unsafe-inline' 'unsafe-eval' asset: http://asset.localhost https://asset.localhost "
        "https://*.youtube.com https://*.youtu.be https://* blob: data: filesystem:; "
        "script-src 'self' 'unsafe-inline' 'unsafe-eval' https://cdn.tailwindcss.com https://esm.sh " + h + "; "
        "style-src 'self' 'unsafe-inline'; "
        "font-src 'self'; "
        "img-src 'self' asset: http://asset.localhost https://asset.localhost https://* blob: data:; "
        "media-src 'self' asset: http://asset.localhost https://asset.localhost https://* blob: data:; "
        "frame-src 'self' https://*.youtube.com https://*.youtu.be https://* asset: http://asset.localhost "
        "https://asset.localhost blob: data:; "
        "connect-src 'self' https://esm.sh https://generativelanguage.googleapis.com https://openlibrary.org "
        "https://www.googleapis.com https://noembed.com blob:;";
  }
  EXPECT_TRUE(served == withHashes[0] || served == withHashes[1]) << served;
  EXPECT_EQ(sha256Source({'a', 'b', 'c'}), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}
