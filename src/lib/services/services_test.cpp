// File service against a temporary folder, the bridge's admission and dispatch, the key store.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "bridge/command_bridge.h"
#include "manifest/manifest_data.h"
#include "services/dialog_service.h"
#include "services/fs_service.h"
#include "services/fs_test_fixture.h"
#include "services/keystore_service.h"
#include "test_support.h"

using namespace kelvado;
namespace fs = std::filesystem;
using nlohmann::json;
using kelvado::test::errorOf;
using kelvado::test::slurp;
using kelvado::test::TempDir;

namespace {
// Copies the text's bytes into Bytes, the body that raw commands carry.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Fixture writes send the content as a raw body and the path in a "path" header instead of as JSON
// args.
struct FsFixture : kelvado::test::FileServiceUnderHome {
  Reply write(std::string name, const std::string& path, std::string_view body) {
    Command c;
    c.name = std::move(name);
    c.raw = true;
    c.body = bytes(body);
    // With an empty path no header is set at all, which the refusal test uses to get "missing file
    // path".
    if (!path.empty()) c.headers["path"] = path;
    return svc->run(c, ctx);
  }
  // The absolute path is percent-encoded for the header; the service decodes it, as the refusal
  // test shows when %2Fetc%2Fx is reported as /etc/x.
  std::string encoded(std::string_view rel) const { return kelvado::test::percentEncoded(p(rel), "-_."); }
};

}  // namespace

// A recursive make over an existing folder holding a file, over a link to a folder, and over a
// plain file: only the plain file is refused, with the OS text for ENOTDIR.
TEST_F(FsFixture, MakeDirectoryKeepsAnExistingFolderAndRefusesAFileInTheWay) {
  fs::create_directories(p("vault/A"));
  write("fileWriteText", encoded("vault/A/kept.md"), "kept");
  run("fileMakeDirectory", {{"path", p("vault/A")}, {"options", {{"recursive", true}}}});
  EXPECT_EQ(slurp(p("vault/A/kept.md")), "kept");
  fs::create_directory_symlink(p("vault/A"), p("vault/L"));
  run("fileMakeDirectory", {{"path", p("vault/L")}, {"options", {{"recursive", true}}}});  // a link to a folder is one
  write("fileWriteText", encoded("vault/F"), "a file");
  EXPECT_EQ(errorOf([&] { run("fileMakeDirectory", {{"path", p("vault/F")}, {"options", {{"recursive", true}}}}); }),
            "Not a directory (os error 20)");
  // With the folder gone between two calls, the second make must create it again.
  fs::remove_all(p("vault/A"));  // removed between two calls: made again
  run("fileMakeDirectory", {{"path", p("vault/A")}, {"options", {{"recursive", true}}}});
  EXPECT_TRUE(fs::is_directory(p("vault/A")));
}

TEST_F(FsFixture, WriteReadListAndMakeDirectory) {
  // Making the same tree twice with recursive set must not fail.
  run("fileMakeDirectory", {{"path", p("vault/A/deep")}, {"options", {{"recursive", true}}}});
  run("fileMakeDirectory", {{"path", p("vault/A/deep")}, {"options", {{"recursive", true}}}});  // existing: fine
  write("fileWriteText", encoded("vault/A/n ö.md"), "# hello");
  EXPECT_EQ(slurp(p("vault/A/n ö.md")), "# hello");
  auto read = std::get<Bytes>(run("fileReadText", {{"path", p("vault/A/n ö.md")}}));
  EXPECT_EQ(std::string(read.begin(), read.end()), "# hello");
  // The listing reports the link with isSymlink true; the three entries are the subfolder, the
  // note and the link.
  fs::create_symlink(p("vault/A/n ö.md"), p("vault/A/link"));
  auto list = std::get<json>(run("fileListDirectory", {{"path", p("vault/A")}}));
  std::map<std::string, json> byName;
  for (auto& e : list) byName[e["name"]] = e;
  ASSERT_EQ(byName.size(), 3u);
  EXPECT_EQ(byName["deep"], (json{{"name", "deep"}, {"isDirectory", true}, {"isFile", false}, {"isSymlink", false}}));
  EXPECT_EQ(byName["n ö.md"]["isFile"], true);
  EXPECT_EQ(byName["link"]["isSymlink"], true);
}

