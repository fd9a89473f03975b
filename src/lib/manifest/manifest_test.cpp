// The generated manifest: asset table, script hashes, policy text and the resolved grant.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "assets/asset_table.h"
#include "assets/policy.h"
#include "authority/url_scope.h"
#include "manifest/app_context.h"

namespace kelvado::gen {
// Declared so tests can check both manifests; some checks hold only for this one, whose testBuild
// is false.
extern const ManifestData kManifestRelease;
}

using namespace kelvado;

namespace {
// Copies decoded bytes into a string so they can be hashed or searched as text.
std::string text(const std::vector<unsigned char>& b) { return std::string(b.begin(), b.end()); }
bool isScript(std::string_view k) { return k.ends_with(".js"); }
}  // namespace

TEST(AssetTable, EveryEntryDecodesToItsSizeAndIsFoundByItsKey) {
  const auto& m = gen::kManifest;
  ASSERT_FALSE(m.assets.empty());
  for (const auto& e : m.assets) {
    // Each entry must come back from the perfect-hash lookup as its own address, which also shows
    // that no two keys share a slot.
    EXPECT_EQ(findAsset(m, e.key), &e) << e.key;
    // The decodedSize stored at build time must equal the length of the Brotli output exactly.
    EXPECT_EQ(decodeAsset(e).size(), e.decodedSize) << e.key;
  }
}

TEST(AssetTable, FaviconIsEmptyAndStoredAsOneByte) {
  const auto* e = findAsset(gen::kManifest, "/favicon.ico");
  ASSERT_NE(e, nullptr);
  // Empty content still compresses to one stored byte, and decoding that byte yields nothing.
  EXPECT_EQ(e->stored.size(), 1u);
  EXPECT_TRUE(decodeAsset(*e).empty());
}

// The page draws in Inter without reaching any font service: the faces travel in the table,
// each named by the stylesheet and served as a font.
TEST(AssetTable, CarriesTheInterFacesThatTheStylesheetNamesAsFonts) {
  // Both builds must carry the faces; style is overwritten on each match, so the last .css entry
  // is the one searched.
  for (const auto* m : {&gen::kManifest, &gen::kManifestRelease}) {
    std::string style;
    std::vector<std::string_view> faces;
    for (const auto& e : m->assets) {
      if (e.key.ends_with(".css")) style = text(decodeAsset(e));
      if (e.key.ends_with(".woff2")) faces.push_back(e.key);
    }
    ASSERT_FALSE(style.empty());
    // Only the key's prefix is fixed, so at least one face must begin with it, whatever follows.
    EXPECT_TRUE(std::any_of(faces.begin(), faces.end(), [](auto k) { return k.starts_with("/assets/inter-latin-wght-normal-"); }));
    for (auto key : faces) {
      // Each face must appear in the stylesheet exactly as url(<key>), unquoted and with the
      // absolute key.
      EXPECT_NE(style.find("url(" + std::string(key) + ")"), std::string::npos) << key;
      auto r = serveAsset(*m, key);
      EXPECT_EQ(r.key, key);
      EXPECT_EQ(r.contentType, "font/woff2") << key;
      // Non-HTML answers carry no policy header value.
      EXPECT_TRUE(r.policy.empty()) << key;
    }
  }
}

TEST(AssetTable, UnknownKeysAreMissing) {
  // Lookup matches keys exactly: no case folding, no trailing-slash or extension guessing, no
  // folder keys. The fallbacks belong to serveAsset, tested below.
  for (auto key : {"/", "/index", "/INDEX.HTML", "/index.html/", "", "/assets/"})
    EXPECT_EQ(findAsset(gen::kManifest, key), nullptr) << key;
}

TEST(ScriptHashes, OnePerScriptEqualToBase64Sha256OfTheDecodedScript) {
  const auto& m = gen::kManifest;
  std::set<std::string> expected, actual;
  for (const auto& e : m.assets)
    if (isScript(e.key)) expected.insert(cspHashSource(text(decodeAsset(e))));
  for (auto h : m.globalScriptHashes) {
    actual.insert(std::string(h));
    // 53 characters: two quotes, the 7-character "sha256-" and 44 base64 characters for a 32-byte
    // digest.
    EXPECT_EQ(h.size(), 53u);
    EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("'"));
  }
  EXPECT_EQ(actual, expected);
  // Without this, a table with no scripts and no hashes would pass as two equal empty sets.
  EXPECT_FALSE(actual.empty());
}

