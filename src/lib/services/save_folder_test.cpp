// Where the save dialog opens: the suggested path's folder, the user's documents folder, the
// home folder; never the folder the program was started from.
#include "services/save_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "services/dialog_service.h"
#include "test_support.h"

using namespace kelvado;
namespace fs = std::filesystem;
using kelvado::test::TempDir;

namespace {

// Each test gets two fresh temporary folders: home, holding .config, Papers and a folder whose
// name has quotes, and elsewhere, outside home.
struct SaveFolder : ::testing::Test {
  TempDir home, elsewhere;
  UserDirs dirs;
  void SetUp() override {
    dirs = {home.path.string(), (home.path / ".config").string()};
    fs::create_directories(home.path / ".config");
    fs::create_directories(home.path / "Papers");
    fs::create_directories(home.path / "My \"Docs\"");
  }
  // Writes the fixture's user-dirs.dirs, replacing whatever it held.
  void userDirs(const std::string& text) { std::ofstream(home.path / ".config/user-dirs.dirs") << text; }
  // h() is the home folder itself; h("Papers") is a path below it.
  std::string h(const std::string& rel = "") const { return rel.empty() ? home.path.string() : (home.path / rel).string(); }
};

}  // namespace

TEST_F(SaveFolder, TheDocumentsFolderIsTheOneUserDirsNamesWhenItExistsElseTheHomeFolder) {
  struct Case {
    const char* what;
    std::string file;  // user-dirs.dirs; none when empty
    std::string expected;
  };
  // Papers and the quoted folder come from SetUp and Gone never exists, so only cases naming an
  // existing folder leave home; the absolute case adds a trailing slash that documentsFolder
  // trims.
  const Case cases[] = {
      {"named below the home folder", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", h("Papers")},
      {"named by an absolute path", "XDG_DOCUMENTS_DIR=\"" + elsewhere.path.string() + "/\"\n", elsewhere.path.string()},
      {"with the shell's quoting", "  XDG_DOCUMENTS_DIR = \"$HOME/My \\\"Docs\\\"\"\n", h("My \"Docs\"")},
      {"assigned twice: the last wins", "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", h("Papers")},
      {"no file", "", h()},
      {"a folder that does not exist", "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n", h()},
      {"set to the home folder itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", h()},
      {"commented out", "# XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", h()},
      {"a relative value", "XDG_DOCUMENTS_DIR=\"Papers\"\n", h()},
      {"an unclosed quote", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\n", h()},
      {"another key only", "XDG_DOCUMENTS_DIRS=\"$HOME/Papers\"\n", h()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no file, so an empty text means no file at all, not the previous
    // case's content.
    fs::remove(home.path / ".config/user-dirs.dirs");
    if (!c.file.empty()) userDirs(c.file);
    EXPECT_EQ(documentsFolder(dirs), c.expected);
  }
}

TEST_F(SaveFolder, ADialogStartsInTheSuggestedPathsFolderOrInTheDocumentsFolder) {
  userDirs("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  const std::string there = elsewhere.path.string();
  struct Case {
    std::string suggested;
    SaveStart expected;
  };
  // The "/gone/" path names a missing folder, so the dialog moves to Papers but keeps the name;
  // "/extraction_1.json" keeps "/" as its folder; an empty suggestion gives an empty name.
  const Case cases[] = {
      {"ZYX_AI_Vault_2025-01-31.zip", {h("Papers"), "ZYX_AI_Vault_2025-01-31.zip"}},
      {there + "/extraction_1.json", {there, "extraction_1.json"}},
      {there + "/gone/extraction_1.json", {h("Papers"), "extraction_1.json"}},
      {"/extraction_1.json", {"/", "extraction_1.json"}},
      {"", {h("Papers"), ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suggested);
    SaveStart got = saveStart(c.suggested, dirs);
    EXPECT_EQ(got.folder, c.expected.folder);
    EXPECT_EQ(got.name, c.expected.name);
  }
}

TEST_F(SaveFolder, TheSaveDialogIsAskedToOpenWhereTheUsersFoldersSayNotInTheWorkingFolder) {
  userDirs("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  struct Host : DialogHost {
    SaveDialogRequest asked;
    std::optional<std::vector<std::string>> open(const OpenDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> save(const SaveDialogRequest& r) override {
      asked = r;
      return std::nullopt;
    }
    void message(const std::string&) override {}
    bool confirm(const std::string&) override { return false; }
    bool ask(const std::string&) override { return false; }
  } host;
  // The user's folders as this process's environment gives them, the working folder elsewhere.
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  // Whether XDG_CONFIG_HOME was set at all is kept, because an unset variable is left unset when
  // the environment is restored.
  const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string config = savedConfig ? savedConfig : "";
  ::setenv("HOME", h().c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  // Moving the working folder to elsewhere means a dialog started in the working folder would not
  // match Papers.
  const fs::path cwd = fs::current_path();
  fs::current_path(elsewhere.path);
  DialogService dialogs(std::make_shared<FileScope>(std::span<const std::string_view>{}, std::span<const std::string_view>{},
                                                    UserFolders{h(), "", "", "", "", ""}));
  Platform platform{&host, nullptr};
  dialogs.init(platform);
  CallContext ctx;
  dialogs.run(Command{"dialogSave", {{"options", {{"defaultPath", "Production_Lab_script_German_2026-12-14.json"},
                                                    {"filters", {{{"name", "JSON"}, {"extensions", {"json"}}}}},
                                                    {"title", "Save Production Build"}}}}},
              ctx);
  // The working folder and environment are restored right after the call, before any check runs.
  fs::current_path(cwd);
  ::setenv("HOME", savedHome.c_str(), 1);
  if (savedConfig) ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // With HOME set and XDG_CONFIG_HOME unset, currentUserDirs finds home/.config/user-dirs.dirs, so
  // the start folder is Papers; the plain file name passes through as the start name and the
  // default path alike.
  EXPECT_EQ(host.asked.startFolder, h("Papers"));
  EXPECT_EQ(host.asked.startName, "Production_Lab_script_German_2026-12-14.json");
  EXPECT_EQ(host.asked.defaultPath, "Production_Lab_script_German_2026-12-14.json");
  EXPECT_EQ(host.asked.title, "Save Production Build");
}
