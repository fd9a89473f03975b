// Ordered groups: a group's calls run one at a time in sequence order whatever order they arrive
// in, nothing of a group runs after a failed call, and the groups held stay bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/command_bridge.h"
#include "bridge/write_groups.h"
#include "manifest/manifest_data.h"
#include "services/fs_test_fixture.h"
#include "test_support.h"

using namespace kelvado;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Seqs = std::vector<std::uint64_t>;

// Each value either parses to a place or throws the one refusal text: a 65-letter id, a signed or
// partly numeric place, 16 digits, a doubled space (an empty word) and a repeated flag are all
// refused.
TEST(GroupPlace, ReadsTheHeaderAndRefusesAnythingElse) {
  struct Case {
    std::string value;
    bool valid;
    GroupPlace place;
  } cases[] = {
      {"a1-B_2 0", true, {"a1-B_2", 0, false, false}},
      {"g 17 last", true, {"g", 17, true, false}},
      {"g 3 may-fail", true, {"g", 3, false, true}},
      {"g 3 may-fail last", true, {"g", 3, true, true}},
      {std::string(64, 'x') + " 1", true, {std::string(64, 'x'), 1, false, false}},
      {std::string(65, 'x') + " 1", false, {}},
      {"g", false, {}},
      {"g -1", false, {}},
      {"g +1", false, {}},
      {"g 1x", false, {}},
      {"g 9999999999999999", false, {}},
      {"g/.. 1", false, {}},
      {"g  1", false, {}},
      {"g 1 first", false, {}},
      {"g 1 last last", false, {}},
      {" 1", false, {}},
  };
  for (auto& c : cases) {
    Headers h{{"group", c.value}};
    if (!c.valid) {
      EXPECT_EQ(test::errorOf([&] { groupPlace(h); }), "call refused: invalid group header") << c.value;
      continue;
    }
    auto p = groupPlace(h);
    ASSERT_TRUE(p) << c.value;
    EXPECT_EQ(p->group, c.place.group);
    EXPECT_EQ(p->sequence, c.place.sequence) << c.value;
    EXPECT_EQ(p->last, c.place.last) << c.value;
    EXPECT_EQ(p->mayFail, c.place.mayFail) << c.value;
  }
  // A header map without the group key gives nullopt, not an error.
  EXPECT_FALSE(groupPlace(Headers{{"path", "%2Fa"}}));
}

// The command is checked before the header is parsed, so a non-write with a malformed header is
// refused for its command, while a write with one gets the header refusal; the three writes are
// expected to give no error text.
TEST(GroupPlace, OnlyTheFileWritesOfAGroupMayNameOne) {
  struct Case {
    std::string command, header, error;
  } cases[] = {
      {"fileMakeDirectory", "g 0 may-fail", ""},
      {"fileWriteText", "g 1", ""},
      {"fileWriteBytes", "g 2 last", ""},
      {"dialogConfirm", "g 0", "call refused: dialogConfirm cannot run in a group"},
      {"httpSend", "g 0", "call refused: httpSend cannot run in a group"},
      {"httpReadBody", "g 0", "call refused: httpReadBody cannot run in a group"},
      {"fileReadText", "g 0", "call refused: fileReadText cannot run in a group"},
      {"dialogConfirm", "not a place", "call refused: dialogConfirm cannot run in a group"},
      {"fileWriteText", "not a place", "call refused: invalid group header"},
  };
  for (auto& c : cases) {
    Headers h{{"group", c.header}};
    EXPECT_EQ(test::errorOf([&] { groupPlace(c.command, h); }), c.error) << c.command << " " << c.header;
  }
  // Without the header even a non-write gives nullopt: the command matters only once a group is
  // named.
  EXPECT_FALSE(groupPlace("dialogConfirm", Headers{{"path", "%2Fa"}}));
}

