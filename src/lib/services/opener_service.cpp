#include "services/opener_service.h"

#include <cctype>

#include "authority/url_scope.h"
#include "bridge/utf8_text.h"

namespace kelvado {

namespace {
constexpr std::string_view kCommands[] = {"openWithDefaultHandler"};

bool isWordChar(unsigned char c) { return std::isalnum(c) || c == '_'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query key as a mail client reads it: percent-decoded, in lower case.
std::string decodedKey(std::string_view k) {
  std::string out;
  for (size_t i = 0; i < k.size(); ++i) {
    if (k[i] == '%' && i + 2 < k.size() && hexValue(k[i + 1]) >= 0 && hexValue(k[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(k[i + 1]) * 16 + hexValue(k[i + 2]));
      i += 2;
    } else {
      out += k[i];
    }
  }
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

bool openerAllows(std::string_view a) {
  if (a.size() > kMaxOpenerAddress) return false;
  for (unsigned char c : a)
    if (c < 0x20 || c == 0x7f) return false;
  // ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ without a backtracking matcher: after the prefix
  // one word character, then at least one character more.
  bool matched = false;
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"})
    if (a.substr(0, prefix.size()) == prefix)
      matched = matched || (a.size() >= prefix.size() + 2 && isWordChar(static_cast<unsigned char>(a[prefix.size()])));
  if (!matched) return false;
  if (a.substr(0, 4) == "http") return parseHttpUrl(a).has_value();
  return true;
}

std::string mailtoWithoutExtras(std::string_view a) {
  if (a.substr(0, 7) != "mailto:") return std::string(a);
  a = a.substr(0, a.find('#'));
  auto q = a.find('?');
  std::string out(a.substr(0, q));
  if (q == std::string_view::npos) return out;
  std::string_view query = a.substr(q + 1);
  char sep = '?';
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    std::string key = decodedKey(pair.substr(0, pair.find('=')));
    // Some mail clients attach a named local file ("attach=", "attachment="): only the message's
    // own fields pass.
    if (key == "to" || key == "cc" || key == "bcc" || key == "subject" || key == "body") {
      out += sep;
      out += pair;
      sep = '&';
    }
  }
  return out;
}

std::span<const std::string_view> ShellOpenerService::commands() const { return kCommands; }

Reply ShellOpenerService::run(const Command& c, CallContext&) {
  std::string path = stringArg(c, "path");
  // Naming a program would let the page start any executable with an argument of its choosing.
  if (c.args.contains("with") && !c.args["with"].is_null()) throw CommandError("opening with a named program is not allowed");
  if (!openerAllows(path)) throw CommandError("not allowed to open path " + std::string(cutUtf8(path, 200)));
  if (!launcher_) throw CommandError("no default handler is available");
  launcher_->launch(mailtoWithoutExtras(path));
  return nlohmann::json(nullptr);
}

}  // namespace kelvado
