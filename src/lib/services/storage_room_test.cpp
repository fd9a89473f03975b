// The room of the web view's storage volume: a real folder, a full and a read-only file system
// (mounted in a private mount namespace of a child process, where the system allows it).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "services/storage_room_service.h"
#include "test_support.h"

using namespace kelvado;
namespace fs = std::filesystem;
using nlohmann::json;
using kelvado::test::errorOf;
using kelvado::test::TempDir;

namespace {

// The probe's unnamed file must vanish once closed, so an empty folder after a run shows that
// nothing was left behind.
bool emptyFolder(const fs::path& p) { return fs::is_empty(p); }

// Runs `probe` in a child process inside a private mount namespace with a tmpfs of `size` bytes
// mounted on `at` (read-only when `readOnly`, after `fill` has written into it); gives what the
// probe gave, or nullopt with `why` when the system does not let this process mount.
std::optional<std::string> onOwnMount(const fs::path& at, std::uint64_t size, bool readOnly,
                                      const std::function<void(const fs::path&)>& fill,
                                      const std::function<std::string(const fs::path&)>& probe, std::string& why) {
  // The child's string comes back here. A leading '!' marks a step the system refused, and the
  // text "no pipe" is handled the same way; both become nullopt with `why`.
  std::string said = kelvado::test::inChild([&]() -> std::string {
    auto refused = [](const char* step) { return std::string("!") + step + ": " + std::strerror(errno); };
    if (::unshare(CLONE_NEWNS) != 0) return refused("unshare");
    // Making every mount private, recursively, keeps the tmpfs mounted below from propagating back
    // into the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return refused("private");
    const std::string opts = "size=" + std::to_string(size);
    // The size option is in bytes and caps the volume, e.g. "size=4194304" for 4 << 20.
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, opts.c_str()) != 0) return refused("mount");
    fill(at);
    // The remount comes after `fill`, so the filler is written while the volume can still be
    // written.
    if (readOnly && ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return refused("remount");
    return probe(at);
  });
  // The comma operator sets `why` and then returns nullopt. e.g. "!mount: Operation not permitted"
  // leaves "mount: Operation not permitted" in `why`.
  if (said.rfind('!', 0) == 0 || said == "no pipe") return why = said.substr(said[0] == '!' ? 1 : 0), std::nullopt;
  return said;
}

// Reduces a result to one string so the child's answer can cross to the parent as text: "fits", or
// else the system's reason.
std::string verdict(const StorageRoom& r) { return r.fits ? "fits" : r.reason; }

}  // namespace

TEST(StorageRoom, ASmallLibraryFitsAndTheProbeLeavesNothingBehind) {
  TempDir dir;
  // 1 << 20 is 1 MiB.
  StorageRoom room = storageRoom(dir.path.string(), 1 << 20);
  EXPECT_TRUE(room.fits) << room.reason;
  EXPECT_GT(room.free, 1u << 20);
  EXPECT_TRUE(emptyFolder(dir.path));
}

TEST(StorageRoom, MoreThanTheVolumeHoldsDoesNotFit) {
  TempDir dir;
  // Asking for zero bytes only reads the free figure. free + 1 GiB then exceeds it, so storageRoom
  // refuses before reserving, with ENOSPC (28).
  const std::uint64_t free = storageRoom(dir.path.string(), 0).free;
  StorageRoom room = storageRoom(dir.path.string(), free + (1ull << 30));
  EXPECT_FALSE(room.fits);
  EXPECT_EQ(room.reason, "No space left on device (os error 28)");
  EXPECT_TRUE(emptyFolder(dir.path));
}

TEST(StorageRoom, AFolderNotMadeYetIsAnsweredByItsParent) {
  TempDir dir;
  // Neither folder exists yet, so storageRoom climbs to dir.path. The check below shows the probe
  // created none of them.
  StorageRoom room = storageRoom((dir.path / "webview" / "localstorage").string(), 4096);
  EXPECT_TRUE(room.fits) << room.reason;
  EXPECT_FALSE(fs::exists(dir.path / "webview"));
}