namespace {

// Submits calls whose runs record their place and fail where the test says, and collects the
// answers.
// Without a timer unless the test asks for one, so that idle groups go only when it says.
struct Harness {
  // Held by pointer so the destructor can reset it, letting the workers finish before groups is
  // destroyed.
  std::unique_ptr<WorkerPool> pool = std::make_unique<WorkerPool>(4, 8);
  // A fake clock: the groups read it through clockNow and only advance moves it, so the idle limit
  // passes at once, without a real wait.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  std::mutex m;
  std::condition_variable cv;
  std::map<std::string, Seqs> ran;
  std::map<std::string, std::map<std::uint64_t, Outcome>> answers;
  // Calls of each group running right now; a count above one sets overlapped.
  std::map<std::string, int> running;
  bool overlapped = false;  // two calls of one group ran at the same time
  std::mutex clockMutex;
  WriteGroups groups;  // last: its timer stops before what it answers into goes

  // sweepEvery defaults to zero, which gives WriteGroups no timer; a test that needs the timer
  // passes a few milliseconds.
  explicit Harness(std::chrono::milliseconds sweepEvery = 0ms) : groups(*pool, [this] { return clockNow(); }, sweepEvery) {}
  // The workers finish what they hold before the groups go.
  ~Harness() { pool.reset(); }

  // Read under its own mutex because submit, drain and the timer call the clock from other threads
  // while the test thread advances it.
  std::chrono::steady_clock::time_point clockNow() {
    std::lock_guard l(clockMutex);
    return now;
  }
  void advance(std::chrono::seconds s) {
    std::lock_guard l(clockMutex);
    now += s;
  }

  // `body` stands for the call's request body: held while the call waits.
  void submit(const std::string& group, std::uint64_t seq, std::function<bool()> succeeds = [] { return true; },
              bool last = false, bool mayFail = false, std::shared_ptr<Bytes> body = nullptr) {
    // Each run counts itself in running, sleeps 200 microseconds so that two overlapping runs
    // would actually meet, then records its place; a false from succeeds gives the "disk full"
    // outcome. Capturing body ties its lifetime to the queued run, so a weak_ptr to it expires
    // once the groups drop that run.
    groups.submit(
        GroupPlace{group, seq, last, mayFail},
        [this, group, seq, succeeds, body] {
          {
            std::lock_guard l(m);
            if (++running[group] > 1) overlapped = true;
          }
          std::this_thread::sleep_for(200us);
          bool ok = succeeds();
          std::lock_guard l(m);
          --running[group];
          ran[group].push_back(seq);
          return ok ? Outcome{true, nlohmann::json(seq), ""} : Outcome{false, {}, "disk full"};
        },
        [this, group, seq](Outcome o) {
          std::lock_guard l(m);
          answers[group].emplace(seq, std::move(o));
          cv.notify_all();
        });
  }
  // Waits up to `within` for at least n answers of the group and returns false on timeout, which
  // the callers turn into an assertion failure.
  bool waitForAnswers(const std::string& group, size_t n, std::chrono::milliseconds within = 5s) {
    std::unique_lock l(m);
    return cv.wait_for(l, within, [&] { return answers[group].size() >= n; });
  }
  size_t answered(const std::string& group) {
    std::lock_guard l(m);
    return answers[group].size();
  }
  // at throws for a place never answered; an ok outcome reads as an empty text.
  std::string errorOf(const std::string& group, std::uint64_t seq) {
    std::lock_guard l(m);
    auto& o = answers[group].at(seq);
    return o.ok ? "" : o.error;
  }
  Seqs ranOf(const std::string& group) {
    std::lock_guard l(m);
    return ran[group];
  }
};

// upTo(3) gives {0, 1, 2}.
Seqs upTo(std::uint64_t n) {
  Seqs s(n);
  for (std::uint64_t i = 0; i < n; ++i) s[i] = i;
  return s;
}

// The refusal a call gets once an earlier call of its group without may-fail has failed.
const std::string kAfterFailure = "call refused: an earlier call of its group failed";

}  // namespace

