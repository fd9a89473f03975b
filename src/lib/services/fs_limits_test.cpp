// The file service at its edges: links out of the scope, modes under concurrent writes, long
// names and paths, a full disk, a shortage of descriptors, folders that refuse renames, files
// that are not regular or too large, bodies that are not raw.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "services/dialog_service.h"
#include "services/fs_service.h"
#include "services/fs_test_fixture.h"
#include "test_support.h"

using namespace kelvado;
namespace fs = std::filesystem;
using nlohmann::json;
using kelvado::test::DescriptorLimit;
using kelvado::test::errorOf;
using kelvado::test::slurp;
using kelvado::test::TempDir;
using namespace std::chrono_literals;

namespace {
// Percent-encodes a path for the "path" header, leaving "/", ".", "-" and "_" as they are; the
// service's write branch reads the path from that header and passes it through uriDecode.
std::string encode(const std::string& s) { return kelvado::test::percentEncoded(s, "/.-_"); }

// Adds two helpers: one for writes, which must arrive as raw bodies, and one for listings.
struct Edge : kelvado::test::FileServiceUnderHome {
  // A write goes through svc->run directly instead of the fixture's run, because its path travels
  // in a header and its content in the raw body rather than in JSON args.
  Reply write(const std::string& path, std::string_view body) {
    Command c{"fileWriteText"};
    c.raw = true;
    c.body.assign(body.begin(), body.end());
    c.headers["path"] = encode(path);
    return svc->run(c, ctx);
  }
  // Names come back sorted so that tests can compare whole vectors. The listing skips ".", ".."
  // and temporary names, so this shows what a user sees, not everything on disk.
  std::vector<std::string> listed(const std::string& dir) {
    std::vector<std::string> names;
    const Reply reply = run("fileListDirectory", {{"path", dir}});
    for (auto& e : std::get<json>(reply)) names.push_back(e["name"]);
    std::sort(names.begin(), names.end());
    return names;
  }
};
}  // namespace

// Each refusal must carry the exact "forbidden path: " text, which admitted throws when the
// scope's walk returns nothing for the path.
TEST_F(Edge, LinksThatLeadOutOfTheScopeAreRefusedForEveryOperation) {
  TempDir outside;
  std::ofstream(outside.path / "secret") << "outside";
  fs::create_directory_symlink(outside.path, p("out"));
  fs::create_symlink(outside.path / "secret", p("secret-link"));
  fs::create_symlink(outside.path / "gone", p("dangling"));
  fs::create_symlink(p("inside-missing"), p("dangling-inside"));
  std::ofstream(p("mine")) << "mine";
  fs::create_symlink(p("mine"), p("mine-link"));
  const std::string cases[][2] = {
      {"fileReadText", p("out/secret")},
      {"fileReadBytes", p("secret-link")},
      {"fileListDirectory", p("out")},
      {"fileMakeDirectory", p("out/new/deeper")},
      {"fileMakeDirectory", p("dangling")},
      {"fileReadText", p("dangling-inside")},
  };
  // Every command gets options with recursive set; in the shown run only fileMakeDirectory reads
  // them, so the others ignore the extra argument.
  for (auto& [command, path] : cases)
    EXPECT_EQ(errorOf([&] { run(command, {{"path", path}, {"options", {{"recursive", true}}}}); }), "forbidden path: " + path)
        << command << " " << path;
  for (auto path : {p("out/secret"), p("out/new.md"), p("dangling"), p("secret-link")})
    EXPECT_EQ(errorOf([&] { write(path, "x"); }), "forbidden path: " + path) << path;
  // After the refusals, nothing may have been made or changed in the outside folder, including the
  // targets of the dangling links.
  EXPECT_FALSE(fs::exists(outside.path / "new"));
  EXPECT_FALSE(fs::exists(outside.path / "new.md"));
  EXPECT_FALSE(fs::exists(outside.path / "gone"));
  EXPECT_EQ(slurp(outside.path / "secret"), "outside");
  // A link that stays inside works, and a write through it keeps the link.
  write(p("mine-link"), "changed");
  EXPECT_TRUE(fs::is_symlink(p("mine-link")));
  EXPECT_EQ(slurp(p("mine")), "changed");
}

TEST_F(Edge, APickedFoldersEntriesAreCheckedWhereTheyLead) {
  TempDir picked, elsewhere;
  std::ofstream(elsewhere.path / "x") << "x";
  fs::create_directory_symlink(elsewhere.path, picked.path / "link");
  std::ofstream(picked.path / "note.md") << "note";
  scope->admitFolder(picked.path.string(), false);
  EXPECT_EQ(std::get<Bytes>(run("fileReadText", {{"path", (picked.path / "note.md").string()}})).size(), 4u);
  const std::string through = (picked.path / "link").string();
  EXPECT_EQ(errorOf([&] { run("fileListDirectory", {{"path", through}}); }), "forbidden path: " + through);
}

