// JSON arguments of a command, parsed on the worker after admission so that a refused or
// oversized call costs the main thread nothing.
#pragma once
#include <cstddef>
#include <span>

#include "bridge/service.h"

namespace kelvado {

inline constexpr std::size_t kMaxArgsBytes = 64u << 20;  // JSON arguments of one call
inline constexpr std::size_t kMaxArgsDepth = 64;         // the page's deepest arguments use 4
inline constexpr std::size_t kMaxRawBody = 512u << 20;   // a raw body (file writes)

// Depth of the deepest array or object in a JSON text, strings skipped; stops counting once
// `limit` is passed.
std::size_t jsonNesting(std::span<const unsigned char> text, std::size_t limit);

// Fills `c.args` from `c.body` when the call carried JSON arguments. Throws CommandError.
void parseArgs(Command& c);

}  // namespace kelvado