// Writing through the link replaces the target: the link stays a link, f.bin gets the new content
// and keeps its 0640 mode.
TEST_F(FsFixture, AtomicReplaceKeepsModeAndFollowsALink) {
  write("fileWriteBytes", encoded("f.bin"), "old");
  chmod(p("f.bin").c_str(), 0640);
  fs::create_symlink(p("f.bin"), p("alias"));
  write("fileWriteBytes", encoded("alias"), "new content");
  EXPECT_TRUE(fs::is_symlink(p("alias")));
  EXPECT_EQ(slurp(p("f.bin")), "new content");
  struct stat st;
  stat(p("f.bin").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Only f.bin and alias remain, so no temporary file from the replace is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path), fs::directory_iterator()), 2);  // no temporary left
}

TEST_F(FsFixture, InterruptedWriteLeavesTheOldContent) {
  write("fileWriteText", encoded("note.md"), "old");
  // The hook throws at the moment before the new content would take the file's name.
  AtomicWriteHooks hooks{[] { throw CommandError("interrupted"); }};
  EXPECT_THROW(atomicReplace(p("note.md"), bytes("half of the new"), &hooks), CommandError);
  EXPECT_EQ(slurp(p("note.md")), "old");
  // One entry, the note with its old content: the half-written temporary was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path), fs::directory_iterator()), 1);
}

// SHA-256 of the texts below, as sha256sum gives them.
constexpr std::string_view kOldDigest = "7066880b3570a80a812d7b62f31965fe796f54072666e18fa30b5fd2c5721240";    // "vado: yes\nold body"
// kOldDigest is the digest of the content the conditional writes below read; kOtherDigest matches
// no content the file holds, so a write conditioned on it is refused.
constexpr std::string_view kOtherDigest = "f41f3fa625ff120ddca7ef456bf66371ecea23c129f4e4c32367101edb516cf8";  // "something else"