// Four arrival orders of 40 calls: in order, reversed, pairs swapped (1, 0, 3, 2, ...) and rotated
// to start at 25; every one must run 0 to 39, each after the one before, never two at once.
TEST(WriteGroups, RunsAGroupOneAtATimeInSequenceOrderWhateverTheArrival) {
  Seqs reversed = upTo(40), interleaved;
  std::reverse(reversed.begin(), reversed.end());
  for (std::uint64_t i = 0; i < 40; i += 2) interleaved.insert(interleaved.end(), {i + 1, i});
  Seqs shuffled = upTo(40);
  std::rotate(shuffled.begin(), shuffled.begin() + 25, shuffled.end());
  for (const Seqs& arrival : {upTo(40), reversed, interleaved, shuffled}) {
    Harness h;
    // Place 39 is marked last, so once it runs the group is ended, and it is kept to refuse late
    // calls.
    for (auto seq : arrival) h.submit("g", seq, [] { return true; }, seq == 39);
    ASSERT_TRUE(h.waitForAnswers("g", 40));
    EXPECT_EQ(h.ranOf("g"), upTo(40)) << "arrival starting " << arrival[0] << "," << arrival[1];
    EXPECT_FALSE(h.overlapped);
    for (std::uint64_t s = 0; s < 40; ++s) EXPECT_EQ(h.errorOf("g", s), "");
    // kept after its last call, holding nothing, to refuse late calls, and let go once idle
    EXPECT_EQ(h.groups.size(), 1u);
    // Advancing exactly kIdleLimit makes now minus touched equal the limit, which is not below it,
    // so the sweep drops the group.
    h.advance(WriteGroups::kIdleLimit);
    h.groups.sweepIdle();
    EXPECT_EQ(h.groups.size(), 0u);
  }
}

// Place 2 fails without may-fail; whatever the arrival, places 0 to 2 run, and 3 and 4 are refused
// with the failure text, whether they were waiting when 2 failed or arrive after it.
TEST(WriteGroups, TheThirdOfFiveFailingEndsTheGroupAndTheLastTwoNeverRun) {
  for (const Seqs& arrival : {Seqs{0, 1, 2, 3, 4}, Seqs{4, 3, 2, 1, 0}, Seqs{3, 4, 0, 1, 2}, Seqs{0, 1, 3, 4, 2}}) {
    Harness h;
    for (auto seq : arrival) h.submit("g", seq, [seq] { return seq != 2; }, seq == 4);
    ASSERT_TRUE(h.waitForAnswers("g", 5));
    EXPECT_EQ(h.ranOf("g"), (Seqs{0, 1, 2})) << "arrival starting " << arrival[0];
    EXPECT_EQ(h.errorOf("g", 1), "");
    EXPECT_EQ(h.errorOf("g", 2), "disk full");
    EXPECT_EQ(h.errorOf("g", 3), kAfterFailure);
    EXPECT_EQ(h.errorOf("g", 4), kAfterFailure);
  }
}

// The gate holds place 0 inside its run, so for 50 ms nothing has finished and ranOf stays empty;
// once it opens, 0 fails and 1 and 2 are refused without running.
TEST(WriteGroups, ALaterCallWaitsAtAFreeWorkerAndIsRefusedOnceAnEarlierOneFailed) {
  // The later call arrives while the earlier one runs, or before it arrives at all; three of the
  // four workers are free either way.
  for (bool earlierFirst : {true, false}) {
    Harness h;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    auto blockThenFail = [opened] {
      opened.wait();
      return false;
    };
    if (earlierFirst) h.submit("g", 0, blockThenFail);
    h.submit("g", 1);
    h.submit("g", 2, [] { return true; }, true);
    // Arriving after 1 and 2, place 0 is the call whose submit starts the drain that finds them
    // waiting.
    if (!earlierFirst) h.submit("g", 0, blockThenFail);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(h.ranOf("g").empty());
    gate.set_value();
    ASSERT_TRUE(h.waitForAnswers("g", 3));
    EXPECT_EQ(h.ranOf("g"), Seqs{0});
    EXPECT_EQ(h.errorOf("g", 0), "disk full");
    EXPECT_EQ(h.errorOf("g", 1), kAfterFailure);
    EXPECT_EQ(h.errorOf("g", 2), kAfterFailure);
    // a call still on its way when the group failed is refused as it arrives
    h.submit("g", 3);
    // Place 3 is not below next and is not waiting, but failed is checked first, so it gets the
    // failure text.
    ASSERT_TRUE(h.waitForAnswers("g", 4));
    EXPECT_EQ(h.errorOf("g", 3), kAfterFailure);
    EXPECT_EQ(h.ranOf("g"), Seqs{0});
  }
}