TEST_F(Edge, APickedFolderReachedThroughALinkStaysAdmitted) {
  TempDir real, links;
  std::ofstream(real.path / "a.md") << "a";
  fs::create_directory_symlink(real.path, links.path / "vault");
  scope->admitFolder((links.path / "vault").string(), false);
  EXPECT_EQ(listed((links.path / "vault").string()), std::vector<std::string>{"a.md"});
}

// The process umask as the kernel holds it, read without setting it.
mode_t umaskNow() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 0777;
}

TEST_F(Edge, ConcurrentNewFilesGetTheProcessUmaskAndLeaveItAlone) {
  const mode_t mask = umaskNow();
  ASSERT_NE(mask, 0777u) << "no Umask line in /proc/self/status";
  std::atomic<bool> writing{true};
  std::atomic<int> changed{0};
  // Polls the mask in a tight loop for as long as the writers run, so even a brief set-and-restore
  // by the service would be counted.
  auto watcher = std::async(std::launch::async, [&] {
    while (writing)
      if (umaskNow() != mask) ++changed;
  });
  std::vector<std::future<void>> writers;
  // 16 threads each write 250 new files, giving 4000 writes for the watcher to overlap.
  for (int t = 0; t < 16; ++t)
    writers.push_back(std::async(std::launch::async, [&, t] {
      for (int i = 0; i < 250; ++i) write(p("f" + std::to_string(t) + "-" + std::to_string(i)), "x");
    }));
  for (auto& w : writers) w.get();
  writing = false;
  watcher.get();
  EXPECT_EQ(changed, 0);  // nobody set the umask, not even for a moment
  EXPECT_EQ(umaskNow(), mask);
  int wrong = 0;
  for (auto& e : fs::directory_iterator(home.path)) {
    struct stat st;
    ::stat(e.path().c_str(), &st);
    // Every new file should have mode 0666 & ~mask, the value atomicReplace uses for a missing
    // target; with mask 022 that is 0644.
    if ((st.st_mode & 0777) != (0666 & ~mask)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(Edge, NamesUpToTheLimitCanBeWrittenAndReplaced) {
  // The temporary name is always 29 bytes (prefix 9, suffix 16, ".tmp" 4), whatever the target's
  // length, so a replace also works at 255 bytes.
  for (size_t len : {240u, 241u, 255u}) {
    const std::string name(len, 'n');
    write(p(name), "first");
    write(p(name), "second");
    EXPECT_EQ(slurp(p(name)), "second") << len;
  }
}

TEST_F(Edge, AFullDiskFailsTheWriteAndKeepsTheOldContent) {
  fs::create_directory(p("v"));
  write(p("v/note.md"), "old");
  // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which would kill the process; with the signal ignored,
  // the write fails with EFBIG instead.
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  std::string err = errorOf([&] { write(p("v/note.md"), std::string(4096, 'x')); });
  // The limit and the handler are restored before the checks, because listed and slurp must run
  // without the 1024-byte cap.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(err, systemError(EFBIG));
  EXPECT_EQ(slurp(p("v/note.md")), "old");
  EXPECT_EQ(listed(p("v")), std::vector<std::string>{"note.md"});
  // listed hides temporary names, so this raw count of 1 is what proves the failed write's file is
  // gone from disk.
  EXPECT_EQ(std::distance(fs::directory_iterator(p("v")), fs::directory_iterator()), 1);
}

TEST_F(Edge, AnInterruptedWriteLeavesNothingAListingShows) {
  fs::create_directory(p("v"));
  write(p("v/note.md"), "old");
  // The hook throws at beforeLink, after the content is synced but before any name is linked. An
  // unnamed file then never appears, and a named fallback is removed by Cleanup.
  AtomicWriteHooks hooks{[] { throw CommandError("interrupted"); }};
  EXPECT_THROW(atomicReplace(p("v/note.md"), Bytes{'n', 'e', 'w'}, &hooks), CommandError);
  EXPECT_EQ(std::distance(fs::directory_iterator(p("v")), fs::directory_iterator()), 1);
  // What a crash with a named temporary file would leave: not listed either.
  std::ofstream(p("v/.kelvado-a1B2c3")) << "half";
  EXPECT_EQ(listed(p("v")), std::vector<std::string>{"note.md"});
  EXPECT_EQ(slurp(p("v/note.md")), "old");
  // Neither name fits a temporary form: "notes" is 5 characters, and "a1B2c3.md" is 9 characters
  // without the ".tmp" end. Users' files like these stay listed.
  EXPECT_FALSE(isTemporaryName(".kelvado-notes"));
  EXPECT_FALSE(isTemporaryName(".kelvado-a1B2c3.md"));
}

TEST_F(Edge, ReadsAcceptOnlyRegularFilesUpToTheLimit) {
  ASSERT_EQ(::mkfifo(p("fifo").c_str(), 0600), 0);
  // readAll refuses anything but a regular file from the walk's stat before opening it. A FIFO
  // open would otherwise wait for a writer, which the 3-second wait would catch.
  auto reading = std::async(std::launch::async, [&] { return errorOf([&] { run("fileReadBytes", {{"path", p("fifo")}}); }); });
  ASSERT_EQ(reading.wait_for(3s), std::future_status::ready) << "a FIFO read blocked";
  EXPECT_EQ(reading.get(), "not a regular file: " + p("fifo"));
  {
    std::ofstream big(p("big.bin"));
  }
  // One byte over kMaxReadBytes; readAll compares the fstat size against it before reading
  // anything.
  fs::resize_file(p("big.bin"), kMaxReadBytes + 1);  // sparse: no disk used
  EXPECT_EQ(errorOf([&] { run("fileReadBytes", {{"path", p("big.bin")}}); }), "file too large to read (over 512 MiB): " + p("big.bin"));
  EXPECT_EQ(errorOf([&] { run("fileReadText", {{"path", p("big.bin")}}); }), "file too large to read (over 512 MiB): " + p("big.bin"));
  // A device reached through the scope (here the scope admits /dev for the test).
  const std::string_view devAllow[] = {"/dev/**"};
  FileSystemService dev(std::make_shared<FileScope>(devAllow, std::span<const std::string_view>{}, UserFolders{"/h", "", "", "", "", ""}));
  EXPECT_EQ(errorOf([&] { dev.run(Command{"fileReadBytes", {{"path", "/dev/zero"}}}, ctx); }), "not a regular file: /dev/zero");
}

// run refuses a write without a raw body before it walks the path, so the "contents" argument is
// never taken as content.
TEST_F(Edge, ATextWriteWithoutARawBodyIsRefusedAndTheFileKept) {
  write(p("note.md"), "keep me");
  for (auto name : {"fileWriteText", "fileWriteBytes"}) {
    Command c{name, {{"contents", "x"}}};
    c.headers["path"] = encode(p("note.md"));
    EXPECT_EQ(errorOf([&] { svc->run(c, ctx); }), std::string("invalid args for command ") + name + ": the content must come as a raw body");
  }
  EXPECT_EQ(slurp(p("note.md")), "keep me");
}

TEST_F(Edge, PathsAndNamesTooLongForTheSystemAreRefusedBeforeAnythingIsMade) {
  const std::string tooLong = systemError(ENAMETOOLONG);
  ASSERT_EQ(tooLong, "File name too long (os error 36)");
  const std::string missing = systemError(ENOENT);
  fs::create_directory(p("box"));
  auto in = [&](const std::string& rel) { return p("box/" + rel); };
  // A path of exactly `size` bytes in the box: names of 200 bytes, the last one cut to fit.
  auto sized = [&](size_t size) {
    std::string path = p("box");
    while (path.size() < size) path += "/" + std::string(std::min<size_t>(200, size - path.size() - 1), 'n');
    return path;
  };
  // nameTooLong refuses sizes of PATH_MAX and above, so PATH_MAX - 1 bytes is still walked and
  // fails only as missing.
  const std::string longest = sized(PATH_MAX - 1);
  struct Case {
    std::string command, path, error;
  } cases[] = {
      {"fileListDirectory", longest, missing},
      {"fileListDirectory", sized(PATH_MAX), tooLong},
      {"fileListDirectory", sized(16u << 20), tooLong},
      {"fileReadText", in("missing/" + std::string(NAME_MAX, 'n')), missing},
      {"fileReadText", in("missing/" + std::string(NAME_MAX + 1, 'n')), tooLong},
      {"fileReadBytes", "/etc/" + std::string(NAME_MAX + 1, 'n'), tooLong},  // outside the scope too
      {"fileMakeDirectory", in("made/" + std::string(NAME_MAX + 1, 'n')), tooLong},
      {"fileMakeDirectory", sized(PATH_MAX + 10), tooLong},
      {"fileWriteText", in("written/" + std::string(NAME_MAX + 1, 'n')), tooLong},
      {"fileWriteText", sized(PATH_MAX), tooLong},
  };
  for (auto& c : cases) {
    const std::string err = errorOf([&] {
      // Write cases go through the header-based helper; the rest go through run with JSON args.
      if (c.command == "fileWriteText") write(c.path, "x");
      else run(c.command, {{"path", c.path}, {"options", {{"recursive", true}}}});
    });
    EXPECT_EQ(err, c.error) << c.command << " of " << c.path.size() << " bytes";
  }
  // Nothing of the refused calls was made on the way.
  EXPECT_EQ(listed(p("box")), std::vector<std::string>{});
}

TEST_F(Edge, WithoutADescriptorToSpareCallsFailWithTheSystemsErrorNotAsForbidden) {
  fs::create_directory(p("dir"));
  std::ofstream(p("dir/note.md")) << "note";
  fs::create_directory_symlink("dir", p("link"));
  const std::string cases[][2] = {
      {"fileListDirectory", p("dir")},         {"fileListDirectory", p("link")},
      {"fileReadText", p("link/note.md")},     {"fileMakeDirectory", p("link/new")},
      {"fileWriteText", p("dir/new.md")},      {"fileWriteText", p("link/note.md")},
  };
  for (auto& [command, path] : cases) {
    std::string err;
    {
      // dup returns the lowest unused descriptor number; closing it again leaves that number as
      // the limit given to DescriptorLimit inside this block.
      const int lowestFree = ::dup(0);
      ::close(lowestFree);
      DescriptorLimit limit(static_cast<rlim_t>(lowestFree));
      err = errorOf([&] {
        if (std::string_view(command) == "fileWriteText") write(path, "x");
        else run(command, {{"path", path}, {"options", {{"recursive", true}}}});
      });
    }
    // admitted turns a std::system_error from the walk into the system's error text, so running
    // out of descriptors reads as error 24 and not as a forbidden path.
    EXPECT_EQ(err, "Too many open files (os error 24)") << command << " " << path;
  }
  EXPECT_EQ(slurp(p("dir/note.md")), "note");
  EXPECT_EQ(listed(p("dir")), std::vector<std::string>{"note.md"});
}

namespace {
// A folder's chattr attributes, set through its descriptor and cleared again at the end so the
// folder can be removed.
struct FolderAttributes {
  UniqueFd fd;
  // Holds the errno of a failed open, read or set. The destructor clears flags only when this is
  // 0.
  int error = 0;
  FolderAttributes(const std::string& dir, int flags) : fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    int now = 0;
    if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &now) != 0) {
      error = errno;
      return;
    }
    // The new flag is ORed into the folder's existing flags so that the others are kept.
    now |= flags;
    if (::ioctl(fd.get(), FS_IOC_SETFLAGS, &now) != 0) error = errno;
  }
  ~FolderAttributes() {
    int now = 0;
    if (error == 0 && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &now) == 0) {
      // Only the two flags this test sets are cleared; otherwise the folder could not be removed
      // at teardown.
      now &= ~(FS_APPEND_FL | FS_IMMUTABLE_FL);
      ::ioctl(fd.get(), FS_IOC_SETFLAGS, &now);
    }
  }
};