TEST_F(FsFixture, AConditionalWriteReplacesOnlyTheContentThatWasRead) {
  const std::string read = "vado: yes\nold body";
  struct Case {
    const char* what;
    std::function<void(const std::string&)> editDuringWrite;  // runs just before the new content takes the name
    bool replaced;
    std::string after;
  };
  // Only the untouched file is replaced; an edit in place, the editor's rename over the file and a
  // delete all change what the file holds before the replace, so each is refused with kFileChanged
  // plus the path.
  const Case cases[] = {
      {"untouched since the read", nullptr, true, "vado: done\nold body"},
      {"edited during the write", [](const std::string& f) { std::ofstream(f) << "vado: yes\nnew body"; }, false, "vado: yes\nnew body"},
      {"replaced by the editor's own rename", [](const std::string& f) {
         std::ofstream(f + ".tmp") << "vado: yes\nsaved";
         fs::rename(f + ".tmp", f);
       }, false, "vado: yes\nsaved"},
      {"deleted", [](const std::string& f) { fs::remove(f); }, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = p("note.md");
    { std::ofstream(file) << read; }
    // Each case's edit runs from inside atomicReplace, just before the new content would take the
    // file's name.
    AtomicWriteHooks hooks{[&] { if (c.editDuringWrite) c.editDuringWrite(file); }};
    std::string error;
    try {
      atomicReplace(file, bytes("vado: done\nold body"), &hooks, kOldDigest);
    } catch (const CommandError& e) {
      error = e.what();
    }
    EXPECT_EQ(error.empty(), c.replaced) << error;
    if (!c.replaced) {
      EXPECT_EQ(error, std::string(kFileChanged) + file);
    }
    EXPECT_EQ(fs::exists(file) ? slurp(file) : std::string(), c.after);
    size_t entries = std::distance(fs::directory_iterator(home.path), fs::directory_iterator());
    // One entry with the file and none after the delete case: a refused write leaves no temporary.
    EXPECT_EQ(entries, fs::exists(file) ? 1u : 0u);  // nothing of the refused write is left
    fs::remove(file);
  }
}

TEST_F(FsFixture, AConditionalWriteOverAFileLargerThanAReadIsRefusedAsChangedAndUpToItReplaces) {
  // Sparse files of zeros, each given the true digest of what it holds (sha256sum of
  // `head -c <size> /dev/zero`): only one that a read could have given may be replaced.
  struct Case {
    std::uint64_t size;
    std::string_view digest;
    bool replaced;
  } cases[] = {
      {kMaxReadBytes, "9acca8e8c22201155389f65abbf6bc9723edc7384ead80503839f49dcc56d767", true},
      {kMaxReadBytes + 1, "7c40fe5ce847740d0f0d0cdde3949d6585804cdec3ae61a15b923165699c8137", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string file = p("huge.md");
    { std::ofstream create(file); }
    // resize_file grows the empty file to the given size with zeros, as a sparse file.
    fs::resize_file(file, c.size);
    // No hooks: each digest is the file's true digest, so only the size decides; exactly
    // kMaxReadBytes is replaced, and one byte more is refused as changed and keeps its size.
    const std::string error = errorOf([&] { atomicReplace(file, bytes("small"), nullptr, c.digest); });
    if (c.replaced) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(slurp(file), "small");
    } else {
      EXPECT_EQ(error, std::string(kFileChanged) + file);
      EXPECT_EQ(fs::file_size(file), c.size);
    }
    fs::remove(file);
  }
}

TEST_F(FsFixture, TheUnchangedOptionTravelsInTheWriteOptionsAndMustBeADigest) {
  write("fileWriteText", encoded("note.md"), "vado: yes\nold body");
  auto conditional = [&](const std::string& options, std::string_view body) {
    Command c;
    c.name = "fileWriteBytes";
    c.raw = true;
    c.body = bytes(body);
    c.headers["path"] = encoded("note.md");
    c.headers["options"] = options;
    return errorOf([&] { svc->run(c, ctx); });
  };
  // An upper-case copy of kOldDigest, to check that the digest's hex is accepted in either case.
  std::string upper(kOldDigest);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // A digest that does not match refuses the write and leaves the old content.
  EXPECT_EQ(conditional(R"({"unchanged":")" + std::string(kOtherDigest) + R"("})", "lost"),
            std::string(kFileChanged) + p("note.md"));
  EXPECT_EQ(slurp(p("note.md")), "vado: yes\nold body");
  // A short hex string and a number both get the same text, which does not repeat the value given.
  EXPECT_EQ(conditional(R"({"unchanged":"abc"})", "lost"), "invalid args for command fileWriteBytes: unchanged must be a SHA-256 in hex");
  EXPECT_EQ(conditional(R"({"unchanged":7})", "lost"), "invalid args for command fileWriteBytes: unchanged must be a SHA-256 in hex");
  // The upper-case digest matches, so this conditional write replaces the note.
  EXPECT_EQ(conditional(R"({"unchanged":")" + upper + R"("})", "vado: done\nold body"), "");
  EXPECT_EQ(slurp(p("note.md")), "vado: done\nold body");
  EXPECT_EQ(conditional(R"({"recursive":true})", "plain"), "");  // other options leave the write as it was
  EXPECT_EQ(slurp(p("note.md")), "plain");
}

// The ".." path is reported as given, not resolved; a missing file gives the OS text for ENOENT.
TEST_F(FsFixture, RefusalsCarryThePagesTexts) {
  EXPECT_EQ(errorOf([&] { write("fileWriteText", "", "x"); }), "missing file path");
  EXPECT_EQ(errorOf([&] { write("fileWriteText", "%2Fetc%2Fx", "x"); }), "forbidden path: /etc/x");
  EXPECT_EQ(errorOf([&] { run("fileReadText", {{"path", "/etc/passwd"}}); }), "forbidden path: /etc/passwd");
  const std::string escape = home.path.string() + "/../etc/x";
  EXPECT_EQ(errorOf([&] { run("fileListDirectory", {{"path", escape}}); }), "forbidden path: " + escape);
  EXPECT_EQ(errorOf([&] { run("fileReadBytes", {{"path", p("missing")}}); }), "No such file or directory (os error 2)");
}

// Before the pick, a folder outside home is forbidden; after the directory dialog returns outside,
// a folder can be made inside it, yet writing a file there is still refused.
TEST_F(FsFixture, DialogPicksWidenTheScopeForTheRun) {
  TempDir outside;
  struct Picker : DialogHost {
    std::string folder;
    std::optional<std::vector<std::string>> open(const OpenDialogRequest&) override { return std::vector{folder}; }
    std::optional<std::string> save(const SaveDialogRequest&) override { return std::nullopt; }
    void message(const std::string&) override {}
    bool confirm(const std::string&) override { return false; }
    bool ask(const std::string&) override { return false; }
  } picker;
  picker.folder = outside.path.string();
  // The dialog service is given the fixture's scope, the one the file service checks, so a pick
  // changes what the file commands may reach.
  DialogService dialogs(scope);
  Platform platform{&picker, nullptr};
  dialogs.init(platform);
  const std::string sub = outside.path.string() + "/A", note = sub + "/n.md";
  EXPECT_EQ(errorOf([&] { run("fileMakeDirectory", {{"path", sub}, {"options", {{"recursive", true}}}}); }), "forbidden path: " + sub);
  Command open{"dialogOpen", {{"options", {{"directory", true}, {"multiple", false}, {"title", "Select"}}}}};
  EXPECT_EQ(std::get<json>(dialogs.run(open, ctx)), outside.path.string());
  run("fileMakeDirectory", {{"path", sub}, {"options", {{"recursive", true}}}});
  EXPECT_TRUE(fs::is_directory(sub));
  Command w;
  w.name = "fileWriteText";
  w.raw = true;
  w.headers["path"] = note;
  EXPECT_EQ(errorOf([&] { svc->run(w, ctx); }), "forbidden path: " + note);
}

namespace {
// Answers fileReadText with a hash of the running thread's id and fails keyStoreLoad, so the test
// can see where commands run and how their errors come back.
struct EchoService : Service {
  std::string_view name() const override { return "echo"; }
  std::span<const std::string_view> commands() const override {
    static constexpr std::string_view c[] = {"fileReadText", "keyStoreLoad"};
    return c;
  }
  Reply run(const Command& c, CallContext&) override {
    if (c.name == "keyStoreLoad") throw CommandError("store locked");
    return json{{"thread", std::hash<std::thread::id>{}(std::this_thread::get_id())}};
  }
};
}  // namespace

TEST(Bridge, RunsAdmittedCommandsOnWorkersAndRefusesTheRestBeforeRunning) {
  Authority authority(gen::kManifest.grant);
  std::vector<std::unique_ptr<Service>> services;
  services.push_back(std::make_unique<EchoService>());
  WorkerPool pool(2);
  // The last argument runs each function it is handed at once, on the calling thread.
  CommandBridge bridge(authority, services, pool, [](std::function<void()> f) { f(); });
  // dispatch reports through a callback; the promise turns each call into a blocking one that
  // returns the Outcome.
  auto call = [&](std::string name, Caller caller) {
    std::promise<Outcome> p;
    auto f = p.get_future();
    bridge.dispatch(Command{name}, caller, {}, [&](Outcome o) { p.set_value(std::move(o)); });
    return f.get();
  };
  auto ok = call("fileReadText", {"main", true});
  ASSERT_TRUE(ok.ok);
  // The thread hash differs from the test thread's, so the command ran on a pool worker.
  EXPECT_NE(std::get<json>(ok.reply)["thread"], std::hash<std::thread::id>{}(std::this_thread::get_id()));
  EXPECT_EQ(call("keyStoreLoad", {"main", true}).error, "store locked");
  // fileRemove is not granted and is refused as not allowed, as is fileReadText from a caller
  // named "other" or from "main" with the second field false.
  EXPECT_EQ(call("fileRemove", {"main", true}).error, "command fileRemove not allowed");
  EXPECT_EQ(call("fileReadText", {"other", true}).error, "command fileReadText not allowed");
  EXPECT_EQ(call("fileReadText", {"main", false}).error, "command fileReadText not allowed");
  EXPECT_EQ(call("httpOpen", {"main", true}).error, "command httpOpen not found");  // granted, no owner here
}

namespace {
// Keeps the key in memory; with fail set, load and store throw texts shaped like the libsecret
// backend's, while remove never fails.
struct MemorySecrets : SecretBackend {
  std::optional<std::string> value;
  bool fail = false;
  std::optional<std::string> load() override {
    if (fail) throw CommandError("could not read the stored key: locked");
    return value;
  }
  void store(const std::string& s) override {
    if (fail) throw CommandError("could not store the key: locked");
    value = s;
  }
  void remove() override { value.reset(); }
};
}  // namespace

TEST(KeyStore, SaveLoadReplaceDeleteAndFailuresWithoutTheKey) {
  auto backend = std::make_unique<MemorySecrets>();
  auto* secrets = backend.get();
  KeyStoreService ks(std::move(backend));
  CallContext ctx;
  auto load = [&] { return std::get<json>(ks.run(Command{"keyStoreLoad"}, ctx)); };
  auto save = [&](json key) { return ks.run(Command{"keyStoreSave", {{"key", key}}}, ctx); };
  // Nothing stored yet loads as null.
  EXPECT_TRUE(load().is_null());
  save("AIza-first");
  save("AIza-second");
  // The second save replaces the first.
  EXPECT_EQ(load(), "AIza-second");
  // Saving the empty key deletes it, so the next load is null again.
  save("");
  EXPECT_TRUE(load().is_null());
  secrets->fail = true;
  std::string err = errorOf([&] { save("AIza-secret-value"); });
  EXPECT_FALSE(err.empty());
  // The failure text holds no part of the key, not even its prefix.
  EXPECT_EQ(err.find("AIza"), std::string::npos);
  // A non-string key is refused without quoting the number it was given.
  EXPECT_EQ(errorOf([&] { save(42); }).find("42"), std::string::npos);
}

namespace {
// Logs every message, confirm and ask text; ask answers true and confirm false, so the two replies
// can be told apart.
struct AskingHost : DialogHost {
  std::vector<std::string> asked;
  std::optional<std::vector<std::string>> open(const OpenDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> save(const SaveDialogRequest&) override { return std::nullopt; }
  void message(const std::string& t) override { asked.push_back("message " + t); }
  bool confirm(const std::string& t) override {
    asked.push_back("confirm " + t);
    return false;
  }
  bool ask(const std::string& t) override {
    asked.push_back("ask " + t);
    return true;
  }
};
}  // namespace

TEST(Dialogs, MessagesMustBeTextAndTheYesNoQuestionAnswers) {
  AskingHost host;
  DialogService dialogs(std::make_shared<FileScope>(std::span<const std::string_view>{}, std::span<const std::string_view>{},
                                                    UserFolders{"/h", "", "", "", "", ""}));
  Platform platform{&host, nullptr};
  dialogs.init(platform);
  CallContext ctx;
  EXPECT_EQ(std::get<json>(dialogs.run(Command{"dialogAsk", {{"message", "Replace the file?"}}}, ctx)), true);
  EXPECT_EQ(std::get<json>(dialogs.run(Command{"dialogConfirm", {{"message", "Sync now?"}}}, ctx)), false);
  json deep = json::array();
  // A thousand nested arrays, refused as not a string like the number and the object, with the
  // same text.
  for (int i = 0; i < 1000; ++i) deep = json::array({deep});
  for (auto name : {"dialogMessage", "dialogConfirm", "dialogAsk"})
    for (const json& bad : {json(42), json::object(), deep})
      EXPECT_EQ(errorOf([&] { dialogs.run(Command{name, {{"message", bad}}}, ctx); }),
                std::string("invalid args for command ") + name + ": message must be a string");
  // Only the two valid calls reached the host; every refused message stopped before it.
  EXPECT_EQ(host.asked, (std::vector<std::string>{"ask Replace the file?", "confirm Sync now?"}));
  EXPECT_TRUE(dialogs.waits("dialogAsk") && dialogs.waits("dialogOpen") && !dialogs.waits("dialogMessage"));
}