// Group a arrives reversed, its last (29) sent first; group b fails at 20, so b runs 0 to 20 and
// refuses 21 to 29 while a, on the same pool, still runs all 30 in order.
TEST(WriteGroups, TwoGroupsAtOnceEachKeepTheirOwnOrder) {
  Harness h;
  for (std::uint64_t i = 0; i < 30; ++i) {
    h.submit("a", 29 - i, [] { return true; }, i == 0);
    h.submit("b", i, [i] { return i != 20; }, i == 29);
  }
  ASSERT_TRUE(h.waitForAnswers("a", 30));
  ASSERT_TRUE(h.waitForAnswers("b", 30));
  EXPECT_EQ(h.ranOf("a"), upTo(30));
  EXPECT_EQ(h.ranOf("b"), upTo(21));  // b's failure leaves a alone
  EXPECT_EQ(h.errorOf("a", 29), "");
  EXPECT_FALSE(h.overlapped);
}

// Place 0 fails but carries may-fail, so failed is not set and place 1 still runs; the failing
// call's own answer keeps its error.
TEST(WriteGroups, AFailureThatMayHappenDoesNotEndTheGroup) {
  Harness h;
  h.submit("g", 0, [] { return false; }, false, true);
  h.submit("g", 1, [] { return true; }, true);
  ASSERT_TRUE(h.waitForAnswers("g", 2));
  EXPECT_EQ(h.errorOf("g", 0), "disk full");
  EXPECT_EQ(h.errorOf("g", 1), "");
  EXPECT_EQ(h.ranOf("g"), (Seqs{0, 1}));
}

// With place 1 waiting for a 0 that never comes, a second place 1 is found in waiting and refused;
// place kWindow (64) on a fresh group has 64 minus next 0 = 64, not below the window, so it is
// refused too.
TEST(WriteGroups, RefusesUnrunACallOutsideItsGroupsOrder) {
  struct Case {
    const char* what;
    Seqs first;  // calls of group "g" before the one tested (none run: 0 never comes)
    std::uint64_t seq;
    std::string error;
  } cases[] = {
      {"a place already taken", {1}, 1, "call refused: its place in the group was taken"},
      {"a place as far ahead as the window", {}, WriteGroups::kWindow, "call refused: too far ahead of its group"},
  };
  for (auto& c : cases) {
    Harness h;
    for (auto s : c.first) h.submit("g", s);
    h.submit("g", c.seq);
    ASSERT_TRUE(h.waitForAnswers("g", 1)) << c.what;
    EXPECT_EQ(h.errorOf("g", c.seq), c.error) << c.what;
    EXPECT_TRUE(h.ranOf("g").empty()) << c.what;
  }
  Harness done;  // a call after the group's last is refused, and so never runs
  done.submit("g", 0, [] { return true; }, true);
  done.submit("g", 1);
  ASSERT_TRUE(done.waitForAnswers("g", 2));
  EXPECT_EQ(done.ranOf("g"), Seqs{0});
  // Place 1 is refused whether it arrives before place 0 has run (queued calls are refused when
  // the last one runs) or after (the group is ended by then).
  EXPECT_NE(done.errorOf("g", 1), "");
}

