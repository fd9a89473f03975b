#include "bridge/write_groups.h"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <vector>

namespace kelvado {

std::string groupRefusal(std::string_view why) { return "call refused: " + std::string(why); }

namespace {

// Why a call of a group is refused unrun.
constexpr std::string_view kAfterFailure = "an earlier call of its group failed";
constexpr std::string_view kAfterLast = "its group had ended";
constexpr std::string_view kNeverCame = "the earlier calls of its group never came";

bool isIdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(' ', i);
    if (j == std::string_view::npos) j = text.size();
    out.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

}  // namespace

std::optional<GroupPlace> groupPlace(const Headers& headers) {
  auto it = headers.find(std::string(kGroupHeader));
  if (it == headers.end()) return std::nullopt;
  const CommandError invalid(groupRefusal("invalid group header"));
  auto w = words(it->second);
  if (w.size() < 2 || w[0].empty() || w[0].size() > 64) throw invalid;
  for (char c : w[0])
    if (!isIdChar(c)) throw invalid;
  GroupPlace place;
  place.group = std::string(w[0]);
  // digits only: from_chars alone would take a sign or stop early at a letter
  if (w[1].empty() || w[1].size() > 15) throw invalid;
  for (char c : w[1])
    if (c < '0' || c > '9') throw invalid;
  std::from_chars(w[1].data(), w[1].data() + w[1].size(), place.sequence);
  for (size_t i = 2; i < w.size(); ++i) {
    if (w[i] == "last" && !place.last) place.last = true;
    else if (w[i] == "may-fail" && !place.mayFail) place.mayFail = true;
    else throw invalid;
  }
  return place;
}

std::optional<GroupPlace> groupPlace(std::string_view command, const Headers& headers) {
  static constexpr std::string_view kWrites[] = {"fileMakeDirectory", "fileWriteText", "fileWriteBytes"};
  if (!headers.count(std::string(kGroupHeader))) return std::nullopt;
  if (std::find(std::begin(kWrites), std::end(kWrites), command) == std::end(kWrites))
    throw CommandError(groupRefusal(std::string(command) + " cannot run in a group"));
  return groupPlace(headers);
}

WriteGroups::WriteGroups(WorkerPool& pool, Clock clock, std::chrono::milliseconds sweepEvery)
    : pool_(pool), clock_(std::move(clock)) {
  if (sweepEvery.count() > 0) sweeper_ = std::thread([this, sweepEvery] { sweepLoop(sweepEvery); });
}

WriteGroups::~WriteGroups() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (sweeper_.joinable()) sweeper_.join();
}

void WriteGroups::sweepLoop(std::chrono::milliseconds every) {
  pthread_setname_np(pthread_self(), "kelvado-groups");
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // With nothing held nothing can go idle: the timer sleeps until a group is made.
    if (groups_.empty()) {
      wake_.wait(lock, [this] { return stopping_ || !groups_.empty(); });
      continue;
    }
    if (wake_.wait_for(lock, every, [this] { return stopping_; })) return;
    Answers answers;
    sweep(clock_(), answers);
    lock.unlock();
    for (auto& [d, o] : answers) d(std::move(o));
    lock.lock();
  }
}

void WriteGroups::sweepIdle() {
  Answers answers;
  {
    std::lock_guard lock(mutex_);
    sweep(clock_(), answers);
  }
  for (auto& [d, o] : answers) d(std::move(o));
}

std::size_t WriteGroups::size() const {
  std::lock_guard lock(mutex_);
  return groups_.size();
}

void WriteGroups::sweep(std::chrono::steady_clock::time_point now, Answers& answers) {
  for (auto it = groups_.begin(); it != groups_.end();) {
    Group& g = it->second;
    if (g.running || now - g.touched < kIdleLimit) {
      ++it;
      continue;
    }
    // The calls before these never came (the page went away mid-call): they must not run. Their
    // bodies go with the group.
    for (auto& [seq, w] : g.waiting) answers.emplace_back(std::move(w.done), Outcome{false, {}, groupRefusal(kNeverCame)});
    it = groups_.erase(it);
  }
}

void WriteGroups::submit(GroupPlace place, Run run, Done done, RunObserver observer) {
  Answers answers;
  bool start = false;
  std::string id = place.group;
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    // Swept at every call too, so what is held stays bounded however fast the calls come.
    sweep(now, answers);
    auto it = groups_.find(id);
    const bool fresh = it == groups_.end();
    const Group none;
    const Group& g = fresh ? none : it->second;
    const std::uint64_t seq = place.sequence;
    std::string_view why;
    if (fresh && groups_.size() >= kMaxGroups) why = "too many groups at once";
    else if (g.failed) why = kAfterFailure;
    else if (seq < g.next || g.waiting.count(seq)) why = "its place in the group was taken";
    else if (g.ended) why = kAfterLast;
    else if (seq - g.next >= kWindow) why = "too far ahead of its group";
    if (!why.empty()) {
      // A refused call is not movement: were it, one such call a minute would hold a group
      // whose first call never comes, and with it the calls waiting there, for ever.
      answers.emplace_back(std::move(done), Outcome{false, {}, groupRefusal(why)});
    } else {
      if (fresh) {
        it = groups_.emplace(id, Group{}).first;
        wake_.notify_one();  // the timer sleeps while no group is held
      }
      Group& joined = it->second;
      joined.touched = now;
      joined.waiting.emplace(seq, Waiting{std::move(place), std::move(run), std::move(done), std::move(observer)});
      // A later call that arrives first waits: it runs only after every call before it.
      if (!joined.running && seq == joined.next) start = joined.running = true;
    }
  }
  for (auto& [d, o] : answers) d(std::move(o));
  if (start) pool_.post([this, id] { drain(id); });
}

void WriteGroups::drain(const std::string& id) {
  // Runs the group's calls back to back on this worker while the next one is already there,
  // so a pipelined group writes in a tight loop.
  for (;;) {
    Waiting w;
    {
      std::lock_guard lock(mutex_);
      Group& g = groups_.at(id);
      auto next = g.waiting.find(g.next);
      if (next == g.waiting.end()) {
        g.running = false;
        g.touched = clock_();
        return;
      }
      w = std::move(next->second);
      g.waiting.erase(next);
    }
    if (w.observer) w.observer(w.place);
    Outcome outcome = w.run();
    Answers refused;
    bool stop = false;
    {
      std::lock_guard lock(mutex_);
      auto it = groups_.find(id);
      Group& g = it->second;
      g.next = w.place.sequence + 1;
      g.touched = clock_();
      if (!outcome.ok && !w.place.mayFail) g.failed = true;
      // After a failure or its last call a group runs nothing more. It is kept, holding nothing,
      // until it has been idle for the limit, so that the calls still on their way, or sent
      // again, are refused rather than start a group of their own (a place 0 sent again would
      // run again).
      if (g.failed || w.place.last) {
        if (w.place.last) g.ended = true;
        const std::string_view why = g.failed ? kAfterFailure : kAfterLast;
        for (auto& [seq, later] : g.waiting) refused.emplace_back(std::move(later.done), Outcome{false, {}, groupRefusal(why)});
        g.waiting.clear();
        g.running = false;
        stop = true;
      }
    }
    // Answered in order: the failure before the refusals it caused.
    w.done(std::move(outcome));
    for (auto& [d, o] : refused) d(std::move(o));
    if (stop) return;
  }
}

}  // namespace kelvado
