#include "services/opener_service.h"

#include <regex>

#include "authority/url_scope.h"

namespace kelvado {

namespace {
constexpr std::string_view kCommands[] = {"openWithDefaultHandler"};
}

bool openerAllows(std::string_view a) {
  for (unsigned char c : a)
    if (c < 0x20 || c == 0x7f) return false;
  static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  if (!std::regex_search(a.begin(), a.end(), pattern)) return false;
  if (a.substr(0, 4) == "http") return parseHttpUrl(a).has_value();
  return true;
}

std::span<const std::string_view> ShellOpenerService::commands() const { return kCommands; }

Reply ShellOpenerService::run(const Command& c, CallContext&) {
  std::string path = stringArg(c, "path");
  // Naming a program would let the page start any executable with an argument of its choosing.
  if (c.args.contains("with") && !c.args["with"].is_null()) throw CommandError("opening with a named program is not allowed");
  if (!openerAllows(path)) throw CommandError("not allowed to open path " + path);
  if (!launcher_) throw CommandError("no default handler is available");
  launcher_->launch(path);
  return nlohmann::json(nullptr);
}

}  // namespace kelvado