// After places 0 to 2 ran with 2 last, next is 3: places 0 and 2 are below it and read as taken,
// while 3 and 9 pass that check and meet ended. The taken check comes first, so a repeated place
// never reads as ended. kIdleLimit minus 1 s keeps the group one second short of the submit's own
// sweep.
TEST(WriteGroups, ACallNamingAGroupWhoseLastCallHasRunIsRefusedUnrun) {
  struct Case {
    const char* what;
    std::chrono::seconds after;  // since the group's last call ran
    std::uint64_t seq;
    bool last;
    std::string error;
  } cases[] = {
      {"its first place again", 0s, 0, false, "call refused: its place in the group was taken"},
      {"its last place again", 0s, 2, true, "call refused: its place in the group was taken"},
      {"the place after the last", 0s, 3, false, "call refused: its group had ended"},
      {"a place further on, marked last", 0s, 9, true, "call refused: its group had ended"},
      {"its first place again, just before the group is let go", WriteGroups::kIdleLimit - 1s, 0, false,
       "call refused: its place in the group was taken"},
      {"a later place, just before the group is let go", WriteGroups::kIdleLimit - 1s, 3, false, "call refused: its group had ended"},
  };
  for (auto& c : cases) {
    Harness h;
    for (std::uint64_t seq : {0, 1, 2}) h.submit("g", seq, [] { return true; }, seq == 2);
    ASSERT_TRUE(h.waitForAnswers("g", 3)) << c.what;
    h.advance(c.after);
    std::atomic<bool> ran{false};
    std::promise<Outcome> answer;
    h.groups.submit(GroupPlace{"g", c.seq, c.last, false}, [&] { ran = true; return Outcome{true, {}, ""}; },
                    [&](Outcome o) { answer.set_value(std::move(o)); });
    auto answered = answer.get_future();
    ASSERT_EQ(answered.wait_for(2s), std::future_status::ready) << c.what << ": never answered";
    EXPECT_EQ(answered.get().error, c.error) << c.what;
    EXPECT_FALSE(ran) << c.what;
    EXPECT_EQ(h.ranOf("g"), (Seqs{0, 1, 2})) << c.what;
    EXPECT_EQ(h.groups.size(), 1u) << c.what;  // a refused call starts no group
  }
}

// 256 ended groups fill kMaxGroups, so a fresh id is refused though none holds a call. The knock
// on g0 at place 0 (below next 1) is refused and does not touch it, so 10 s later, a full limit
// since g0 ran, the sweep frees all 256 and a new group starts.
TEST(WriteGroups, AnEndedGroupIsKeptNoLongerThanTheIdleLimitAndCountsAmongTheGroupsHeld) {
  Harness h;
  for (size_t i = 0; i < WriteGroups::kMaxGroups; ++i) h.submit("g" + std::to_string(i), 0, [] { return true; }, true);
  for (size_t i = 0; i < WriteGroups::kMaxGroups; ++i) ASSERT_TRUE(h.waitForAnswers("g" + std::to_string(i), 1));
  EXPECT_EQ(h.groups.size(), WriteGroups::kMaxGroups);
  h.submit("one-more", 0);
  ASSERT_TRUE(h.waitForAnswers("one-more", 1));
  EXPECT_EQ(h.errorOf("one-more", 0), "call refused: too many groups at once");
  // a refused call does not keep an ended group: it goes a minute after its last call ran
  h.advance(WriteGroups::kIdleLimit - 10s);
  h.submit("g0", 0);
  h.advance(10s);
  h.groups.sweepIdle();
  EXPECT_EQ(h.groups.size(), 0u);
  h.submit("another", 0, [] { return true; }, true);
  ASSERT_TRUE(h.waitForAnswers("another", 1));
  EXPECT_EQ(h.errorOf("another", 0), "");
}

// Places 1 to 16 wait for a 0 that never comes. With the timer at 5 ms nothing is refused at 59 s
// idle; one more second lets the timer's sweep refuse all 16 and destroy their runs, expiring each
// body.
TEST(WriteGroups, TheTimerRefusesWhatWaitsInAGroupWhoseFirstCallNeverComesAndReleasesTheBodies) {
  // No other grouped call comes: only the timer can let these go.
  Harness h(5ms);
  std::vector<std::weak_ptr<Bytes>> bodies;
  for (std::uint64_t seq = 1; seq <= 16; ++seq) {
    auto body = std::make_shared<Bytes>(1 << 10, 'x');
    bodies.push_back(body);
    h.submit("g", seq, [] { return true; }, seq == 16, false, std::move(body));
  }
  h.advance(WriteGroups::kIdleLimit - 1s);
  std::this_thread::sleep_for(100ms);  // many turns of the timer
  EXPECT_EQ(h.answered("g"), 0u);  // not before the group has been idle for the limit
  h.advance(1s);
  ASSERT_TRUE(h.waitForAnswers("g", 16, 3s));
  for (std::uint64_t seq = 1; seq <= 16; ++seq)
    EXPECT_EQ(h.errorOf("g", seq), "call refused: the earlier calls of its group never came") << seq;
  EXPECT_TRUE(h.ranOf("g").empty());
  for (auto& body : bodies) EXPECT_TRUE(body.expired());
  EXPECT_EQ(h.groups.size(), 0u);
}

