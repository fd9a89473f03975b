// Texts that cross to the page must be valid UTF-8: a JavaScript string cannot be made from
// anything else (the message route's answer would arrive empty), and a text cut at a byte
// count could end inside a character.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kelvado {

// `text` with each byte that is not part of a valid UTF-8 sequence replaced by U+FFFD, the rule
// the replies' JSON follows. Valid text comes back unchanged.
std::string validUtf8(std::string_view text);

// The longest start of `text` of at most `maxBytes` bytes that does not end inside a UTF-8
// sequence.
std::string_view cutUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace kelvado
