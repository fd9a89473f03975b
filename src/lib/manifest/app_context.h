// What the host reads at start-up: the manifest's configuration, assets and grant, with the
// run-time authority built from the grant.
#pragma once
#include <memory>
#include <string>

#include "authority/authority.h"
#include "manifest/manifest_data.h"

namespace kelvado {

struct SemVer {
  int major = 0, minor = 0, patch = 0;
};
SemVer parseSemVer(std::string_view text);  // throws std::invalid_argument

struct AppContext {
  const gen::ManifestData& manifest;
  SemVer packageVersion;
  std::string devUrl;  // parsed and normalized
  std::string origin;  // "<scheme>://<host>", the application's own origin
  Authority authority;
  std::span<const unsigned char> windowIcon;
};

// Assembles the context from the generated manifest only: no disk, no environment. Throws when
// a fixed value fails to parse.
std::unique_ptr<AppContext> createAppContext(const gen::ManifestData& m = gen::kManifest);

}  // namespace kelvado
