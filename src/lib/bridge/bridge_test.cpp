// Reply serialisation, argument parsing on the worker, and the lane for commands that wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/command_args.h"
#include "bridge/command_bridge.h"
#include "bridge/reply_json.h"
#include "manifest/manifest_data.h"

using namespace kelvado;
using nlohmann::json;
using namespace std::chrono_literals;

// Bytes that are not UTF-8, in keys as well as values, each become the replacement character EF BF
// BD: "\xfe\xff" yields two, the lone lead byte "\xc3" at a key's end yields one, while valid
// multi-byte text and null pass unchanged.
TEST(ReplyJson, TextThatIsNotUtf8IsReplacedNotFatal) {
  struct Case {
    json value;
    std::string text;
  } cases[] = {
      {json::array({{{"name", "\xff.md"}}}), "[{\"name\":\"\xef\xbf\xbd.md\"}]"},
      {json{{"x-h\xc3", "v\x80"}}, "{\"x-h\xef\xbf\xbd\":\"v\xef\xbf\xbd\"}"},
      {json("/home/u/\xfe\xff/a"), "\"/home/u/\xef\xbf\xbd\xef\xbf\xbd/a\""},
      {json("Gr\xc3\xbc\xc3\x9f" "e"), "\"Gr\xc3\xbc\xc3\x9f" "e\""},
      {json(nullptr), "null"},
  };
  for (auto& c : cases) {
    auto r = replyJson(c.value);
    EXPECT_TRUE(r.ok) << c.text;
    EXPECT_EQ(r.text, c.text);
    // The mended text must also parse back as JSON.
    EXPECT_NO_THROW((void)json::parse(r.text));
  }
}

namespace {
// Builds a dialogMessage command whose arguments still sit unparsed in the body.
Command withBody(std::string body) {
  Command c{"dialogMessage"};
  c.argsInBody = true;
  c.body.assign(body.begin(), body.end());
  return c;
}
// An empty result means parseArgs accepted the body; otherwise it is the CommandError text.
std::string errorOfParse(std::string body) {
  auto c = withBody(std::move(body));
  try {
    parseArgs(c);
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}
}  // namespace

// Brackets inside strings, even after an escaped quote, do not count; 64 levels pass and 65 fail
// since kMaxArgsDepth is 64; an empty body is accepted; text that is not JSON gets the bare prefix
// with no reason.
TEST(CommandArgs, NestingAndSizeAreCheckedBeforeParsing) {
  // jsonNesting refuses this after counting only 65 of its 100,000 levels.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const std::string deepMessage = "{\"message\":" + deep + "}";
  struct Case {
    std::string body, error;
  } cases[] = {
      {"{\"message\":\"hi\"}", ""},
      {"", ""},
      {"{\"message\":\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"}", ""},  // inside a string
      {"{\"message\":\"\\\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"}", ""},
      {deepMessage, "invalid args for command dialogMessage: nested too deeply"},
      {std::string(64, '[') + std::string(64, ']'), ""},
      {std::string(65, '[') + std::string(65, ']'), "invalid args for command dialogMessage: nested too deeply"},
      {"{not json", "invalid args for command dialogMessage"},
  };
  // Bodies run to 200,000 characters, so a failure prints only their first 80.
  for (auto& c : cases) EXPECT_EQ(errorOfParse(c.body), c.error) << c.body.substr(0, 80);
  auto ok = withBody("{\"message\":\"hi\"}");
  parseArgs(ok);
  EXPECT_EQ(ok.args["message"], "hi");
  // A body that parses is moved out of the command, leaving it empty.
  EXPECT_TRUE(ok.body.empty());
  // Spaces have no nesting, so only the size check, which runs first, can refuse this body.
  EXPECT_EQ(errorOfParse(std::string(kMaxArgsBytes + 1, ' ')), "invalid args for command dialogMessage: too large");
}

namespace {
// A service whose dialogs wait until released, beside a command that answers at once.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> waiting{0};
  void wait() {
    // Raised before the lock is taken, so the test can poll how many workers have entered a
    // dialog.
    ++waiting;
    std::unique_lock l(m);
    // The predicate lets a waiter arriving after release pass at once and ignores spurious
    // wakeups.
    cv.wait(l, [&] { return open; });
  }
  void release() {
    {
      std::lock_guard l(m);
      open = true;
    }
    // open stays true, so the gate never closes again.
    cv.notify_all();
  }
};
// Only dialogConfirm is declared as waiting, so the bridge sends it to its lane for waiting
// commands while fileReadText goes to the shared pool.
struct SlowDialogs : Service {
  Gate& gate;
  explicit SlowDialogs(Gate& g) : gate(g) {}
  std::string_view name() const override { return "slow"; }
  std::span<const std::string_view> commands() const override {
    static constexpr std::string_view c[] = {"dialogConfirm", "fileReadText"};
    return c;
  }
  bool waits(std::string_view c) const override { return c == "dialogConfirm"; }
  Reply run(const Command& c, CallContext&) override {
    if (c.name == "dialogConfirm") gate.wait();
    return json(c.args.value("message", std::string("read")));
  }
};
}  // namespace

