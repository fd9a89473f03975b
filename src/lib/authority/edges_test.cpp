// Fail-closed scope without a home folder, the window's navigation table, the opener's limits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "authority/file_scope.h"
#include "authority/navigation.h"
#include "manifest/manifest_data.h"
#include "services/opener_service.h"

using namespace kelvado;

namespace {
// Sets or unsets HOME and the XDG variables for one test.
struct Environment {
  // One pair per set call: the variable's name and its earlier value, or nullopt when it was
  // unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  // The old value is recorded before the change, so the destructor can put it back.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  // Restores in reverse order. With HOME set to "a" and then "b", "a" comes back first and then
  // the value from before the test, so each variable ends as it began.
  ~Environment() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }
};
}  // namespace

// With every folder empty, FileScope skips any allow pattern whose variable is empty, so no home
// or app pattern can bind to "" and admit from the root.
TEST(PathScope, WithoutAHomeFolderTheHomeEntriesAdmitNothing) {
  FileScope scope(gen::kManifest.scopeAllow, gen::kManifest.scopeDeny, UserFolders{"", "", "", "", "", ""});
  // "/.config/app.kelvado.desktop/a" is the path an empty $HOME would produce if it were bound
  // literally.
  for (auto p : {"/etc/passwd", "/x", "/.config/app.kelvado.desktop/a", "/root/a.md"}) EXPECT_FALSE(scope.admit(p)) << p;
  // A relative HOME counts as none; the passwd entry of this user stands in when there is one.
  Environment env;
  // Unset XDG variables make each app folder fall back to one below home.
  for (auto v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) env.set(v, nullptr);
  // userHome accepts only a HOME that starts with '/', so this value is ignored and the passwd
  // entry is used if there is one.
  env.set("HOME", "relative/home");
  UserFolders f = userFoldersFor("app.kelvado.desktop");
  // Either no home was found or the one found is absolute; the relative value never appears.
  EXPECT_TRUE(f.home.empty() || f.home[0] == '/');
  if (f.home.empty()) {
    // Without a home, envOr has no fallback, so every app folder is empty too.
    EXPECT_TRUE(f.config.empty() && f.data.empty() && f.cache.empty() && f.log.empty());
  } else {
    // With the XDG variables unset, the config folder is home + "/.config/" + identifier.
    EXPECT_EQ(f.config, f.home + "/.config/app.kelvado.desktop");
  }
  FileScope fromEnv(gen::kManifest.scopeAllow, gen::kManifest.scopeDeny, f);
  // Whichever branch ran, a system file stays outside the scope built from the environment.
  EXPECT_FALSE(fromEnv.admit("/etc/passwd"));
}

// The decision before any answer; the top frame's answers are checked by isOwnOrigin.
TEST(Navigation, LocalFilesAndAboutPagesAreRefusedBeforeLoading) {
  // By these rows, refusal depends on scheme and on about: pages, with the scheme compared without
  // regard to case. about:srcdoc, data: and blob: pass, but every about:blank form and every file:
  // address is refused.
  const std::string origin = "kelvado://localhost";
  struct Case {
    const char* uri;
    bool allowed;
  } cases[] = {
      {"kelvado://localhost/index.html", true},
      {"kelvado://localhost/", true},
      {"https://www.youtube.com/embed/x", true},
      {"http://127.0.0.1:8080/x", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"about:srcdoc", true},
      {"about:blank", false},
      {"about:blank#x", false},
      {"ABOUT:BLANK", false},
      {"about:", false},
      {"data:text/html,<p>x</p>", true},
      {"blob:kelvado://localhost/4f1c", true},
      {"file:///etc/passwd", false},
      {"FILE:///etc/passwd", false},
  };
  for (auto& c : cases) EXPECT_EQ(navigationAllowed(c.uri, origin), c.allowed) << c.uri;
  // isOwnOrigin needs the origin followed by a path. A bare origin, a longer host, other schemes
  // and a blob: address that embeds the origin all fail.
  for (auto uri : {"kelvado://localhost/index.html", "kelvado://localhost/"}) EXPECT_TRUE(isOwnOrigin(uri, origin)) << uri;
  for (auto uri : {"kelvado://localhostevil/", "kelvado://localhost", "https://example.com/", "about:blank", "data:,x",
                   "blob:kelvado://localhost/4f1c"})
    EXPECT_FALSE(isOwnOrigin(uri, origin)) << uri;
}

// A bridge address as a document would put a refusal text where the app was.
TEST(Navigation, BridgeAddressesAreNeverDocuments) {
  // Only paths under "/__kelvado__/" with the trailing slash count as bridge addresses.
  // "/__kelvado__" alone and the same name deeper in the path are pages.
  const std::string origin = "kelvado://localhost";
  struct Case {
    const char* uri;
    bool page;
  } cases[] = {
      {"kelvado://localhost/__kelvado__/fileListDirectory", false},
      {"kelvado://localhost/__kelvado__/", false},
      {"kelvado://localhost/__kelvado__/x?y#z", false},
      {"kelvado://localhost/index.html", true},
      {"kelvado://localhost/__kelvado__", true},
      {"kelvado://localhost/assets/__kelvado__/x", true},
  };
  // isAppPage and navigationAllowed must agree on every row, so no bridge address is ever loaded
  // as a document.
  for (auto& c : cases) {
    EXPECT_EQ(isAppPage(c.uri, origin), c.page) << c.uri;
    EXPECT_EQ(navigationAllowed(c.uri, origin), c.page) << c.uri;
  }
  EXPECT_FALSE(isAppPage("https://example.com/__kelvado__/x", origin));
}

TEST(OpenerTable, LongAddressesAreRefusedQuickly) {
  const std::string longWeb = "https://example.com/" + std::string(60'000, 'a');
  const std::string longMail = "mailto:" + std::string(60'000, 'a');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(openerAllows(longWeb));
  EXPECT_FALSE(openerAllows(longMail));
  EXPECT_TRUE(openerAllows("https://example.com/" + std::string(kMaxOpenerAddress - 20, 'a')));
  EXPECT_FALSE(openerAllows("https://example.com/" + std::string(kMaxOpenerAddress - 19, 'a')));
  // The one-second bound holds only if long addresses are refused by length before any pattern
  // runs over 60,000 characters.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// By these rows, attach and attachment fields are dropped whatever their case and even when
// percent-encoded. The fragment and an empty query go too, other fields keep their order, and
// non-mail addresses pass unchanged.
TEST(OpenerTable, MailAddressesKeepOnlyTheMessageFields) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"mailto:a@example.com", "mailto:a@example.com"},
      {"mailto:a@example.com?subject=Hi&body=Text", "mailto:a@example.com?subject=Hi&body=Text"},
      {"mailto:a@example.com?attach=/home/u/.ssh/id_rsa", "mailto:a@example.com"},
      {"mailto:a@example.com?subject=Hi&attach=%2Fetc%2Fpasswd&cc=b@example.com", "mailto:a@example.com?subject=Hi&cc=b@example.com"},
      {"mailto:a@example.com?ATTACHMENT=x&To=c@example.com", "mailto:a@example.com?To=c@example.com"},
      {"mailto:a@example.com?%61ttach=x&bcc=d@example.com", "mailto:a@example.com?bcc=d@example.com"},
      {"mailto:a@example.com?subject=x#attach=y", "mailto:a@example.com?subject=x"},
      {"mailto:a@example.com?", "mailto:a@example.com"},
      {"https://example.com/?attach=x", "https://example.com/?attach=x"},
  };
  for (auto& c : cases) EXPECT_EQ(mailtoWithoutExtras(c.in), c.out) << c.in;
}