TEST(ScriptHashes, KnownDigestAndOneChangedByteChangesIt) {
  // A fixed digest pins the whole form: quoting, prefix and padded base64 must match character for
  // character.
  EXPECT_EQ(cspHashSource("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  std::string script = "console.log(1);";
  std::string changed = script;
  // Index 12 is the '1' in "console.log(1);", so only the logged number changes.
  changed[12] = '2';
  EXPECT_NE(cspHashSource(script), cspHashSource(changed));
}

TEST(Policy, DirectivesInOrderWithHashesAddedToScriptSrc) {
  const auto& m = gen::kManifestRelease;
  std::vector<std::string> names;
  // Order matters: the composed text is checked below by adjacent pieces such as "; script-src
  // ...; style-src".
  for (auto& d : m.csp) names.emplace_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "script-src", "style-src", "font-src", "img-src", "media-src",
                                              "frame-src", "connect-src"}));
  const std::string_view hashes[] = {"'sha256-A'", "'sha256-B'"};
  // Hashes passed in follow the directive's own sources, in the order given.
  std::string p = composePolicy(m.csp, hashes, {});
  // Scripts only from the page itself (the embedded assets), each also named by its hash.
  EXPECT_NE(p.find("; script-src 'self' 'sha256-A' 'sha256-B'; style-src"), std::string::npos);
  EXPECT_NE(p.find("; connect-src 'self' https://generativelanguage.googleapis.com https://openlibrary.org "
                   "https://www.googleapis.com https://noembed.com blob:;"),
            std::string::npos);
  EXPECT_TRUE(p.starts_with("default-src 'self' 'unsafe-inline' asset: http://asset.localhost "
                            "https://asset.localhost https://*.youtube.com https://*.youtu.be https://* blob: data: filesystem:; "));
  // Every directive, the last included, ends with ';'.
  EXPECT_EQ(p.back(), ';');
  // So policyText is exactly the composed policy with nothing added.
  EXPECT_EQ(composePolicy(m.csp, {}, {}), m.policyText);
}

// The page is bundled and embedded: it runs no inline or evaluated code and loads no script or
// module from another origin, so the policy admits none, in the release and in the test build.
TEST(Policy, NoBuildAdmitsEvaluatedCodeInlineScriptsOrScriptsFromElsewhere) {
  for (const auto* m : {&gen::kManifestRelease, &gen::kManifest}) {
    for (auto& d : m->csp) {
      std::vector<std::string_view> sources(d.sources.begin(), d.sources.end());
      // 'unsafe-eval' is refused in every directive, not only in script-src.
      EXPECT_EQ(std::count(sources.begin(), sources.end(), "'unsafe-eval'"), 0) << d.name;
      // script-src holds exactly 'self'; hashes are added only when the policy is composed.
      if (d.name == "script-src") EXPECT_EQ(sources, std::vector<std::string_view>{"'self'"});
      // A substring search, so any source that contains that host fails, whatever its scheme or
      // path.
      for (auto s : sources) EXPECT_EQ(s.find("esm.sh"), std::string_view::npos) << d.name;
    }
    // Checked on the stored text as well, so the host appears in no directive.
    EXPECT_EQ(m->policyText.find("cdn.tailwindcss.com"), std::string_view::npos);
  }
}

TEST(Policy, OnlyATestBuildLetsThePageReachLoopbackHttp) {
  auto admitsLoopback = [](const gen::ManifestData& m) {
    for (auto& d : m.csp)
      if (d.name == "connect-src")
        for (auto source : d.sources)
          if (source == "http://127.0.0.1:*") return true;
    return false;
  };
  // The loopback source is present exactly when the build is a test build; the release data never
  // has it.
  EXPECT_EQ(admitsLoopback(gen::kManifest), gen::kManifest.testBuild);
  EXPECT_FALSE(admitsLoopback(gen::kManifestRelease));
}

TEST(Policy, PageShellAnswerCarriesThePolicyWithTheScriptHashes) {
  const auto& m = gen::kManifest;
  const auto* shell = findAsset(m, "/index.html");
  ASSERT_NE(shell, nullptr);
  // The shell has no inline scripts, so its policy is the one composed from the global script
  // hashes alone.
  EXPECT_TRUE(shell->pageScriptHashes.empty());
  EXPECT_EQ(shell->policy, composePolicy(m.csp, m.globalScriptHashes, {}));
}

TEST(AssetServer, FallbacksAndContentTypes) {
  const auto& m = gen::kManifest;
  struct Case {
    std::string path, key, type;
  };
  std::string script, style;
  for (auto& e : m.assets) {
    // The first .js entry and the last .css entry become the plain-file cases.
    if (e.key.ends_with(".js") && script.empty()) script = std::string(e.key);
    if (e.key.ends_with(".css")) style = std::string(e.key);
  }
  // Unknown paths and extensionless routes such as /index fall back to /index.html, while existing
  // keys are served as themselves.
  for (const Case& c : std::vector<Case>{{"/", "/index.html", "text/html"},
                                         {"/no/such/page", "/index.html", "text/html"},
                                         {"/index", "/index.html", "text/html"},
                                         {"/logo.png", "/logo.png", "image/png"},
                                         {"/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon"},
                                         {script, script, "text/javascript"},
                                         {style, style, "text/css"}}) {
    auto r = serveAsset(m, c.path);
    EXPECT_EQ(r.key, c.key) << c.path;
    EXPECT_EQ(r.contentType, c.type) << c.path;
    // Only HTML answers carry a policy; every other content type carries an empty one.
    EXPECT_EQ(!r.policy.empty(), c.type == "text/html") << c.path;
  }
}