TEST(Bridge, ShortCommandsAnswerWhileManyDialogsWait) {
  Gate gate;
  Authority authority(gen::kManifest.grant);
  std::vector<std::unique_ptr<Service>> services;
  services.push_back(std::make_unique<SlowDialogs>(gate));
  WorkerPool pool(2, 64);
  {
    // The poster runs each callback at once on the posting thread, so no main loop is needed; the
    // bridge's own block destroys it before the pool.
    CommandBridge bridge(authority, services, pool, [](std::function<void()> f) { f(); });
    std::atomic<int> answered{0};
    for (int i = 0; i < 100; ++i) bridge.dispatch(Command{"dialogConfirm"}, {"main", true}, {}, [&](Outcome) { ++answered; });
    // Polls for up to a second until 64 dialogs are blocked on the gate.
    for (int i = 0; i < 100 && gate.waiting < 64; ++i) std::this_thread::sleep_for(10ms);
    auto read = std::make_shared<std::promise<Outcome>>();
    auto f = read->get_future();
    Command c{"fileReadText"};
    c.argsInBody = true;
    std::string body = "{\"message\":\"short\"}";
    c.body.assign(body.begin(), body.end());
    // fileReadText is not a waiting command, so it must be answered within three seconds while the
    // dialogs hold their workers.
    bridge.dispatch(std::move(c), {"main", true}, {}, [read](Outcome o) { read->set_value(std::move(o)); });
    ASSERT_EQ(f.wait_for(3s), std::future_status::ready);
    auto o = f.get();
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_EQ(std::get<json>(o.reply), "short");  // parsed on the worker
    gate.release();
    // Once the gate opens, all 100 dialogs get three seconds to answer.
    for (int i = 0; i < 300 && answered < 100; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(answered, 100);
  }
}

// A group header makes groupPlace throw for dialogConfirm, so each dispatch is refused on the
// calling thread before any worker is used and the service never runs.
TEST(Bridge, DialogsThatNameAGroupAreRefusedAndLeaveTheSharedWorkersFree) {
  Gate gate;
  Authority authority(gen::kManifest.grant);
  std::vector<std::unique_ptr<Service>> services;
  services.push_back(std::make_unique<SlowDialogs>(gate));
  std::mutex m;
  std::vector<std::string> refusals;
  std::unique_ptr<CommandBridge> bridge;
  WorkerPool pool(2, 64);  // goes before the bridge: its workers finish what they hold first
  struct Release {
    Gate& gate;
    ~Release() { gate.release(); }  // before the workers are joined, whatever failed
  } release{gate};
  // The pointer is declared before the pool, so the bridge is destroyed after the release guard
  // and the pool.
  bridge = std::make_unique<CommandBridge>(authority, services, pool, [](std::function<void()> f) { f(); });
  for (int i = 0; i < 80; ++i) {
    Command c{"dialogConfirm"};
    c.headers["group"] = "d" + std::to_string(i) + " 0";
    bridge->dispatch(std::move(c), {"main", true}, {}, [&](Outcome o) {
      std::lock_guard l(m);
      refusals.push_back(o.ok ? "answered" : o.error);
    });
  }
  auto read = std::make_shared<std::promise<Outcome>>();
  auto f = read->get_future();
  Command c{"fileReadText"};
  // Arguments set directly leave argsInBody false, so parseArgs has nothing to do.
  c.args = {{"message", "short"}};
  bridge->dispatch(std::move(c), {"main", true}, {}, [read](Outcome o) { read->set_value(std::move(o)); });
  ASSERT_EQ(f.wait_for(3s), std::future_status::ready);
  auto o = f.get();
  EXPECT_TRUE(o.ok) << o.error;
  {
    std::lock_guard l(m);
    EXPECT_EQ(refusals, std::vector<std::string>(80, "call refused: dialogConfirm cannot run in a group"));
  }
  EXPECT_EQ(gate.waiting, 0);  // no dialog was shown
}

// Admission is checked in dispatch before the body is touched, so refused calls report "not
// allowed" although their body could not be parsed; only the admitted call reaches parseArgs and
// fails there on depth.
TEST(Bridge, ARefusedCommandsArgumentsAreNeverParsed) {
  Gate gate;
  Authority authority(gen::kManifest.grant);
  std::vector<std::unique_ptr<Service>> services;
  services.push_back(std::make_unique<SlowDialogs>(gate));
  WorkerPool pool(1);
  CommandBridge bridge(authority, services, pool, [](std::function<void()> f) { f(); });
  auto outcome = [&](std::string name, Caller caller) {
    Command c{std::move(name)};
    c.argsInBody = true;
    std::string body = std::string(100'000, '[');  // would fail to parse, deeply nested
    c.body.assign(body.begin(), body.end());
    std::promise<Outcome> p;
    auto f = p.get_future();
    // Capturing the promise by reference holds because f.get() waits until the callback has run.
    bridge.dispatch(std::move(c), caller, {}, [&](Outcome o) { p.set_value(std::move(o)); });
    return f.get().error;
  };
  EXPECT_EQ(outcome("fileRemove", {"main", true}), "command fileRemove not allowed");
  EXPECT_EQ(outcome("fileReadText", {"main", false}), "command fileReadText not allowed");
  EXPECT_EQ(outcome("fileReadText", {"main", true}), "invalid args for command fileReadText: nested too deeply");
  // admits applies only the authority's check, here for a caller of another name.
  EXPECT_FALSE(bridge.admits("fileReadText", {"other", true}));
  EXPECT_TRUE(bridge.admits("fileReadText", {"main", true}));
}
