// Admission, path scope, URL allow list and the opener's address test, as tables.
#include <gtest/gtest.h>

#include "authority/authority.h"
#include "authority/file_scope.h"
#include "authority/url_scope.h"
#include "manifest/manifest_data.h"
#include "services/opener_service.h"

using namespace kelvado;

// By these expectations, the manifest grants fileReadText to window "main" only for local pages.
// It also grants keyStoreSave to "main", and grants neither fileRemove nor window|set_title.
TEST(Admission, GrantedUngrantedOtherWindowOtherOrigin) {
  Authority a(gen::kManifest.grant);
  struct Case {
    const char* command;
    Caller caller;
    Admission expected;
  } cases[] = {
      {"fileReadText", {"main", true}, Admission::Admitted},
      {"keyStoreSave", {"main", true}, Admission::Admitted},
      {"fileRemove", {"main", true}, Admission::NotGranted},
      {"window|set_title", {"main", true}, Admission::NotGranted},
      {"fileReadText", {"other", true}, Admission::OtherWindow},
      {"fileReadText", {"main", false}, Admission::OtherOrigin},
  };
  // The streamed command and label name the failing row, since every row shares one assertion.
  for (auto& c : cases) EXPECT_EQ(a.admit(c.command, c.caller), c.expected) << c.command << " " << c.caller.windowLabel;
}

namespace {
// The fields follow UserFolders' order: home, config, data, local data, cache, log. Data and local
// data share one folder, as userFoldersFor makes them.
UserFolders folders() {
  return {"/home/u", "/home/u/.config/app.kelvado.desktop", "/home/u/.local/share/app.kelvado.desktop",
          "/home/u/.local/share/app.kelvado.desktop", "/home/u/.cache/app.kelvado.desktop",
          "/home/u/.local/state/app.kelvado.desktop"};
}
}  // namespace

TEST(PathScope, ManifestScopeAndDialogAdmissions) {
  FileScope scope(gen::kManifest.scopeAllow, gen::kManifest.scopeDeny, folders());
  // false admits the folder itself and its direct entries only, as "/media/vault/A" and its
  // grandchild below show.
  scope.admitFolder("/media/vault", false);
  // admitFolder binds the picked name through PathGlob::literal, so its "*" and "[a]" match only
  // themselves.
  scope.admitFolder("/srv/star*", false);
  scope.admitFolder("/srv/br[a]", false);
  // A picked file is admitted as itself alone and never as a folder, so "/opt/picked.pdf/x" stays
  // outside.
  scope.admitFile("/opt/picked.pdf");
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {"/home/u/notes/a.md", true},
      {"/home/u", false},  // "$HOME/**" is below home, not home itself
      {"/home/u//notes///a.md", true},
      {"/home/u/./notes/a.md", true},
      {"/home/u/../etc/x", false},
      {"/home/u/notes/../../../etc/passwd", false},
      {std::string("/home/u/a\0b", 11), false},
      {"home/u/relative", false},
      {"", false},
      {"/etc/passwd", false},
      {"/home/U/notes/a.md", false},  // case-sensitive file system
      {"/home/user2/x", false},
      {"/media/vault", true},
      {"/media/vault/A", true},        // admitted folder's child
      {"/media/vault/A/note.md", false},  // grandchild: direct entries only
      {"/media/Vault/A", false},
      {"/srv/star*/x", true},
      {"/srv/starry/x", false},  // "*" in the picked name is literal
      {"/srv/br[a]/x", true},
      {"/srv/bra/x", false},
      {"/opt/picked.pdf", true},
      {"/opt/other.pdf", false},
      {"/opt/picked.pdf/x", false},
      {"D:/vault/a.md", false},  // drive paths are not absolute here
  };
  // Only has_value is checked here; the real path that admit returns is not compared.
  for (auto& c : cases) EXPECT_EQ(scope.admit(c.path).has_value(), c.inside) << c.path;
}

// Each app folder is admitted itself and at any depth below. The match ends at a separator, so
// "/x/config/application" is not inside "/x/config/app".
TEST(PathScope, AppFoldersThemselvesAndBelow) {
  FileScope scope(gen::kManifest.scopeAllow, gen::kManifest.scopeDeny,
                  {"/h", "/x/config/app", "/x/data/app", "/x/data/app", "/x/cache/app", "/x/log/app"});
  for (auto p : {"/x/config/app", "/x/config/app/a/b", "/x/data/app", "/x/cache/app/c", "/x/log/app"})
    EXPECT_TRUE(scope.admit(p)) << p;
  // "/x/config" is the parent of an admitted folder, not part of it.
  for (auto p : {"/x/config", "/x/config/application", "/x/data/appx/y"}) EXPECT_FALSE(scope.admit(p)) << p;
}

