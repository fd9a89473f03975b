#pragma once
#include <span>
#include <string>
#include <string_view>

#include "manifest/manifest_data.h"

namespace kelvado {

// The policy text: each directive its name and sources separated by blanks, joined by "; ",
// ending with ";". The hashes are appended to script-src and style-src.
std::string composePolicy(std::span<const gen::CspDirective> directives,
                          std::span<const std::string_view> scriptHashes,
                          std::span<const std::string_view> styleHashes);

// "'sha256-" + base64(SHA-256(bytes)) + "'"
std::string cspHashSource(std::string_view bytes);

}  // namespace kelvado