TEST(StorageRoom, AFullOrReadOnlyVolumeSaysWhy) {
  TempDir dir;
  // A 4 MiB tmpfs for every case.
  const std::uint64_t size = 4 << 20;
  auto fillAllBut = [](std::uint64_t left) {
    return [left](const fs::path& at) {
      // Writes size minus `left` bytes, e.g. left = 2 << 20 writes 2 MiB of 'x' and leaves about 2
      // MiB free.
      std::ofstream(at / "filler", std::ios::binary) << std::string((4 << 20) - left, 'x');
    };
  };
  // `left` is what the filler leaves free and `asked` is what is probed. With 1 MiB left and 2 MiB
  // asked, bytes > free refuses with error 28. A read-only remount refuses the unnamed file with
  // error 30.
  struct Case {
    const char* what;
    std::uint64_t left, asked;
    bool readOnly;
    std::string expected;
  } cases[] = {
      {"room to spare", 2 << 20, 1 << 20, false, "fits"},
      {"less room than asked", 1 << 20, 2 << 20, false, "No space left on device (os error 28)"},
      {"no room at all", 0, 4096, false, "No space left on device (os error 28)"},
      {"read-only", 2 << 20, 4096, true, "Read-only file system (os error 30)"},
  };
  for (const auto& c : cases) {
    std::string why;
    auto said = onOwnMount(dir.path, size, c.readOnly, fillAllBut(c.left),
                           [&](const fs::path& at) { return verdict(storageRoom(at.string(), c.asked)); }, why);
    // GTEST_SKIP returns from the whole test, so a system that refuses mounts skips every
    // remaining case.
    if (!said) GTEST_SKIP() << "cannot mount a file system here: " << why;
    EXPECT_EQ(*said, c.expected) << c.what;
  }
  // Every tmpfs lived only in a child's private namespace, so this process still sees the bare
  // folder.
  EXPECT_TRUE(emptyFolder(dir.path));  // the mounts never reached this namespace
}

TEST(StorageRoomService, AnswersWithTheRoomAndRefusesBadFigures) {
  TempDir dir;
  StorageRoomService svc(dir.path.string());
  CallContext ctx;
  auto run = [&](json args) {
    Command c;
    c.name = "storageDiskRoom";
    c.args = std::move(args);
    return std::get<json>(svc.run(c, ctx));
  };
  // A 4096-byte probe fits, and a reply that fits carries no "reason" key.
  json fits = run({{"bytes", 4096}});
  EXPECT_EQ(fits["fits"], true);
  EXPECT_GT(fits["free"].get<std::uint64_t>(), 4096u);
  EXPECT_FALSE(fits.contains("reason"));
  // 1 << 32 is the largest figure the service accepts. It is checked as not fitting only when the
  // volume has less free than that; otherwise it may fit.
  json short_ = run({{"bytes", 1ull << 32}});
  if (fits["free"].get<std::uint64_t>() < (1ull << 32)) {
    EXPECT_EQ(short_["fits"], false);
    EXPECT_EQ(short_["reason"], "No space left on device (os error 28)");
  }
  const std::string bad = "invalid args for command storageDiskRoom: bytes must be a whole number from 0 to 4294967296";
  // Covers a missing key, a negative, a fraction, a string, and one over the 4294967296 limit. The
  // empty object gets the missing-key message instead.
  for (json args : {json::object(), json{{"bytes", -1}}, json{{"bytes", 1.5}}, json{{"bytes", "10"}}, json{{"bytes", (1ull << 32) + 1}}}) {
    std::string expected = args.contains("bytes") ? bad : "invalid args for command storageDiskRoom: missing key bytes";
    EXPECT_EQ(errorOf([&] { run(args); }), expected) << args.dump();
  }
  EXPECT_TRUE(emptyFolder(dir.path));
}

TEST(StorageRoomService, TheFolderIsTheWebViewsLocalStorage) {
  const char* was = std::getenv("XDG_DATA_HOME");
  const std::string saved = was ? was : "";
  ::setenv("XDG_DATA_HOME", "/home/u/.local/share", 1);
  const std::string folder = localStorageFolder("app.kelvado.desktop");
  if (was) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(folder, "/home/u/.local/share/app.kelvado.desktop/webview/localstorage");
}
