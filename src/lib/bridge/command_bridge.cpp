/*
 * Routes each admitted command to the first service that registered its name, either at once
 * through call or through dispatch, which sends it to a write group, the lane for waiting commands
 * or the shared pool. Each outcome of dispatch, refusals included, reaches its callback through
 * the main-thread poster, and arguments are parsed only in runNow, after admission.
 */
#include "bridge/command_bridge.h"

#include "bridge/command_args.h"
#include "bridge/write_groups.h"

namespace kelvado {

std::string commandNotHandled(std::string_view command) { return "command " + std::string(command) + " not found"; }

// A name that a later service repeats is skipped, so only its owner's waits answer decides which
// lane it takes.
CommandBridge::CommandBridge(const Authority& authority, std::vector<std::unique_ptr<Service>>& services, WorkerPool& pool,
                             MainThreadPoster poster)
    : authority_(authority), pool_(pool), poster_(std::move(poster)), groups_(std::make_unique<WriteGroups>(pool)) {
  // The first service registered for a name owns it.
  for (auto& s : services)
    for (auto c : s->commands())
      if (owners_.emplace(std::string(c), s.get()).second && s->waits(c)) waiting_.emplace(c);
}

CommandBridge::~CommandBridge() = default;

bool CommandBridge::admits(std::string_view command, const Caller& caller) const {
  return authority_.admit(command, caller) == Admission::Admitted;
}

Outcome CommandBridge::runNow(Command& cmd, CallContext& ctx) {
  Outcome o;
  auto it = owners_.find(cmd.name);
  if (it == owners_.end()) {
    o.error = commandNotHandled(cmd.name);
    return o;
  }
  // parseArgs runs inside the try, so bad arguments become an error outcome just like a failing
  // service.
  try {
    parseArgs(cmd);
    o.reply = it->second->run(cmd, ctx);
    o.ok = true;
  } catch (const CommandError& e) {
    o.error = e.what();
  } catch (const std::exception& e) {
    o.error = e.what();
  }
  return o;
}

Outcome CommandBridge::call(const Command& cmd, const Caller& caller, CallContext ctx) {
  if (authority_.admit(cmd.name, caller) != Admission::Admitted) return Outcome{false, {}, commandNotAllowed(cmd.name)};
  // Copied because parseArgs rewrites the command's body and args.
  Command copy = cmd;
  return runNow(copy, ctx);
}

void CommandBridge::dispatch(Command cmd, const Caller& caller, CallContext ctx, std::function<void(Outcome)> done) {
  if (authority_.admit(cmd.name, caller) != Admission::Admitted) {
    Outcome o{false, {}, commandNotAllowed(cmd.name)};
    poster_([done = std::move(done), o = std::move(o)]() mutable { done(std::move(o)); });
    return;
  }
  std::optional<GroupPlace> place;
  try {
    place = groupPlace(cmd.name, cmd.headers);
  } catch (const CommandError& e) {
    Outcome o{false, {}, e.what()};
    poster_([done = std::move(done), o = std::move(o)]() mutable { done(std::move(o)); });
    return;
  }
  if (place) {
    // Shared by the run closure and the observer, which both need the command.
    auto command = std::make_shared<Command>(std::move(cmd));
    WriteGroups::RunObserver observer;
    if (groupedRuns_) observer = [this, command](const GroupPlace& p) { groupedRuns_(command->name, p); };
    groups_->submit(
        std::move(*place), [this, command, ctx]() mutable { return runNow(*command, ctx); },
        [this, done = std::move(done)](Outcome o) {
          // The outcome moves into a shared pointer so the posted closure stays copyable, as
          // std::function requires.
          auto shared = std::make_shared<Outcome>(std::move(o));
          poster_([done, shared] { done(std::move(*shared)); });
        },
        std::move(observer));
    return;
  }
  // Commands whose owner says they wait go to waitingPool_, so they cannot hold the shared pool's
  // workers.
  WorkerPool& pool = waiting_.count(cmd.name) ? waitingPool_ : pool_;
  pool.post([this, cmd = std::move(cmd), ctx, done = std::move(done)]() mutable {
    auto o = std::make_shared<Outcome>(runNow(cmd, ctx));
    poster_([done = std::move(done), o] { done(std::move(*o)); });
  });
}

}  // namespace kelvado
