/*
 * Answers the host's asset requests from a generated manifest table. serveAsset normalizes the
 * requested path and tries up to four keys through findAsset, then Brotli-decodes the entry found
 * with decodeAsset and names its type with contentTypeFor. findAsset hashes a key with keyHash and
 * the table's seed and masks the hash down to one slot, then confirms the key stored there, so
 * each probe costs one hash and one comparison. Only HTML answers carry the entry's policy text.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <stdexcept>

#include "assets/key_hash.h"

namespace kelvado {

const gen::AssetEntry* findAsset(const gen::ManifestData& m, std::string_view key) {
  if (m.assetSlots.empty()) return nullptr;
  // The mask picks the one slot the generator gave this key. A negative slot is empty, and a
  // different key in the slot means the key is absent.
  auto slot = m.assetSlots[keyHash(key, m.assetSeed) & m.assetMask];
  if (slot < 0) return nullptr;
  const auto& e = m.assets[static_cast<size_t>(slot)];
  return e.key == key ? &e : nullptr;
}

std::vector<unsigned char> decodeAsset(const gen::AssetEntry& e) {
  std::vector<unsigned char> out(e.decodedSize);
  size_t size = out.size();
  // size goes in as the buffer's capacity and comes back as the bytes written, so a stream that
  // decodes to fewer than decodedSize bytes also counts as corrupt.
  if (BrotliDecoderDecompress(e.stored.size(), e.stored.data(), &size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != e.decodedSize)
    throw std::runtime_error("corrupt asset " + std::string(e.key));
  return out;
}

namespace {
bool startsWith(std::span<const unsigned char> d, std::string_view sig) {
  return d.size() >= sig.size() && std::equal(sig.begin(), sig.end(), d.begin(),
                                               [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}
bool endsWith(std::string_view s, std::string_view x) { return s.size() >= x.size() && s.substr(s.size() - x.size()) == x; }
}  // namespace

std::string_view contentTypeFor(std::string_view key, std::span<const unsigned char> d) {
  using namespace std::string_view_literals;
  // Signatures are tested before extensions, so a key ending in ".txt" whose bytes start like a
  // PNG is still answered as image/png.
  if (startsWith(d, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (startsWith(d, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (startsWith(d, "GIF87a"sv) || startsWith(d, "GIF89a"sv)) return "image/gif";
  if (d.size() >= 12 && startsWith(d, "RIFF"sv) && std::string_view(reinterpret_cast<const char*>(d.data()) + 8, 4) == "WEBP")
    return "image/webp";
  if (startsWith(d, "wOF2"sv)) return "font/woff2";
  if (startsWith(d, "%PDF-"sv)) return "application/pdf";
  static constexpr std::pair<std::string_view, std::string_view> byExt[] = {
      {".html", "text/html"},      {".js", "text/javascript"},     {".mjs", "text/javascript"},
      {".css", "text/css"},        {".ico", "image/vnd.microsoft.icon"}, {".svg", "image/svg+xml"},
      {".json", "application/json"}, {".png", "image/png"},        {".woff2", "font/woff2"},
      {".txt", "text/plain"},      {".wasm", "application/wasm"},  {".webmanifest", "application/manifest+json"},
  };
  // The first matching ending wins. A key with none of these endings falls through to
  // application/octet-stream.
  for (auto& [ext, type] : byExt)
    if (endsWith(key, ext)) return type;
  return "application/octet-stream";
}

AssetResponse serveAsset(const gen::ManifestData& m, std::string_view path) {
  std::string p(path);
  // Query and fragment are dropped before look-up, so "/notes?x=1#top" becomes "/notes".
  if (auto q = p.find_first_of("?#"); q != std::string::npos) p.resize(q);
  if (p.empty() || p[0] != '/') p.insert(p.begin(), '/');
  const gen::AssetEntry* e = findAsset(m, p);
  if (!e) e = findAsset(m, p + ".html");
  // p is never empty here, so back() is valid. "/docs/" and "/docs" both try "/docs/index.html",
  // and "/" tries "/index.html".
  if (!e) e = findAsset(m, (p.back() == '/' ? p.substr(0, p.size() - 1) : p) + "/index.html");
  // Any other unknown path gets the page shell, so 404 comes only when the table also lacks
  // "/index.html".
  if (!e) e = findAsset(m, "/index.html");
  AssetResponse r;
  if (!e) {
    r.status = 404;
    r.contentType = "text/plain";
    return r;
  }
  r.key = std::string(e->key);
  r.body = decodeAsset(*e);
  r.contentType = std::string(contentTypeFor(e->key, r.body));
  // HTML has no signature above, so it is recognised only by the key's ".html" ending.
  if (r.contentType == "text/html") r.policy = std::string(e->policy);
  return r;
}

}  // namespace kelvado
