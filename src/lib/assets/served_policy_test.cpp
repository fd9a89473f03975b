// The policy header as served, against the policy written out by hand and script hashes
// computed here, apart from the generator's own code.
#include <gtest/gtest.h>
#include <openssl/evp.h>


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
  // The page's scripts: the one the shell names and those it loads on first use. The hashes go
  // after script-src's own source in the table's order of keys.
  std::string hashes;
  size_t scripts = 0;
  for (const auto& e : m.assets)
    if (e.key.ends_with(".js")) {
      hashes += " " + sha256Source(decodeAsset(e));
      ++scripts;
    }
  ASSERT_GE(scripts, 2u);
  auto served = serveAsset(m, "/").policy;
  const std::string written =
      "default-src 'self' 'unsafe-inline' asset: http://asset.localhost https://asset.localhost "
      "https://*.youtube.com https://*.youtu.be https://* blob: data: filesystem:; "
      "script-src 'self'" + hashes + "; "
      "style-src 'self' 'unsafe-inline'; "
      "font-src 'self'; "
      "img-src 'self' asset: http://asset.localhost https://asset.localhost https://* blob: data:; "
      "media-src 'self' asset: http://asset.localhost https://asset.localhost https://* blob: data:; "
      "frame-src 'self' https://*.youtube.com https://*.youtu.be https://* asset: http://asset.localhost "
      "https://asset.localhost blob: data:; "
      "connect-src 'self' https://generativelanguage.googleapis.com https://openlibrary.org "
      "https://www.googleapis.com https://noembed.com blob:;";
  EXPECT_EQ(served, written);
  EXPECT_EQ(sha256Source({'a', 'b', 'c'}), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}
