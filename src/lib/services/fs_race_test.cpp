// The file scope against a folder that another program swaps, while the service works in it,
// with a link to a folder outside the scope (as a sync client or another user of a shared
// folder can): nothing may be read, made or listed outside.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "services/fs_service.h"
#include "services/fs_test_fixture.h"
#include "test_support.h"

using namespace kelvado;
namespace fs = std::filesystem;
using nlohmann::json;
using kelvado::test::TempDir;
using namespace std::chrono_literals;

namespace {
struct SwappedFolder : kelvado::test::FileServiceUnderHome {
  TempDir outside;
  std::set<std::string> outsideBefore;

  void SetUp() override {
    FileServiceUnderHome::SetUp();
    fs::create_directories(p("vault/inside"));
    std::ofstream(p("vault/inside/note.md")) << "inside";
    std::ofstream(outside.path / "note.md") << "outside";
    std::ofstream(outside.path / "only-outside.md") << "outside";
    fs::create_directory_symlink(outside.path, p("vault/swap"));
    outsideBefore = entries(outside.path);
  }
  static std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir)) out.insert(e.path().lexically_relative(dir).string());
    return out;
  }
  // Swaps "vault/inside" and the link "vault/swap" over and over until `done`.
  std::thread swapper(std::atomic<bool>& done) {
    return std::thread([this, &done] {
      const std::string a = p("vault/inside"), b = p("vault/swap");
      while (!done) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    });
  }
  void write(const std::string& path, std::string_view body) {
    Command c;
    c.name = "fileWriteText";
    c.raw = true;
    c.body.assign(body.begin(), body.end());
    c.headers["path"] = kelvado::test::percentEncoded(path, "/.-_");
    svc->run(c, ctx);
  }
};

// Runs `op` from a few threads for a bounded time while the folder is swapped; refusals and
// missing entries are expected and ignored.
template <typename Op>
void underSwaps(SwappedFolder& t, Op op) {
  std::atomic<bool> done{false};
  std::thread swapping = t.swapper(done);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      const auto until = std::chrono::steady_clock::now() + 1500ms;
      for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        try {
          op(w, i);
        } catch (const CommandError&) {
        }
      }
    });
  for (auto& w : workers) w.join();
  done = true;
  swapping.join();
}
}  // namespace

TEST_F(SwappedFolder, ReadsNeverReturnOutsideContent) {
  std::atomic<int> outsideReads{0}, insideReads{0};
  underSwaps(*this, [&](int, int) {
    const Reply r = run("fileReadText", {{"path", p("vault/inside/note.md")}});
    const Bytes& b = std::get<Bytes>(r);
    const std::string text(b.begin(), b.end());
    if (text == "outside") ++outsideReads;
    if (text == "inside") ++insideReads;
  });
  EXPECT_EQ(outsideReads, 0);
  EXPECT_GT(insideReads, 0);  // the race left the reads room to succeed
}

TEST_F(SwappedFolder, WritesAndNewFoldersNeverAppearOutside) {
  std::atomic<int> written{0};
  underSwaps(*this, [&](int w, int i) {
    const std::string n = std::to_string(w) + "-" + std::to_string(i);
    switch (i % 3) {
      case 0: write(p("vault/inside/new-" + n + ".md"), "x"); break;
      case 1: run("fileMakeDirectory", {{"path", p("vault/inside/made-" + n)}, {"options", {{"recursive", false}}}}); break;
      default: run("fileMakeDirectory", {{"path", p("vault/inside/deep-" + n + "/below")}, {"options", {{"recursive", true}}}});
    }
    ++written;
  });
  EXPECT_EQ(entries(outside.path), outsideBefore);
  EXPECT_GT(written, 0);
}

TEST_F(SwappedFolder, ListingsNeverShowTheOutsideFolder) {
  std::atomic<int> outsideListings{0}, insideListings{0};
  underSwaps(*this, [&](int, int) {
    const Reply r = run("fileListDirectory", {{"path", p("vault/inside")}});
    for (auto& e : std::get<json>(r)) {
      if (e["name"] == "only-outside.md") ++outsideListings;
      if (e["name"] == "note.md") ++insideListings;
    }
  });
  EXPECT_EQ(outsideListings, 0);
  EXPECT_GT(insideListings, 0);
}

namespace {
// A link whose target climbs out of two folders, "vault/a/b/up" -> "../../note.md", while "vault/a"
// is swapped with a folder of the same shape outside the scope. Climbing by ".." from a folder
// that has since moved out would reach the outside note under the inside name.
struct ClimbingLink : kelvado::test::FileServiceUnderHome {
  TempDir outside;
  void SetUp() override {
    FileServiceUnderHome::SetUp();
    for (const fs::path& base : {fs::path(p("vault")), outside.path}) {
      fs::create_directories(base / "a/b");
      fs::create_symlink("../../note.md", base / "a/b/up");
    }
    std::ofstream(p("vault/note.md")) << "inside";
    std::ofstream(outside.path / "note.md") << "outside";
  }
};
}  // namespace

TEST_F(ClimbingLink, ALinkThatClimbsNeverLeadsOutOfAFolderMovedDuringTheWalk) {
  std::atomic<bool> done{false};
  std::thread swapping([&] {
    const std::string a = p("vault/a"), b = (outside.path / "a").string();
    while (!done) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  std::atomic<int> outsideReads{0}, insideReads{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      const auto until = std::chrono::steady_clock::now() + 1500ms;
      while (std::chrono::steady_clock::now() < until) {
        try {
          const Bytes b = std::get<Bytes>(run("fileReadText", {{"path", p("vault/a/b/up")}}));
          const std::string text(b.begin(), b.end());
          if (text == "outside") ++outsideReads;
          if (text == "inside") ++insideReads;
        } catch (const CommandError&) {
        }
      }
    });
  for (auto& w : workers) w.join();
  done = true;
  swapping.join();
  EXPECT_EQ(outsideReads, 0);
  EXPECT_GT(insideReads, 0);  // the race left the reads room to succeed
}
