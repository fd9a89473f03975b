// The walk through descriptors: where a path leads, what exists of it, and the links it
// refuses to judge.
#include "authority/path_walk.h"

#include <gtest/gtest.h>
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "test_support.h"

using namespace kelvado;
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
