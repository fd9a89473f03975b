// Ordered groups of calls: the page may send the next write of one writeFiles call before the
// answer to the one before it comes back, so WebKit's round trip between its processes overlaps
// the write. Each such call names its group and its place in it (the `group` header); the host
// runs a group's calls one after another in that order, whatever order they arrive in, and once
// one fails it refuses, unrun, every later call of the group; once its last call has run, it
// refuses every call that names the group again.
//
// Every call of a group is still a call of its own: it carries the per-launch token and passes
// admission before it reaches its group, and the service checks its path as for any call.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "bridge/command_bridge.h"
#include "bridge/worker_pool.h"

namespace kelvado {

// The header value "<id> <sequence>[ last][ may-fail]": the group's id (1 to 64 letters, digits,
// '-' or '_', never reused by the page), the call's place counted from 0, "last" on the group's
// final call, "may-fail" on a call whose failure does not end the group (a folder request,
// whose failure the page ignores: the write that follows says why).
struct GroupPlace {
  std::string group;
  std::uint64_t sequence = 0;
  bool last = false;
  bool mayFail = false;
};

inline constexpr std::string_view kGroupHeader = "group";

// nullopt when the call names no group; throws CommandError for a header that is not a place.
std::optional<GroupPlace> groupPlace(const Headers& headers);

// The same for a call of `command`, which throws too when the command is not one of the file
// writes a group is for (the steps of the page's writeFiles): a grouped call runs on the
// workers the writes share, and a header must not move a command that waits on the user or a
// server (a dialog, an HTTP wait) off its own.
std::optional<GroupPlace> groupPlace(std::string_view command, const Headers& headers);

class WriteGroups {
 public:
  // The page keeps at most 32 calls of a group unanswered; the host waits for at most this many
  // beyond the next one to run, so a group holds a bounded number of bodies.
  static constexpr std::uint64_t kWindow = 64;
  // Groups held at once: open ones, and failed and ended ones, kept to refuse their late calls.
  static constexpr std::size_t kMaxGroups = 256;
  // A group that has not moved for this long (no call joined it or ran) is dropped: a page
  // reloaded in the middle of a call never sends the rest. Calls still waiting in it are
  // refused, never run, and their bodies released. A failed or ended group is dropped as long
  // after its last run.
  static constexpr std::chrono::seconds kIdleLimit{60};
  // How often a timer of the groups' own looks for idle groups while any is held, so that
  // what waits in an abandoned group goes whether or not another grouped call comes.
  static constexpr std::chrono::milliseconds kSweepEvery{2000};

  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Run = std::function<Outcome()>;
  using Done = std::function<void(Outcome)>;
  // Told about each call right before it runs, on the worker that runs it (the test build's
  // request log).
  using RunObserver = std::function<void(const GroupPlace&)>;

  // `sweepEvery` zero: no timer; idle groups go only at the next call or at sweepIdle().
  explicit WriteGroups(WorkerPool& pool, Clock clock = std::chrono::steady_clock::now,
                       std::chrono::milliseconds sweepEvery = kSweepEvery);
  ~WriteGroups();
  WriteGroups(const WriteGroups&) = delete;
  WriteGroups& operator=(const WriteGroups&) = delete;

  // Queues `run` at its place; it runs on the pool in its turn. `done` gets the outcome, or the
  // refusal of a call that never runs, on the worker, on the calling thread or on the timer's.
  void submit(GroupPlace place, Run run, Done done, RunObserver observer = {});

  // Drops every group that has not moved for kIdleLimit by the clock and refuses what waits in
  // it: what the timer does at each turn.
  void sweepIdle();

  std::size_t size() const;

 private:
  struct Waiting {
    GroupPlace place;
    Run run;
    Done done;
    RunObserver observer;
  };
  struct Group {
    std::uint64_t next = 0;  // the place of the next call to run
    bool running = false;
    bool failed = false;
    bool ended = false;  // its last call has run: every later call is refused
    std::map<std::uint64_t, Waiting> waiting;
    std::chrono::steady_clock::time_point touched;  // when a call last joined or ran
  };
  using Answers = std::vector<std::pair<Done, Outcome>>;

  void drain(const std::string& id);
  void sweep(std::chrono::steady_clock::time_point now, Answers& answers);
  void sweepLoop(std::chrono::milliseconds every);

  WorkerPool& pool_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Group> groups_;
  std::condition_variable wake_;  // a group came, or the groups go
  bool stopping_ = false;
  std::thread sweeper_;
};

// The texts the page's call fails with when its group refuses it.
std::string groupRefusal(std::string_view why);

}  // namespace kelvado
