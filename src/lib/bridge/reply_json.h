// The text of a command's JSON reply, for whichever transport carries it.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace kelvado {

struct ReplyText {
  bool ok = false;
  std::string text;  // the JSON text, or the error text the page's call fails with
};

// Never throws: text that is not UTF-8 (a file name, a header byte from a remote server) comes
// out with each invalid byte replaced by U+FFFD instead of aborting the host.
ReplyText replyJson(const nlohmann::json& reply);

}  // namespace kelvado
