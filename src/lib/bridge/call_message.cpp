#include "bridge/call_message.h"

#include "bridge/command_args.h"
#include "bridge/reply_json.h"
#include "bridge/utf8_text.h"

#include <array>
#include <cctype>

namespace kelvado {

namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> decodeTable() {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  for (size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  return t;
}
constexpr auto kDecode = decodeTable();

}  // namespace

std::string base64Encode(const Bytes& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    unsigned v = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int pad = 0;
    unsigned v = 0;
    for (size_t k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pad;
        v <<= 6;
        continue;
      }
      if (pad) return std::nullopt;  // data after padding
      int d = kDecode[static_cast<unsigned char>(c)];
      if (d < 0) return std::nullopt;
      v = v << 6 | static_cast<unsigned>(d);
    }
    out.push_back(static_cast<unsigned char>(v >> 16));
    if (pad < 2) out.push_back(static_cast<unsigned char>(v >> 8 & 255));
    if (pad < 1) out.push_back(static_cast<unsigned char>(v & 255));
  }
  return out;
}

std::optional<CallMessage> parseCallMessage(std::string_view text, std::string& error) {
  // The message is read on the main thread before admission, so only small calls travel this
  // way (the page sends larger ones to the app's scheme, whose arguments a worker parses), and
  // nesting is bounded before the parser builds a value that would recurse when freed.
  if (text.size() > kMaxCallMessageBytes) {
    error = "call refused: the message is too large";
    return std::nullopt;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (jsonNesting({bytes, text.size()}, kMaxArgsDepth + 1) > kMaxArgsDepth + 1) {
    error = "call refused: the arguments are nested too deeply";
    return std::nullopt;
  }
  nlohmann::json m = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  bool loneSurrogate = false;
  if (m.is_discarded()) {
    // A string that is not valid Unicode makes the whole text unreadable. Read it once more with
    // such strings mended, so a genuine call is told what is wrong with its argument.
    if (auto mended = replaceLoneSurrogates(text)) {
      m = nlohmann::json::parse(*mended, nullptr, false);
      loneSurrogate = true;
    }
  }
  if (!m.is_object() || !m.contains("t") || !m["t"].is_string() || !m.contains("c") || !m["c"].is_string()) {
    error = "call refused: not from the application's page";
    return std::nullopt;
  }
  CallMessage out;
  out.invalid = loneSurrogate ? "invalid args for command " + m["c"].get<std::string>() + ": " + std::string(kLoneSurrogate)
                              : std::string();
  out.token = m["t"].get<std::string>();
  out.command.name = m["c"].get<std::string>();
  if (m.contains("b")) {
    auto body = m["b"].is_string() ? base64Decode(m["b"].get_ref<const std::string&>()) : std::nullopt;
    if (!body) {
      error = "could not read the request body";
      return std::nullopt;
    }
    out.command.raw = true;
    out.command.body = std::move(*body);
  } else if (m.contains("a") && !m["a"].is_null()) {
    out.command.args = std::move(m["a"]);
  }
  if (m.contains("h") && m["h"].is_object()) {
    for (auto& [name, value] : m["h"].items()) {
      if (!value.is_string()) continue;
      std::string n = name;
      for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out.command.headers[n] = value.get<std::string>();
    }
  }
  return out;
}

std::string encodeAnswer(const Outcome& o) {
  // A text that is not UTF-8 cannot become the JavaScript string of the answer at all.
  if (!o.ok) return "0" + validUtf8(o.error);
  if (auto* bytes = std::get_if<Bytes>(&o.reply)) return "2" + base64Encode(*bytes);
  ReplyText text = replyJson(std::get<nlohmann::json>(o.reply));
  return (text.ok ? "1" : "0") + text.text;
}

}  // namespace kelvado
