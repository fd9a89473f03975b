/*
 * Turns the compiled manifest into the run-time context. parseSemVer reads a strict
 * major.minor.patch version. createAppContext checks the development address, the package version
 * and every grant window pattern before it assembles the context, and any failed check throws
 * std::invalid_argument.
 */
#include "manifest/app_context.h"

#include <charconv>
#include <stdexcept>

#include "authority/url_scope.h"

namespace kelvado {

SemVer parseSemVer(std::string_view t) {
  SemVer v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = t.data();
  const char* end = t.data() + t.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc{} || next == p) throw std::invalid_argument("bad version " + std::string(t));
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') throw std::invalid_argument("bad version " + std::string(t));
      ++p;
    }
  }
  // Trailing text is refused: "0.1.8-" reads 0, 1 and 8, stops at '-', and throws.
  if (p != end) throw std::invalid_argument("bad version " + std::string(t));
  return v;
}

std::unique_ptr<AppContext> createAppContext(const gen::ManifestData& m) {
  auto dev = parseHttpUrl(m.devUrl);
  if (!dev) throw std::invalid_argument("bad development server address");
  SemVer version = parseSemVer(m.packageVersion);
  for (auto& g : m.grant)
    for (auto w : g.windows)
      if (w.empty()) throw std::invalid_argument("bad window pattern");
  // The context keeps a reference to m, so m must outlive it.
  return std::unique_ptr<AppContext>(new AppContext{
      m, version, dev->normalized, std::string(m.scheme) + "://" + std::string(m.host), Authority(m.grant), m.windowIconRgba});
}

}  // namespace kelvado
