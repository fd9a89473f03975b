// JSON arguments of a command, parsed on the worker after admission so that a refused or
// oversized call costs the main thread nothing.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/service.h"

namespace kelvado {

inline constexpr std::size_t kMaxArgsBytes = 64u << 20;  // JSON arguments of one call
inline constexpr std::size_t kMaxArgsDepth = 64;         // the page's deepest arguments use 4
inline constexpr std::size_t kMaxRawBody = 512u << 20;   // a raw body (file writes)

// Depth of the deepest array or object in a JSON text, strings skipped; stops counting once
// `limit` is passed.
std::size_t jsonNesting(std::span<const unsigned char> text, std::size_t limit);

// `json` with every escaped lone surrogate ("\ud800" without its pair, which JSON.stringify
// writes for a string that is not valid Unicode) written as "\ufffd"; nullopt when it holds none.
// Lets a refusal name the argument instead of taking the call for something else.
std::optional<std::string> replaceLoneSurrogates(std::string_view json);

inline constexpr std::string_view kLoneSurrogate = "a string holds a lone surrogate";

// Fills `c.args` from `c.body` when the call carried JSON arguments. Throws CommandError.
void parseArgs(Command& c);

}  // namespace kelvado
