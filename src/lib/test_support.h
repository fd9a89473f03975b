// Helpers shared by the host's unit tests.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "bridge/service.h"

namespace kelvado::test {

// The open-file limit lowered for one test: no descriptor numbered `limit` or above can be made.
struct DescriptorLimit {
  rlimit saved{};
  explicit DescriptorLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit lowered = saved;
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved); }
};

/** The text of the CommandError that `f` throws, or "" when it throws none. */
inline std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

/** A fresh folder under the system's temporary folder, removed with everything in it at the end. */
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "kelvado-test-XXXXXX").string();
    path = mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

/** The whole content of a file, or "" when it cannot be read. */
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/** `s` with every byte %XX-escaped but letters, digits and the characters of `kept`, as a header carries a path. */
inline std::string percentEncoded(std::string_view s, std::string_view kept) {
  std::string out;
  for (unsigned char ch : s) {
    if (std::isalnum(ch) || kept.find(static_cast<char>(ch)) != std::string_view::npos) {
      out += static_cast<char>(ch);
    } else {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", ch);
      out += b;
    }
  }
  return out;
}

/**
 * The text `f` gives, run in a forked child process: for what must not touch this process (a
 * changed user, a mount namespace of its own). "no pipe" when the child cannot be started.
 */
inline std::string inChild(const std::function<std::string()>& f) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    const std::string out = f();
    ssize_t ignored = ::write(pipeFds[1], out.data(), out.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

}  // namespace kelvado::test