// The sweep skips a group while running is set, so a run held for twice the idle limit neither
// loses its group nor has place 1, waiting behind it, refused.
TEST(WriteGroups, TheTimerLeavesAGroupWhoseCallIsStillRunning) {
  Harness h(5ms);
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  h.submit("g", 0, [opened] {
    opened.wait();
    return true;
  });
  h.submit("g", 1, [] { return true; }, true);
  // The pause lets place 0 start running before the clock jumps, so running is already set when
  // the timer looks.
  std::this_thread::sleep_for(20ms);
  h.advance(2 * WriteGroups::kIdleLimit);  // a write that takes minutes
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(h.answered("g"), 0u);
  gate.set_value();
  ASSERT_TRUE(h.waitForAnswers("g", 2));
  EXPECT_EQ(h.errorOf("g", 0), "");
  EXPECT_EQ(h.errorOf("g", 1), "");
  EXPECT_EQ(h.ranOf("g"), (Seqs{0, 1}));
}

// 1000 abandoned groups alternate: odd rounds leave places 1 and 2 waiting, even rounds fail at
// place 0. The clock moves 1 s a round and a full idle limit every tenth, so the next submit's
// sweep drops all held groups and at most ten are held at once.
TEST(WriteGroups, AGroupAbandonedMidCallIsDroppedAndWhatWaitsInItNeverRuns) {
  Harness h;
  // Pages reloaded in the middle of a call: seq 0 never arrives, or the group stops after a failure.
  for (int round = 0; round < 1000; ++round) {
    const std::string id = "old" + std::to_string(round);
    if (round % 2) {
      h.submit(id, 1);
      h.submit(id, 2);
    } else {
      h.submit(id, 0, [] { return false; });
      ASSERT_TRUE(h.waitForAnswers(id, 1));  // the clock moves only once it has run
    }
    h.advance(round % 10 == 9 ? WriteGroups::kIdleLimit : 1s);
  }
  h.submit("new", 0, [] { return true; }, true);
  ASSERT_TRUE(h.waitForAnswers("new", 1));
  EXPECT_LE(h.groups.size(), 10u);
  // Each odd round's group was dropped by a later submit's sweep: both waiting places got the
  // never-came refusal and nothing of it ran.
  for (int round = 1; round < 990; round += 2) {
    const std::string id = "old" + std::to_string(round);
    ASSERT_TRUE(h.waitForAnswers(id, 2)) << id;
    EXPECT_EQ(h.errorOf(id, 1), "call refused: the earlier calls of its group never came");
    EXPECT_TRUE(h.ranOf(id).empty()) << id;
  }
  // A failed group's late call, once the group was dropped, waits for a first call that never
  // comes again: it never runs.
  h.submit("old0", 1);
  // old0 had been dropped, so its place 1 made a fresh group waiting for a 0; a full idle limit
  // later the submit of newer sweeps it and refuses place 1 unrun.
  h.advance(WriteGroups::kIdleLimit);
  h.submit("newer", 0, [] { return true; }, true);
  ASSERT_TRUE(h.waitForAnswers("old0", 2));
  EXPECT_EQ(h.ranOf("old0"), Seqs{0});
  EXPECT_NE(h.errorOf("old0", 1), "");
}

// Each of the 256 ids holds a group waiting for its place 0, so the 257th id is refused and the
// count stays at the cap.
TEST(WriteGroups, RefusesANewGroupBeyondTheGroupsHeldAtOnce) {
  Harness h;
  for (size_t i = 0; i < WriteGroups::kMaxGroups; ++i) h.submit("g" + std::to_string(i), 1);  // each waits for its 0
  h.submit("one-more", 0);
  ASSERT_TRUE(h.waitForAnswers("one-more", 1));
  EXPECT_EQ(h.errorOf("one-more", 0), "call refused: too many groups at once");
  EXPECT_TRUE(h.ranOf("one-more").empty());
  EXPECT_EQ(h.groups.size(), WriteGroups::kMaxGroups);
}