TEST(PathScope, VariablesBindLiterally) {
  // A home folder whose name holds glob characters matches only itself.
  FileScope scope(gen::kManifest.scopeAllow, gen::kManifest.scopeDeny, {"/home/*", "/c", "/d", "/d", "/e", "/f"});
  // The folder's own name, star included, is inside. A sibling that the star would match as a
  // pattern is not.
  EXPECT_TRUE(scope.admit("/home/*/x"));
  EXPECT_FALSE(scope.admit("/home/other/x"));
}

TEST(PathGlobs, StarAndQuestionNeverCrossASeparator) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  } cases[] = {
      {"/a/*", "/a/b", true},   {"/a/*", "/a/b/c", false}, {"/a/*", "/a/.hidden", true}, {"/a/?", "/a/b", true},
      {"/a/?", "/a/bc", false}, {"/a/??", "/a//", false},  {"/a/**", "/a/b/c/d", true},  {"/a/**", "/a", false},
      {"/a/**/z", "/a/b/c/z", true},
  };
  for (auto& c : cases) EXPECT_EQ(PathGlob::parse(c.pattern).matches(c.path), c.match) << c.pattern << " " << c.path;
}

// By these rows the host is compared without regard to case and port 443 counts as the https
// default. The path must match exactly with no percent-decoding, and query and fragment are
// ignored. User info, other ports, other schemes, other hosts and line breaks are refused.
TEST(UrlScopeTable, OembedEndpointOnly) {
  const std::string_view allow[] = {"https://www.youtube.com/oembed"};
  UrlScope scope(allow);
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://www.youtube.com/oembed", true},
      {"https://www.youtube.com/oembed?url=https%3A%2F%2Fyoutu.be%2Fx&format=json", true},
      {"https://www.youtube.com/oembed?", true},
      {"https://WWW.YOUTUBE.COM/oembed?format=json", true},
      {"https://www.youtube.com:443/oembed", true},
      {"https://www.youtube.com/oembed#frag", true},
      {"https://www.youtube.com/oembedx", false},
      {"https://www.youtube.com/oembed/", false},
      {"https://www.youtube.com/OEMBED", false},
      {"https://www.youtube.com/o%65mbed", false},
      {"https://www.youtube.com/watch?v=x", false},
      {"https://user@www.youtube.com/oembed", false},
      {"https://user:pw@www.youtube.com/oembed", false},
      {"https://www.youtube.com@evil.example/oembed", false},
      {"https://www.youtube.com.evil.example/oembed", false},
      {"https://youtube.com/oembed", false},
      {"http://www.youtube.com/oembed", false},
      {"https://www.youtube.com:8443/oembed", false},
      {"ftp://www.youtube.com/oembed", false},
      {"not a url", false},
      {"https://www.youtube.com/oembed\r\nX: y", false},
  };
  for (auto& c : cases) EXPECT_EQ(scope.allows(c.url), c.allowed) << c.url;
}

TEST(UrlScopeTable, AnyPortAndPathPattern) {
  const std::string_view allow[] = {"http://127.0.0.1:*/*"};
  UrlScope scope(allow);
  EXPECT_TRUE(scope.allows("http://127.0.0.1:5000/x/y?z"));
  EXPECT_FALSE(scope.allows("http://127.0.0.2:5000/x"));
  EXPECT_FALSE(scope.allows("https://127.0.0.1:5000/x"));
}

// Rows without a note show the opener's pattern: web, mailto: and tel: addresses only, refusing
// file paths, file: and javascript: addresses, control characters, line breaks and blanks.
TEST(OpenerTable, OnlyWebMailAndTelephoneAddresses) {
  struct Case {
    const char* address;
    bool allowed;
  } cases[] = {
      {"http://example.com", true},
      {"https://aistudio.google.com/app/apikey", true},
      {"HTTPS://EXAMPLE.COM", false},  // the pattern is case-sensitive
      {"mailto:someone@example.com", true},
      {"tel:+4912345", false},  // "\w" must follow "tel:" at once
      {"tel:012345", true},
      {"file:///etc/passwd", false},
      {"/home/u/doc.pdf", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"https://", false},
      {"https://x", false},  // ".+" needs one character more
      {"https://example.com/\x01", false},
      {"https://example.com/\n", false},
      {"https://exa mple.com", false},
  };
  for (auto& c : cases) EXPECT_EQ(openerAllows(c.address), c.allowed) << c.address;
}
