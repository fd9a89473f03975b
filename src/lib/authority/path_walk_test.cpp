// The walk through descriptors: where a path leads, what exists of it, and the links it
// refuses to judge.
#include "authority/path_walk.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

#include "test_support.h"

using namespace kelvado;
using kelvado::test::DescriptorLimit;
namespace fs = std::filesystem;

TEST(PathWalk, FollowsLinksAsTheSystemWouldAndRefusesThoseThatLeadNowhere) {
  kelvado::test::TempDir tmp;
  const std::string r = fs::canonical(tmp.path).string();
  fs::create_directory(r + "/dir");
  std::ofstream(r + "/dir/file") << "f";
  fs::create_directory_symlink("dir", r + "/rel");
  fs::create_directory_symlink(r + "/dir", r + "/abs");
  fs::create_directory_symlink("rel", r + "/chain");
  fs::create_directory_symlink("dir/./../dir", r + "/up");
  fs::create_symlink("dir/file", r + "/file-link");
  fs::create_symlink("gone", r + "/dangling");
  fs::create_symlink("dir/gone/x", r + "/dangling-below");
  fs::create_symlink("loop", r + "/loop");
  struct Case {
    std::string path;
    std::optional<std::string> real;  // nullopt: refused
    std::vector<std::string> missing;
    int error;
  } cases[] = {
      {"/dir/file", "/dir/file", {}, 0},
      {"/rel/file", "/dir/file", {}, 0},
      {"/abs/file", "/dir/file", {}, 0},
      {"/chain/file", "/dir/file", {}, 0},
      {"/up/file", "/dir/file", {}, 0},
      {"/file-link", "/dir/file", {}, 0},
      {"/rel", "/dir", {}, 0},
      {"/rel/new", "/dir/new", {"new"}, ENOENT},
      {"/new/deeper", "/new/deeper", {"new", "deeper"}, ENOENT},
      {"/dir/file/x", "/dir/file/x", {"x"}, ENOTDIR},
      {"/dangling", std::nullopt, {}, 0},
      {"/dangling/x", std::nullopt, {}, 0},
      {"/dangling-below", std::nullopt, {}, 0},
      {"/loop", std::nullopt, {}, 0},
  };
  for (auto& c : cases) {
    auto w = walkPath(r + c.path);
    ASSERT_EQ(w.has_value(), c.real.has_value()) << c.path;
    if (!w) continue;
    EXPECT_EQ(w->real, r + *c.real) << c.path;
    EXPECT_EQ(w->missing, c.missing) << c.path;
    EXPECT_EQ(w->exists(), c.missing.empty()) << c.path;
    if (!c.missing.empty()) {
      EXPECT_EQ(w->missingError, c.error) << c.path;
      continue;
    }
    // The folder descriptor holds the entry under its real name: a write renames into it.
    struct stat st;
    ASSERT_EQ(::fstatat(w->folder.get(), w->name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0) << c.path;
    EXPECT_EQ(st.st_ino, w->st.st_ino) << c.path;
    EXPECT_EQ(w->name, fs::path(*c.real).filename().string()) << c.path;
  }
  auto top = walkPath("/");
  ASSERT_TRUE(top);
  EXPECT_EQ(top->real, "/");
  EXPECT_TRUE(top->exists() && S_ISDIR(top->st.st_mode));
}

namespace {

// The lowest descriptor number free now: a limit there leaves none to open.
int lowestFree() {
  const int fd = ::dup(0);
  ::close(fd);
  return fd;
}

// A chain of `depth` folders named "a" below `top`, made and removed through descriptors: its
// whole path is longer than the system takes in one piece.
struct DeepTree {
  std::string top;
  int depth;
  DeepTree(std::string t, int d) : top(std::move(t)), depth(d) {
    fs::create_directory(top);
    UniqueFd at(::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < depth && at; ++i) {
      ::mkdirat(at.get(), "a", 0755);
      at = UniqueFd(::openat(at.get(), "a", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    bottom = std::move(at);
  }
  // Empties the chain from the top down, one level at a time, so no path is ever long.
  ~DeepTree() {
    bottom.reset();
    UniqueFd t(::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (;;) {
      UniqueFd a(::openat(t.get(), "a", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!a) break;
      std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(::dup(a.get())), ::closedir);
      bool below = false;
      while (dirent* e = ::readdir(dir.get())) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (n == "a") below = true;
        else ::unlinkat(a.get(), n.c_str(), 0);  // the test puts only files and links there
      }
      if (below) ::renameat(a.get(), "a", t.get(), "a.next");
      ::unlinkat(t.get(), "a", AT_REMOVEDIR);
      if (!below) break;
      ::renameat(t.get(), "a.next", t.get(), "a");
    }
  }
  static std::string as(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "/a";
    return out;
  }
  UniqueFd bottom;  // the deepest folder, until the tree is removed
};
}  // namespace

TEST(PathWalk, ADeepTreeReachedThroughALinkIsWalkedWithAFewDescriptors) {
  kelvado::test::TempDir tmp;
  const std::string r = fs::canonical(tmp.path).string();
  constexpr int kDepth = 3000;
  DeepTree tree(r + "/t", kDepth);
  ASSERT_TRUE(tree.bottom);
  // The link leads half way down; the path goes on from there to the bottom, where a second
  // link climbs most of the way back.
  std::string half = "t";
  for (int i = 0; i < kDepth / 2; ++i) half += "/a";
  fs::create_directory_symlink(half, r + "/l");
  std::string climb;
  for (int i = 0; i < 1300; ++i) climb += "../";
  ASSERT_EQ(::symlinkat(climb.c_str(), tree.bottom.get(), "climb"), 0);
  ASSERT_EQ(::mkdirat(tree.bottom.get(), "leaf", 0755), 0);
  struct Case {
    std::string path, real;
  } cases[] = {
      {"/l" + DeepTree::as(kDepth / 2), "/t" + DeepTree::as(kDepth)},
      {"/l" + DeepTree::as(kDepth / 2) + "/leaf", "/t" + DeepTree::as(kDepth) + "/leaf"},
      {"/l" + DeepTree::as(kDepth / 2) + "/climb", "/t" + DeepTree::as(kDepth - 1300)},
      {"/l" + DeepTree::as(kDepth / 2) + "/climb/a/new", "/t" + DeepTree::as(kDepth - 1300 + 1) + "/new"},
  };
  // Far fewer descriptors than levels, as a desktop session's limit of 1,024 would be.
  DescriptorLimit limit(lowestFree() + 16);
  for (auto& c : cases) {
    ASSERT_LT((r + c.path).size(), static_cast<size_t>(PATH_MAX)) << c.path;
    auto w = walkPath(r + c.path);
    ASSERT_TRUE(w) << c.path;
    EXPECT_EQ(w->real, r + c.real) << c.path;
    if (!w->exists()) {
      EXPECT_EQ(w->missing, std::vector<std::string>{"new"});
      continue;
    }
    EXPECT_TRUE(S_ISDIR(w->st.st_mode)) << c.path;
    struct stat st;
    ASSERT_EQ(::fstatat(w->folder.get(), w->name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0) << c.path;
    EXPECT_EQ(st.st_ino, w->st.st_ino) << c.path;
  }
}

TEST(PathWalk, ADescriptorShortageIsTheSystemsErrorNotAPathThatLeadsNowhere) {
  kelvado::test::TempDir tmp;
  const std::string r = fs::canonical(tmp.path).string();
  fs::create_directory(r + "/dir");
  fs::create_directory_symlink("dir", r + "/link");
  for (auto path : {r + "/dir", r + "/link", r + "/link/new", r + "/dir/new"}) {
    DescriptorLimit limit(lowestFree());
    try {
      walkPath(path);
      ADD_FAILURE() << path << " walked without a descriptor to spare";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), EMFILE) << path;
    }
  }
}
