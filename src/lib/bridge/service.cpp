/*
 * Argument helpers that read a Command's JSON args and throw CommandError with the text the page
 * sees when a key is missing or has the wrong type.
 */
#include "bridge/service.h"

namespace kelvado {

const nlohmann::json& requireArg(const Command& c, std::string_view key) {
  if (!c.args.is_object() || !c.args.contains(key))
    throw CommandError("invalid args for command " + c.name + ": missing key " + std::string(key));
  return c.args[std::string(key)];
}

std::string stringArg(const Command& c, std::string_view key) {
  const auto& v = requireArg(c, key);
  if (!v.is_string()) throw CommandError("invalid args for command " + c.name + ": " + std::string(key) + " must be a string");
  return v.get<std::string>();
}

std::uint64_t channelArg(const Command& c, std::string_view key) {
  std::string ref = stringArg(c, key);
  constexpr std::string_view prefix = "__CHANNEL__:";
  // A channel reference must be the prefix followed by one or more decimal digits: "__CHANNEL__:7"
  // gives 7, while "__CHANNEL__:" or "__CHANNEL__:7a" is refused.
  if (ref.compare(0, prefix.size(), prefix) != 0 || ref.size() == prefix.size() ||
      ref.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
    throw CommandError("invalid args for command " + c.name + ": " + std::string(key) + " is not a channel");
  return std::stoull(ref.substr(prefix.size()));
}

}  // namespace kelvado
