/*
 * Builds the Content-Security-Policy text from the manifest's directives, adding hash sources to
 * script-src and style-src, and computes one such hash source from raw bytes.
 */
#include "assets/policy.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace kelvado {

std::string composePolicy(std::span<const gen::CspDirective> directives,
                          std::span<const std::string_view> scriptHashes,
                          std::span<const std::string_view> styleHashes) {
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (auto s : d.sources) {
      out += ' ';
      out += s;
    }
    // Hashes are chosen by exact directive name. {"script-src", {"'self'"}} with one hash h gives
    // "script-src 'self' h;", and an empty directive list gives just ";".
    auto extra = d.name == "script-src" ? scriptHashes
                 : d.name == "style-src" ? styleHashes
                                         : std::span<const std::string_view>{};
    for (auto h : extra) {
      out += ' ';
      out += h;
    }
  }
  out += ';';
  return out;
}

std::string cspHashSource(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // A 32-byte digest needs 4 × 11 = 44 base64 characters, one of them '=' padding, plus the NUL
  // that EVP_EncodeBlock writes. n counts only the 44.
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

}  // namespace kelvado