// Neither knock refreshes touched: in the second round, 100 s after the groups were made, the
// first knock's sweep drops all 256 and refuses their place 1. Were a refused knock movement, the
// cap would stay full and new would be refused as one too many.
TEST(WriteGroups, RefusedCallsDoNotKeepAGroupWhoseFirstCallNeverComes) {
  // Every group waits for a 0 that never comes and is knocked every 50 s, below the idle limit,
  // by a call it refuses.
  struct Case {
    const char* what;
    std::uint64_t knock;
  } cases[] = {
      {"a place already taken", 1},
      {"a place too far ahead", WriteGroups::kWindow + 1},
  };
  for (auto& c : cases) {
    Harness h;
    for (size_t i = 0; i < WriteGroups::kMaxGroups; ++i) h.submit("g" + std::to_string(i), 1);
    std::atomic<int> knocksRefused{0};
    for (int round = 0; round < 9; ++round) {
      h.advance(50s);
      for (size_t i = 0; i < WriteGroups::kMaxGroups; ++i)
        h.groups.submit(GroupPlace{"g" + std::to_string(i), c.knock}, [] { return Outcome{true, {}, ""}; },
                        [&](Outcome o) { knocksRefused += !o.ok; });
    }
    EXPECT_GT(knocksRefused, 0) << c.what;
    h.advance(50s);
    h.submit("new", 0, [] { return true; }, true);
    ASSERT_TRUE(h.waitForAnswers("new", 1)) << c.what;
    EXPECT_EQ(h.errorOf("new", 0), "") << c.what;
    for (size_t i = 0; i < WriteGroups::kMaxGroups; ++i) {
      const std::string id = "g" + std::to_string(i);
      ASSERT_TRUE(h.waitForAnswers(id, 1)) << c.what << " " << id;
      EXPECT_EQ(h.errorOf(id, 1), "call refused: the earlier calls of its group never came") << c.what;
      EXPECT_TRUE(h.ranOf(id).empty()) << c.what;
    }
  }
}

// The same rules through the bridge, with the file service writing to disk: each call is
// admitted and scope-checked on its own.
namespace {
// Sends real file commands through CommandBridge::dispatch, so each grouped call passes admission,
// header parsing and the file service's path checks on its own before its write reaches the disk.
struct GroupedWrites : test::FileServiceUnderHome {
  Authority authority{gen::kManifest.grant};
  std::vector<std::unique_ptr<Service>> services;
  std::unique_ptr<CommandBridge> bridge;
  WorkerPool pool{4, 8};  // destroyed first: its workers finish before the bridge goes
  std::mutex m;
  std::condition_variable cv;
  std::map<std::uint64_t, Outcome> answers;

  void SetUp() override {
    FileServiceUnderHome::SetUp();
    services.push_back(std::make_unique<FileSystemService>(scope));
    // The poster runs each answer at once on the thread that posts it, with no main thread
    // between.
    bridge = std::make_unique<CommandBridge>(authority, services, pool, [](std::function<void()> f) { f(); });
  }

  // fileMakeDirectory takes its path as JSON args with recursive set; the writes carry the raw
  // body "note <seq>" and their path percent-encoded in the path header.
  void send(std::uint64_t seq, const std::string& command, const std::string& path, std::string group, Caller caller = {"main", true}) {
    Command c;
    c.name = command;
    c.headers["group"] = std::move(group);
    if (command == "fileMakeDirectory") {
      c.args = {{"path", path}, {"options", {{"recursive", true}}}};
    } else {
      c.raw = true;
      std::string body = "note " + std::to_string(seq);
      c.body.assign(body.begin(), body.end());
      c.headers["path"] = test::percentEncoded(path, "-_.");
    }
    // Answers are keyed by the place given here, not read back from the header.
    bridge->dispatch(std::move(c), caller, {}, [this, seq](Outcome o) {
      std::lock_guard l(m);
      answers.emplace(seq, std::move(o));
      cv.notify_all();
    });
  }
  void waitFor(size_t n) {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, 5s, [&] { return answers.size() >= n; }));
  }
  std::string errorOf(std::uint64_t seq) {
    std::lock_guard l(m);
    return answers.at(seq).ok ? "" : answers.at(seq).error;
  }
};
}  // namespace

