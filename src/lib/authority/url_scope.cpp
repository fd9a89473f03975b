#include "authority/url_scope.h"

#include <curl/curl.h>

#include <memory>
#include <stdexcept>

namespace kelvado {

namespace {
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Gives nullopt both when curl reports an error and when the part is absent; an absent query or
// user is an absent part. Curl's copy is freed after it is taken into a std::string.
std::optional<std::string> part(CURLU* u, CURLUPart p, unsigned flags = 0) {
  char* s = nullptr;
  if (curl_url_get(u, p, &s, flags) != CURLUE_OK || !s) return std::nullopt;
  std::string out(s);
  curl_free(s);
  return out;
}

std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::optional<ParsedUrl> fromHandle(CURLU* u) {
  ParsedUrl r;
  auto scheme = part(u, CURLUPART_SCHEME);
  auto host = part(u, CURLUPART_HOST);
  auto port = part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = part(u, CURLUPART_PATH);
  auto full = part(u, CURLUPART_URL);
  if (!scheme || !host || !port || !path || !full) return std::nullopt;
  r.scheme = lower(*scheme);
  if (r.scheme != "http" && r.scheme != "https") return std::nullopt;
  r.host = lower(*host);
  r.port = std::stoi(*port);
  r.path = *path;
  r.query = part(u, CURLUPART_QUERY).value_or("");
  r.hasUserInfo = part(u, CURLUPART_USER).has_value() || part(u, CURLUPART_PASSWORD).has_value();
  r.normalized = *full;
  return r;
}

// Bytes below 0x20 and DEL are refused before curl sees the text.
bool hasControl(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}
}  // namespace

std::optional<ParsedUrl> parseHttpUrl(std::string_view url) {
  if (hasControl(url)) return std::nullopt;
  UrlHandle u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return std::nullopt;
  return fromHandle(u.get());
}

std::optional<ParsedUrl> resolveRedirect(std::string_view base, std::string_view location) {
  if (hasControl(location)) return std::nullopt;
  UrlHandle u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, std::string(location).c_str(), 0) != CURLUE_OK) return std::nullopt;
  return fromHandle(u.get());
}

std::string urlNotAllowed(std::string_view url) { return "url not allowed on the configured scope: " + std::string(url); }

// The authority runs from "://" to the first '/', and a missing path becomes "/". The port is read
// after the last ':': "*" means any port (-1), and no port means 443 for https and 80 otherwise. A
// non-numeric port makes stoi throw std::invalid_argument.
UrlScope::UrlScope(std::span<const std::string_view> allow) {
  for (auto pattern : allow) {
    std::string p(pattern);
    auto sep = p.find("://");
    if (sep == std::string::npos) throw std::invalid_argument("bad address pattern: " + p);
    Entry e;
    e.scheme = lower(p.substr(0, sep));
    auto rest = p.substr(sep + 3);
    auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    e.path = slash == std::string::npos ? "/" : rest.substr(slash);
    auto colon = authority.rfind(':');
    if (colon != std::string::npos) {
      auto port = authority.substr(colon + 1);
      e.port = port == "*" ? -1 : std::stoi(port);
      authority.resize(colon);
    } else {
      e.port = e.scheme == "https" ? 443 : 80;
    }
    e.host = lower(authority);
    e.anyPath = e.path.size() >= 2 && e.path.compare(e.path.size() - 2, 2, "/*") == 0;
    if (e.anyPath) e.path.resize(e.path.size() - 1);
    entries_.push_back(std::move(e));
  }
}

bool UrlScope::allows(const ParsedUrl& u) const {
  // User-info could make a look-alike address ("https://www.youtube.com@evil/") read as allowed.
  if (u.hasUserInfo) return false;
  for (auto& e : entries_) {
    // The host is compared whole, so a pattern never admits subdomains. The first entry that
    // matches grants.
    if (e.scheme != u.scheme || e.host != u.host) continue;
    if (e.port != -1 && e.port != u.port) continue;
    if (e.anyPath ? u.path.compare(0, e.path.size(), e.path) == 0 : u.path == e.path) return true;
  }
  return false;
}

// Text that does not parse as an http or https address is never allowed.
bool UrlScope::allows(std::string_view url) const {
  auto u = parseHttpUrl(url);
  return u && allows(*u);
}

}  // namespace kelvado
