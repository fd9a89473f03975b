/*
 * Bounds and reads a command's JSON arguments before its service runs. parseArgs moves the body
 * out, refuses it by size and then by the depth jsonNesting measures without building a value, and
 * only then parses. When parsing fails, replaceLoneSurrogates tells whether an unpaired surrogate
 * escape is the cause, so the error can name it.
 */
#include "bridge/command_args.h"

namespace kelvado {

// Closers at depth zero are ignored; "[[]]" gives 2, and once depth passes limit the scan stops
// and returns limit + 1.
std::size_t jsonNesting(std::span<const unsigned char> text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (unsigned char ch : text) {
    if (inString) {
      // The byte after a backslash is skipped, so an escaped quote does not end the string.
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

namespace {
int hexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}
// The UTF-16 unit of the \\uXXXX escape at `at` (its backslash), or -1.
long escapedUnit(std::string_view s, std::size_t at) {
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int d = hexValue(s[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}
}  // namespace

std::optional<std::string> replaceLoneSurrogates(std::string_view json) {
  std::string out;
  bool inString = false, changed = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char ch = json[i];
    if (!inString) {
      inString = ch == '"';
      out += ch;
      continue;
    }
    if (ch == '"') {
      inString = false;
    } else if (ch == '\\') {
      const long unit = escapedUnit(json, i);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        const long next = escapedUnit(json, i + 6);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          out.append(json.substr(i, 12));
          // With the loop's step this skips both 6-character escapes.
          i += 11;
          continue;
        }
      }
      if (unit >= 0xD800 && unit <= 0xDFFF) {
        out += "\\ufffd";
        i += 5;
        changed = true;
        continue;
      }
      // Any other escape: keep it and the character it escapes.
      out += ch;
      if (i + 1 < json.size()) out += json[++i];
      continue;
    }
    out += ch;
  }
  if (!changed) return std::nullopt;
  return out;
}

void parseArgs(Command& c) {
  if (!c.argsInBody) return;
  // Cleared and the body moved out first, so a second call does nothing, even after a throw.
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
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    if (replaceLoneSurrogates(text)) throw CommandError(invalid + ": " + std::string(kLoneSurrogate));
    throw CommandError(invalid);
  }
}

}  // namespace kelvado
