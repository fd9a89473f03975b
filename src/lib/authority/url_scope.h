// The HTTP client's allowed addresses, compared part by part on the parsed URL.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvado {

struct ParsedUrl {
  std::string scheme, host, path, query, normalized;
  int port = 0;
  bool hasUserInfo = false;
};
// libcurl's parser; nullopt for anything that is not an absolute http or https URL.
std::optional<ParsedUrl> parseHttpUrl(std::string_view url);
// A relative Location resolved against the address it came from.
std::optional<ParsedUrl> resolveRedirect(std::string_view base, std::string_view location);

std::string urlNotAllowed(std::string_view url);  // "url not allowed on the configured scope: " + url

class UrlScope {
 public:
  // Entries: "scheme://host[:port|:*]/path" with the path exact, or ending in "/*" for any path
  // below; any query is admitted.
  explicit UrlScope(std::span<const std::string_view> allow);
  bool allows(const ParsedUrl& url) const;
  bool allows(std::string_view url) const;

 private:
  struct Entry {
    std::string scheme, host, path;
    int port;  // -1: any
    bool anyPath;
  };
  std::vector<Entry> entries_;
};

}  // namespace kelvado