TEST(ContentType, SignatureBeforeExtension) {
  // These leading bytes outweigh the .bin extension.
  const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0};
  EXPECT_EQ(contentTypeFor("/picture.bin", png), "image/png");
  // With no bytes to inspect, the extension decides, and an unknown one gets the generic binary
  // type.
  EXPECT_EQ(contentTypeFor("/x.js", {}), "text/javascript");
  EXPECT_EQ(contentTypeFor("/x.unknown", {}), "application/octet-stream");
}

TEST(Manifest, IdentityWindowAndIcon) {
  const auto& m = gen::kManifest;
  EXPECT_EQ(m.productName, "Kelvado");
  EXPECT_EQ(m.version, "0.1.8");
  EXPECT_EQ(m.identifier, "app.kelvado.desktop");
  EXPECT_EQ(m.window.label, "main");
  EXPECT_EQ(m.window.title, "Kelvado | Knowledge Engine");
  EXPECT_EQ(m.window.width, 800);
  EXPECT_EQ(m.window.height, 600);
  EXPECT_TRUE(m.window.resizable);
  EXPECT_FALSE(m.window.dragDrop);
  // 4096 = 32 x 32 pixels x 4 bytes of RGBA.
  EXPECT_EQ(m.windowIconRgba.size(), 4096u);
  EXPECT_EQ(m.windowIconSize, 32);
  // The brand picture's rounded tile: transparent corners, an opaque centre.
  EXPECT_EQ(m.windowIconRgba[3], 0);
  // (16 * 32 + 16) * 4 + 3 = 2115, the alpha byte of the pixel at row 16, column 16.
  EXPECT_EQ(m.windowIconRgba[(16 * 32 + 16) * 4 + 3], 255);
  auto ctx = createAppContext();
  // The origin is the scheme and the host joined by "://".
  EXPECT_EQ(ctx->origin, "kelvado://localhost");
  // The parsed package version must have minor 1 and patch 8.
  EXPECT_EQ(ctx->packageVersion.minor, 1);
  EXPECT_EQ(ctx->packageVersion.patch, 8);
}

TEST(Manifest, ReleaseBuildAllowsOnlyTheOembedEndpoint) {
  const auto& r = gen::kManifestRelease;
  ASSERT_EQ(r.httpAllow.size(), 1u);
  EXPECT_EQ(r.httpAllow[0], "https://www.youtube.com/oembed");
  EXPECT_FALSE(r.testBuild);
  // A scope over the one allowed endpoint refuses a loopback address with the same path.
  UrlScope scope(r.httpAllow);
  EXPECT_FALSE(scope.allows("http://127.0.0.1:8080/oembed"));
}

TEST(Manifest, PackageAuthorsAreYou) {
  const auto& m = gen::kManifest;
  ASSERT_EQ(m.packageAuthors.size(), 1u);
  EXPECT_EQ(m.packageAuthors[0], "you");
}

// The page's commands and the yes/no question of the dialog service, which the page does not use.
TEST(Manifest, GrantHoldsExactlyThePageCommands) {
  std::set<std::string> granted;
  // Collected into a set, so order is ignored and a duplicated command would not show here.
  for (auto& g : gen::kManifest.grant) granted.insert(std::string(g.command));
  EXPECT_EQ(granted, (std::set<std::string>{"fileMakeDirectory", "fileListDirectory", "fileReadBytes", "fileReadText",
                                            "fileWriteBytes", "fileWriteText", "dialogOpen", "dialogSave", "dialogMessage",
                                            "dialogConfirm", "dialogAsk", "openWithDefaultHandler", "httpOpen", "httpSend",
                                            "httpReadBody", "httpCancel", "keyStoreLoad", "keyStoreSave", "storageDiskRoom"}));
}

TEST(SemVer, ParsesAndRefuses) {
  EXPECT_EQ(parseSemVer("0.1.8").patch, 8);
  for (auto bad : {"", "0.1", "0.1.8.0", "a.b.c", "0.1.8-"}) EXPECT_THROW(parseSemVer(bad), std::invalid_argument) << bad;
}

TEST(Manifest, OnlyTheTestBuildAdmitsTheLoopbackLiveSocket) {
  auto connectSrc = [](const gen::ManifestData& m) {
    std::vector<std::string> out;
    for (auto& d : m.csp)
      if (d.name == "connect-src")
        for (auto& s : d.sources) out.emplace_back(s);
    return out;
  };
  auto release = connectSrc(gen::kManifestRelease);
  EXPECT_EQ(std::count(release.begin(), release.end(), "ws://127.0.0.1:*"), 0);
  // The release's connect-src still names the external API host, exactly once.
  EXPECT_EQ(std::count(release.begin(), release.end(), "https://generativelanguage.googleapis.com"), 1);
  // Checked on the stored text too, so no ws: source sits in any directive.
  EXPECT_EQ(gen::kManifestRelease.policyText.find("ws:"), std::string_view::npos);
  if (gen::kManifest.testBuild) {
    auto test = connectSrc(gen::kManifest);
    // In the test build the loopback socket source is the last connect-src entry.
    EXPECT_EQ(test.back(), "ws://127.0.0.1:*");
    EXPECT_NE(gen::kManifest.policyText.find("ws://127.0.0.1:*"), std::string_view::npos);
  }
}
