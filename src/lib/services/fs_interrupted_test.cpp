// Writes interrupted between naming their temporary file and renaming it over the target: the
// process killed there leaves the named file, and the next write into the folder removes it,
// while the temporary file of a write still running, in this process or another, stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "services/fs_service.h"
#include "services/fs_test_fixture.h"
#include "test_support.h"

using namespace kelvado;
namespace fs = std::filesystem;
using kelvado::test::errorOf;
using kelvado::test::slurp;

namespace {

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct Interrupted : kelvado::test::FileServiceUnderHome {
  void SetUp() override {
    FileServiceUnderHome::SetUp();
    fs::create_directory(p("v"));
    std::ofstream(p("v/note.md")) << "old";
  }
  void write(const std::string& rel, std::string_view body) {
    Command c{"fileWriteText"};
    c.raw = true;
    c.body = bytes(body);
    c.headers["path"] = kelvado::test::percentEncoded(p(rel), "/.-_");
    svc->run(c, ctx);
  }
  // Every name in the folder, hidden ones too, as the system lists them.
  std::vector<std::string> everything(const std::string& rel) const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(p(rel))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> temporaries(const std::string& rel) const {
    auto names = everything(rel);
    std::erase_if(names, [](const std::string& n) { return !isTemporaryName(n); });
    return names;
  }
};

// A child process that writes `body` over `file` and runs `atRename` when the new content has
// its temporary name, just before the rename.
pid_t writeInChild(const std::string& file, std::string body, std::function<void()> atRename) {
  pid_t child = ::fork();
  if (child == 0) {
    AtomicWriteHooks hooks{nullptr, atRename};
    try {
      atomicReplace(file, bytes(body), &hooks);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  return child;
}

}  // namespace

TEST_F(Interrupted, AWriteKilledAtItsRenameLeavesNoTemporaryFileOnceTheFolderIsWrittenAgain) {
  // Names a user's files may have, and a folder with a temporary file's name: never removed.
  const std::vector<std::string> kept = {".kelvado-notes", ".kelvado-a1B2c3.md", ".kelvado-abc.tmp", "kelvado-a1B2c3"};
  for (auto& n : kept) std::ofstream(p("v/" + n)) << "the user's";
  fs::create_directory(p("v/.kelvado-Q1w2E3"));
  struct Case {
    const char* what;
    std::function<void(Interrupted&)> leave;  // leaves what the interrupted write left in v
  };
  const Case cases[] = {
      {"the host killed at the rename",
       [](Interrupted& t) {
         pid_t child = writeInChild(t.p("v/note.md"), "new", [] { ::raise(SIGKILL); });
         int status = 0;
         ASSERT_EQ(::waitpid(child, &status, 0), child);
         ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
       }},
      // An earlier version named its temporary files so.
      {"an earlier version's leftover", [](Interrupted& t) { std::ofstream(t.p("v/.kelvado-x9Y8z7")) << "new"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.leave(*this);
    // The fixture reached the window: the whole new content lies under a temporary name.
    auto left = temporaries("v");
    ASSERT_EQ(left.size(), 2u);  // with the folder of that form
    std::erase(left, ".kelvado-Q1w2E3");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(slurp(p("v/" + left[0])), "new");
    EXPECT_EQ(slurp(p("v/note.md")), "old");

    write("v/other.md", "another note");
    EXPECT_EQ(temporaries("v"), std::vector<std::string>{".kelvado-Q1w2E3"});
    EXPECT_EQ(slurp(p("v/note.md")), "old");
    for (auto& n : kept) EXPECT_EQ(slurp(p("v/" + n)), "the user's") << n;
  }
}

TEST_F(Interrupted, AWriteLeavesTheTemporaryFileOfAWriteStillRunningAlone) {
  struct Case {
    const char* what;
    bool otherProcess;
  };
  for (const Case& c : {Case{"in another process", true}, Case{"on another thread of this process", false}}) {
    SCOPED_TRACE(c.what);
    std::ofstream(p("v/note.md")) << "old";
    int reached[2], go[2];
    ASSERT_EQ(::pipe(reached), 0);
    ASSERT_EQ(::pipe(go), 0);
    // Stops at its rename until told to go on.
    auto atRename = [&] {
      char b = 1;
      (void)!::write(reached[1], &b, 1);
      (void)!::read(go[0], &b, 1);
    };
    pid_t child = -1;
    std::future<std::string> thread;
    if (c.otherProcess) child = writeInChild(p("v/note.md"), "new", atRename);
    else thread = std::async(std::launch::async, [&] {
      AtomicWriteHooks hooks{nullptr, atRename};
      return errorOf([&] { atomicReplace(p("v/note.md"), bytes("new"), &hooks); });
    });
    char b = 0;
    ASSERT_EQ(::read(reached[0], &b, 1), 1);
    ASSERT_EQ(temporaries("v").size(), 1u);

    write("v/other.md", "another note");
    EXPECT_EQ(temporaries("v").size(), 1u);

    ASSERT_EQ(::write(go[1], &b, 1), 1);
    if (c.otherProcess) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      EXPECT_EQ(thread.get(), "");
    }
    EXPECT_EQ(slurp(p("v/note.md")), "new");
    EXPECT_EQ(temporaries("v"), std::vector<std::string>{});
    for (int fd : {reached[0], reached[1], go[0], go[1]}) ::close(fd);
  }
}

TEST_F(Interrupted, NoFileOrFolderThePageMakesTakesATemporaryFilesName) {
  for (std::string name : {".kelvado-a1B2c3", ".kelvado-a1B2c3d4e5F6g7H8.tmp"}) {
    SCOPED_TRACE(name);
    const std::string path = p("v/" + name);
    EXPECT_EQ(errorOf([&] { write("v/" + name, "mine"); }), temporaryNameRefused(path));
    EXPECT_EQ(errorOf([&] { run("fileMakeDirectory", {{"path", path + "/A"}, {"options", {{"recursive", true}}}}); }),
              temporaryNameRefused(path + "/A"));
    EXPECT_FALSE(fs::exists(path));
  }
  write("v/.kelvado-notes", "a near name is the user's to take");
  EXPECT_EQ(slurp(p("v/.kelvado-notes")), "a near name is the user's to take");
}
