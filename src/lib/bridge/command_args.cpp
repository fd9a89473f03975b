#include "bridge/command_args.h"

namespace kelvado {

std::size_t jsonNesting(std::span<const unsigned char> text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (unsigned char ch : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (ch == '\\') escaped = true;
      else if (ch == '"') inString = false;
      continue;
    }
    if (ch == '"') inString = true;
    else if (ch == '[' || ch == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if ((ch == ']' || ch == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

void parseArgs(Command& c) {
  if (!c.argsInBody) return;
  c.argsInBody = false;
  Bytes body = std::move(c.body);
  c.body.clear();
  const std::string invalid = "invalid args for command " + c.name;
  if (body.size() > kMaxArgsBytes) throw CommandError(invalid + ": too large");
  // The parser itself copes with any depth, but printing or destroying a deep value recurses.
  if (jsonNesting(body, kMaxArgsDepth) > kMaxArgsDepth) throw CommandError(invalid + ": nested too deeply");
  if (body.empty()) {
    c.args = nlohmann::json::object();
    return;
  }
  try {
    c.args = nlohmann::json::parse(body.begin(), body.end());
  } catch (const std::exception&) {
    throw CommandError(invalid);
  }
}

}  // namespace kelvado
