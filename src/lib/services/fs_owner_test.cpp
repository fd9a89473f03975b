// Writes over files the user may not write, and over files of another owner. The tests run as
// root, where every write-access check passes, so the writes that must be refused run in a
// forked child that has become another user; the owner is kept where root can keep it.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "services/fs_service.h"
#include "services/fs_test_fixture.h"
#include "test_support.h"

using namespace kelvado;
using kelvado::test::errorOf;
using kelvado::test::slurp;

namespace {
constexpr uid_t kUser = 65534;  // "nobody": the user the page's writes run as in these tests
constexpr gid_t kUserGroup = 65534;

// The text `f` gives, run in a child process as kUser.
std::string asUser(const std::function<std::string()>& f) {
  return kelvado::test::inChild([&] {
    const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(kUserGroup) == 0 && ::setuid(kUser) == 0;
    return dropped ? f() : std::string("could not become another user");
  });
}

struct WritesOfAnotherUser : kelvado::test::FileServiceUnderHome {
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    FileServiceUnderHome::SetUp();
    ASSERT_EQ(::chown(home.path.c_str(), kUser, kUserGroup), 0);  // the user's own folder
  }
  void file(const std::string& name, uid_t owner, gid_t group, mode_t mode) {
    std::ofstream(p(name)) << "old";
    ASSERT_EQ(::chown(p(name).c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(p(name).c_str(), mode), 0);
  }
  std::string write(const std::string& name) {
    return errorOf([&] {
      Command c;
      c.name = "fileWriteText";
      c.raw = true;
      c.body = {'n', 'e', 'w'};
      c.headers["path"] = kelvado::test::percentEncoded(p(name), "/.-_");
      svc->run(c, ctx);
    });
  }
};
}  // namespace

TEST_F(WritesOfAnotherUser, AFileTheUserCouldNotOpenForWritingIsRefusedAndKept) {
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    const char* error;
  } cases[] = {
      {"read-only.md", kUser, 0444, "Permission denied (os error 13)"},
      {"theirs.md", 0, 0644, "Permission denied (os error 13)"},  // the folder is the user's, the file is not
      {"shared.md", 0, 0666, ""},
      {"mine.md", kUser, 0644, ""},
  };
  for (auto& c : cases) file(c.name, c.owner, c.owner, c.mode);
  for (auto& c : cases) {
    EXPECT_EQ(asUser([&] { return write(c.name); }), c.error) << c.name;
    EXPECT_EQ(slurp(p(c.name)), *c.error ? "old" : "new") << c.name;
  }
}

TEST_F(WritesOfAnotherUser, AReplacedFileKeepsItsOwnerAndModeWhereTheSystemAllows) {
  file("theirs.md", kUser, kUserGroup, 0640);
  EXPECT_EQ(write("theirs.md"), "");  // as root, who may give the file back
  struct stat st;
  ASSERT_EQ(::stat(p("theirs.md").c_str(), &st), 0);
  EXPECT_EQ(slurp(p("theirs.md")), "new");
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_EQ(st.st_gid, kUserGroup);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}
