// The application manifest as the build-time generator leaves it: plain constant data,
// compiled into the executable, so start-up parses and compresses nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelvado::gen {

struct AssetEntry {
  std::string_view key;                 // absolute path key, e.g. "/index.html"
  std::span<const unsigned char> stored;  // Brotli stream
  std::size_t decodedSize;
  std::span<const std::string_view> pageScriptHashes;  // inline scripts of an HTML entry
  std::span<const std::string_view> pageStyleHashes;   // inline styles of an HTML entry
  std::string_view policy;  // HTML entries: the complete Content-Security-Policy header value
};

struct CspDirective {
  std::string_view name;
  std::span<const std::string_view> sources;
};

struct GrantEntry {
  std::string_view command;
  std::span<const std::string_view> windows;  // window label glob patterns
  bool localOriginOnly;
};

struct WindowData {
  std::string_view label, title, url;
  int width, height;
  bool resizable, maximizable, minimizable, closable, focus, visible, decorations;
  bool fullscreen, maximized, transparent, alwaysOnTop, incognito, zoomHotkeys, dragDrop;
};

struct ManifestData {
  std::string_view productName, version, identifier;
  std::string_view packageName, packageVersion, packageInternalName, packageDescription;
  std::span<const std::string_view> packageAuthors;
  std::string_view frontendDist, devUrl;
  std::string_view scheme, host;
  WindowData window;
  std::span<const CspDirective> csp;
  std::string_view policyText;  // the policy without script hashes
  std::span<const std::string_view> packagingIcons;
  // Asset table with its perfect hash: slot = keyHash(key, seed) & mask; slots[slot] is the entry
  // index or -1. One hash, one key comparison.
  std::span<const AssetEntry> assets;
  std::uint32_t assetSeed;
  std::uint32_t assetMask;
  std::span<const std::int32_t> assetSlots;
  std::span<const std::string_view> globalScriptHashes;
  // Resolved grant.
  std::string_view capabilityId;
  std::span<const GrantEntry> grant;
  std::span<const std::string_view> scopeAllow;
  std::span<const std::string_view> scopeDeny;
  std::span<const std::string_view> httpAllow;
  bool testBuild;
  std::span<const unsigned char> windowIconRgba;  // 32 x 32 straight-alpha RGBA, top row first
  int windowIconSize;
};

extern const ManifestData kManifest;

}  // namespace kelvado::gen
