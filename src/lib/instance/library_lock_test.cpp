// One library, one process: the lock in the data folder and the hand-over of a later start.
#include "instance/library_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <mutex>

#include "test_support.h"

using namespace kelvado;
using namespace std::chrono_literals;
using kelvado::test::TempDir;

namespace {

LaterStart later(std::string token = "") { return {{"--a-switch"}, std::move(token)}; }

// A holder that answers every later start with `answer` and keeps what it was handed.
struct Holder {
  std::unique_ptr<LibraryLock> lock;
  std::mutex mutex;
  std::vector<LaterStart> handed;
  Holder(const std::string& folder, std::optional<Presented> answer) {
    auto start = openLibrary(folder, later(), 1s);
    EXPECT_EQ(start.outcome, LibraryStart::Opened) << start.error;
    EXPECT_EQ(start.error, "");
    lock = std::move(start.lock);
    lock->answer([this, answer](const LaterStart& s) {
      std::lock_guard l(mutex);
      handed.push_back(s);
      return answer;
    });
  }
};

}  // namespace

TEST(LibraryLock, ALaterStartIsHandedToTheHolderWhoseWindowIsShownOrOnItsWay) {
  for (Presented answer : {Presented::Shown, Presented::NoWindowYet}) {
    TempDir home;
    const std::string folder = (home.path / "data/app").string();  // made when missing
    Holder holder(folder, answer);
    auto second = openLibrary(folder, later("launch-token_TIME42"), 5s);
    EXPECT_EQ(second.outcome, LibraryStart::HandedOver);
    EXPECT_EQ(second.lock, nullptr);
    std::lock_guard l(holder.mutex);
    ASSERT_EQ(holder.handed.size(), 1u);
    EXPECT_EQ(holder.handed[0].args, std::vector<std::string>{"--a-switch"});
    EXPECT_EQ(holder.handed[0].activationToken, "launch-token_TIME42");
  }
}

TEST(LibraryLock, AHolderThatGivesNoAnswerIsToldWithinThePatience) {
  struct Case {
    const char* what;
    bool answers;  // listens on a thread that runs `present`, which gives no answer
  };
  for (const Case& c : {Case{"never accepts (a stopped process)", false}, Case{"accepts and gives no answer", true}}) {
    SCOPED_TRACE(c.what);
    TempDir home;
    const std::string folder = home.path.string();
    auto first = openLibrary(folder, later(), 1s);
    ASSERT_EQ(first.outcome, LibraryStart::Opened);
    if (c.answers) first.lock->answer([](const LaterStart&) { return std::nullopt; });
    const auto t0 = std::chrono::steady_clock::now();
    auto second = openLibrary(folder, later(), 600ms);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(second.outcome, LibraryStart::Unreachable);
    EXPECT_GE(took, 600ms);
    EXPECT_LT(took, 5s);
  }
}

TEST(LibraryLock, ALibraryIsOpenedOnceItsHolderEndsHoweverItEnds) {
  TempDir home;
  const std::string folder = home.path.string();
  // A holder killed outright: the system lets its lock go, its socket file stays.
  pid_t child = ::fork();
  if (child == 0) {
    auto held = openLibrary(folder, later(), 1s);
    if (held.outcome != LibraryStart::Opened) ::_exit(2);
    ::raise(SIGSTOP);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(std::filesystem::exists(home.path / std::string(kSocketFile)));
  EXPECT_EQ(openLibrary(folder, later(), 300ms).outcome, LibraryStart::Unreachable);  // held by the stopped child
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  auto after = openLibrary(folder, later(), 1s);
  ASSERT_EQ(after.outcome, LibraryStart::Opened) << after.error;
  EXPECT_EQ(after.error, "");  // the old socket file gave way to this holder's

  // A holder whose window is gone answers that it is closing, and lets go as it ends: the later
  // start waits for it and then opens the library itself.
  after.lock->answer([](const LaterStart&) { return Presented::Closing; });
  auto ending = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(300ms);
    after.lock.reset();
  });
  auto next = openLibrary(folder, later(), 5s);
  ending.get();
  EXPECT_EQ(next.outcome, LibraryStart::Opened) << next.error;
  // Handing over to the new holder works as with the first.
  next.lock->answer([](const LaterStart&) { return Presented::Shown; });
  EXPECT_EQ(openLibrary(folder, later(), 5s).outcome, LibraryStart::HandedOver);
}

TEST(LibraryLock, LibrariesInOtherDataFoldersAreIndependent) {
  TempDir a, b;
  auto first = openLibrary(a.path.string(), later(), 1s);
  auto second = openLibrary(b.path.string(), later(), 1s);
  EXPECT_EQ(first.outcome, LibraryStart::Opened);
  EXPECT_EQ(second.outcome, LibraryStart::Opened);
}

TEST(LibraryLock, ADataFolderThatCannotBeMadeFailsTheStart) {
  TempDir home;
  std::ofstream(home.path / "file") << "in the way";
  auto start = openLibrary((home.path / "file/app").string(), later(), 1s);
  EXPECT_EQ(start.outcome, LibraryStart::Failed);
  EXPECT_EQ(start.error, "cannot make the data folder " + (home.path / "file/app").string() + ": Not a directory");
}
