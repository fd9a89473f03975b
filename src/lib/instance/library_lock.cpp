#include "instance/library_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

namespace kelvado {

namespace {

using Clock = std::chrono::steady_clock;

std::string errorText(int err) { return std::strerror(err); }

// The folder and every missing one above it, for this user alone.
int makeFolder(const std::string& folder) {
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != '/') continue;
    if (::mkdir(folder.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

// The socket's address through the folder's descriptor: a data folder's path may be longer than
// a socket address holds, while /proc/self/fd/N/name always fits.
sockaddr_un socketAddress(int folder) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "/proc/self/fd/%d/%.*s", folder, static_cast<int>(kSocketFile.size()),
                kSocketFile.data());
  return a;
}

// Time left until `deadline`, for poll.
int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Reads one line of at most `limit` bytes (without its end) before the deadline.
std::optional<std::string> readLine(int fd, Clock::time_point deadline, size_t limit = 64 * 1024) {
  std::string line;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, msLeft(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    line.append(buf, static_cast<size_t>(n));
    if (auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
    if (line.size() > limit) return std::nullopt;
  }
}

bool sendAll(int fd, const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

constexpr const char* kAnswers[] = {"shown", "starting", "closing"};

// Takes the lock without waiting: the lock when this process now has the library, an empty
// descriptor when another process has it, or the error.
struct Taken {
  UniqueFd lock;
  int error = 0;
};
Taken takeLock(int folder) {
  UniqueFd f(::openat(folder, std::string(kLockFile).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!f) return {UniqueFd(), errno};
  while (::flock(f.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return {};
    return {UniqueFd(), errno};
  }
  return {std::move(f), 0};
}

// The socket later starts reach this process through. A socket file left by a holder that
// ended is removed first: only the lock's holder ever binds here. 0 or the error.
int listenIn(int folder, UniqueFd& out) {
  const std::string name(kSocketFile);
  if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) return errno;
  UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) return errno;
  sockaddr_un a = socketAddress(folder);
  if (::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s.get(), 8) != 0) return errno;
  out = std::move(s);
  return 0;
}

enum class Asked { Handed, Retry, NoAnswer };

// Hands the start to the holder's socket: Retry while nothing listens yet (the holder is
// starting or has just ended) or the holder says it is closing.
Asked ask(int folder, const LaterStart& start, Clock::time_point deadline) {
  UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) return Asked::Retry;
  sockaddr_un a = socketAddress(folder);
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Asked::Retry;
  nlohmann::json request{{"args", start.args}, {"activationToken", start.activationToken}};
  if (!sendAll(s.get(), request.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n")) return Asked::Retry;
  auto answer = readLine(s.get(), deadline);
  if (!answer) return Clock::now() >= deadline ? Asked::NoAnswer : Asked::Retry;  // cut off: the holder ended
  if (*answer == kAnswers[0] || *answer == kAnswers[1]) return Asked::Handed;
  return Asked::Retry;
}

}  // namespace

LibraryLock::~LibraryLock() {
  if (thread_.joinable()) {
    char c = 0;
    (void)!::write(stopWrite_.get(), &c, 1);
    thread_.join();
  }
}

void LibraryLock::answer(std::function<std::optional<Presented>(const LaterStart&)> present) {
  if (!listener_ || thread_.joinable()) return;
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return;
  stop_ = UniqueFd(pipe[0]);
  stopWrite_ = UniqueFd(pipe[1]);
  thread_ = std::thread([this, present = std::move(present)] {
    pthread_setname_np(pthread_self(), "kelvado-starts");
    for (;;) {
      pollfd p[2] = {{listener_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents) return;
      UniqueFd c(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!c) continue;
      // A later start sends its line at once; one that does not is not waited for long.
      auto line = readLine(c.get(), Clock::now() + std::chrono::seconds(2));
      if (!line) continue;
      LaterStart start;
      try {
        auto j = nlohmann::json::parse(*line);
        if (j.contains("args") && j["args"].is_array())
          for (auto& a : j["args"])
            if (a.is_string()) start.args.push_back(a.get<std::string>());
        if (j.contains("activationToken") && j["activationToken"].is_string()) start.activationToken = j["activationToken"];
      } catch (const std::exception&) {
        continue;
      }
      if (auto answer = present(start)) sendAll(c.get(), std::string(kAnswers[static_cast<int>(*answer)]) + "\n");
    }
  });
}

LibraryStart openLibrary(const std::string& folder, const LaterStart& start, std::chrono::milliseconds patience) {
  if (folder.empty() || folder[0] != '/') return {LibraryStart::Failed, nullptr, "the data folder is unknown (no home folder)"};
  if (int err = makeFolder(folder)) return {LibraryStart::Failed, nullptr, "cannot make the data folder " + folder + ": " + errorText(err)};
  UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return {LibraryStart::Failed, nullptr, "cannot open the data folder " + folder + ": " + errorText(errno)};
  const auto deadline = Clock::now() + patience;
  for (;;) {
    Taken taken = takeLock(dir.get());
    if (taken.error) return {LibraryStart::Failed, nullptr, "cannot lock the data folder " + folder + ": " + errorText(taken.error)};
    if (taken.lock) {
      // Without a socket later starts cannot reach this process; they say so, and the library
      // stays this process's alone all the same.
      UniqueFd listener;
      const int err = listenIn(dir.get(), listener);
      return {LibraryStart::Opened, std::make_unique<LibraryLock>(std::move(taken.lock), std::move(listener)),
              err ? "later starts cannot reach this process: " + errorText(err) : std::string()};
    }
    switch (ask(dir.get(), start, deadline)) {
      case Asked::Handed:
        return {LibraryStart::HandedOver, nullptr, {}};
      case Asked::NoAnswer:
        return {LibraryStart::Unreachable, nullptr, {}};
      case Asked::Retry:
        break;
    }
    if (Clock::now() >= deadline) return {LibraryStart::Unreachable, nullptr, {}};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace kelvado