// A folder named 3.md makes the third write fail. Place 0 may fail harmlessly, 1 and 2 are
// written, 4 and 5 are refused, so the prepared 4.md keeps "before" and 5.md is never made. Each
// arrival order gets its own vault and group id.
TEST_F(GroupedWrites, TheThirdOfFiveWritesFailingLeavesTwoWrittenAndTwoNeverOnDisk) {
  int round = 0;
  for (const Seqs& arrival : {Seqs{0, 1, 2, 3, 4, 5}, Seqs{5, 4, 3, 2, 1, 0}, Seqs{0, 4, 5, 1, 2, 3}}) {
    const std::string dir = p("vault" + std::to_string(round++));
    fs::create_directories(dir + "/A/3.md");  // a folder where the third note goes
    {
      std::ofstream(dir + "/A/4.md") << "before";
    }
    answers.clear();
    for (auto seq : arrival) {
      if (seq == 0) send(0, "fileMakeDirectory", dir + "/A", "v" + std::to_string(round) + " 0 may-fail");
      else send(seq, "fileWriteText", dir + "/A/" + std::to_string(seq) + ".md", "v" + std::to_string(round) + " " + std::to_string(seq) + (seq == 5 ? " last" : ""));
    }
    waitFor(6);
    EXPECT_EQ(test::slurp(dir + "/A/1.md"), "note 1");
    EXPECT_EQ(test::slurp(dir + "/A/2.md"), "note 2");
    EXPECT_TRUE(fs::is_directory(dir + "/A/3.md"));
    EXPECT_NE(errorOf(3), "");
    EXPECT_EQ(errorOf(4), kAfterFailure);
    EXPECT_EQ(errorOf(5), kAfterFailure);
    EXPECT_EQ(test::slurp(dir + "/A/4.md"), "before");
    EXPECT_FALSE(fs::exists(dir + "/A/5.md"));
  }
}

// Place 1 fails in its own way in each case. A call refused before its group leaves place 1
// unfilled, so place 2 waits unanswered and two answers come; a forbidden path runs in the group
// and fails there, ending it and refusing place 2, so three come.
TEST_F(GroupedWrites, EveryCallOfAGroupIsAdmittedAndScopedOnItsOwn) {
  struct Case {
    const char* what;
    std::string command, path, group;
    Caller caller;
    std::string error;
  } cases[] = {
      {"not granted", "fileRemove", p("g/x.md"), "s1 1", {"main", true}, "command fileRemove not allowed"},
      {"from another window", "fileWriteText", p("g/x.md"), "s2 1", {"other", true}, "command fileWriteText not allowed"},
      {"from another origin", "fileWriteText", p("g/x.md"), "s3 1", {"main", false}, "command fileWriteText not allowed"},
      {"outside the scope", "fileWriteText", "/etc/kelvado-x.md", "s4 1", {"main", true}, "forbidden path: /etc/kelvado-x.md"},
      {"with a header that is not a place", "fileWriteText", p("g/x.md"), "s5 one", {"main", true}, "call refused: invalid group header"},
  };
  fs::create_directories(p("g"));
  for (auto& c : cases) {
    answers.clear();
    // The group id is the header's first two characters, so each case has a group of its own, s1
    // to s5.
    const std::string id = c.group.substr(0, 2);
    send(0, "fileWriteText", p("g/first-" + id + ".md"), id + " 0");
    send(1, c.command, c.path, c.group, c.caller);
    send(2, "fileWriteText", p("g/after-" + id + ".md"), id + " 2 last");
    waitFor(c.error.rfind("forbidden", 0) == 0 ? 3 : 2);
    EXPECT_EQ(errorOf(0), "") << c.what;
    EXPECT_EQ(errorOf(1), c.error) << c.what;
    EXPECT_FALSE(fs::exists(p("g/x.md"))) << c.what;
    // nothing after a call that failed its own checks runs
    EXPECT_FALSE(fs::exists(p("g/after-" + id + ".md"))) << c.what;
  }
}
