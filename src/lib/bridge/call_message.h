// A bridge call carried as one text message instead of a request to the app's scheme, and its
// answer as one text back. The message is JSON:
//   {"t": token, "c": command, "a": {arguments}}                       JSON arguments
//   {"t": token, "c": command, "b": "<base64 body>", "h": {headers}}   a raw body (file writes)
// The answer is one text: "1" and the reply's JSON, "2" and the reply's bytes in base64, or
// "0" and the error text the page's call fails with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/command_bridge.h"
#include "bridge/service.h"

namespace kelvado {

// The largest message read: the page sends calls whose text passes 256 Ki code units (at most
// three UTF-8 bytes each) to the app's scheme instead.
inline constexpr std::size_t kMaxCallMessageBytes = 768u << 10;

struct CallMessage {
  std::string token;
  Command command;
  // When set, the text the call fails with once its token is checked: its arguments could only
  // be read after mending them (a string holding a lone surrogate).
  std::string invalid;
};

// nullopt with `error` set (the text the call fails with) when the message is not a call.
std::optional<CallMessage> parseCallMessage(std::string_view text, std::string& error);

// Always valid UTF-8: an error text is mended as the replies' JSON is.
std::string encodeAnswer(const Outcome& outcome);

std::string base64Encode(const Bytes& bytes);
// nullopt for text that is not base64.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace kelvado