// Unlike listed, this keeps hidden temporary names, so a leftover from a refused write would show.
std::vector<std::string> everything(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

TEST_F(Edge, AWriteInAnAppendOnlyOrImmutableFolderIsRefusedAndLeavesTheFolderAsItWas) {
  struct Case {
    const char* attribute;
    int flag;
    const char* name;
  } cases[] = {
      {"append-only", FS_APPEND_FL, "note.md"},
      {"append-only", FS_APPEND_FL, "new.md"},
      {"immutable", FS_IMMUTABLE_FL, "note.md"},
      {"immutable", FS_IMMUTABLE_FL, "new.md"},
  };
  // Each case gets its own folder, so a flag left by one case cannot affect the next.
  int n = 0;
  for (auto& c : cases) {
    const std::string dir = p("locked-" + std::to_string(n++));
    fs::create_directory(dir);
    std::ofstream(dir + "/note.md") << "old";
    std::string err;
    std::vector<std::string> after;
    {
      FolderAttributes locked(dir, c.flag);
      // GTEST_SKIP returns from the whole test, skipping the remaining cases as well.
      if (locked.error != 0)
        GTEST_SKIP() << "chattr attributes cannot be set on " << dir << " (" << std::strerror(locked.error)
                     << "): this needs root (CAP_LINUX_IMMUTABLE) and a file system that keeps them, such as ext4";
      // Three attempts on one folder: any temporary file a refused write left behind would
      // accumulate and show in `after`.
      for (int attempt = 0; attempt < 3; ++attempt) err = errorOf([&] { write(dir + "/" + c.name, std::string(4096, 'n')); });
      after = everything(dir);  // hidden names too, while the attribute still holds
    }
    // atomicReplace checks unchangeable() on the folder before sweeping or creating anything, and
    // fails with EPERM for both attributes.
    EXPECT_EQ(err, "Operation not permitted (os error 1)") << c.attribute << " " << c.name;
    EXPECT_EQ(after, std::vector<std::string>{"note.md"}) << c.attribute << " " << c.name;
    EXPECT_EQ(slurp(dir + "/note.md"), "old") << c.attribute << " " << c.name;
  }
}
