#include "bridge/command_bridge.h"

#include "bridge/command_args.h"

namespace kelvado {

std::string commandNotHandled(std::string_view command) { return "command " + std::string(command) + " not found"; }

CommandBridge::CommandBridge(const Authority& authority, std::vector<std::unique_ptr<Service>>& services, WorkerPool& pool,
                             MainThreadPoster poster)
    : authority_(authority), pool_(pool), poster_(std::move(poster)) {
  // The first service registered for a name owns it.
  for (auto& s : services)
    for (auto c : s->commands())
      if (owners_.emplace(std::string(c), s.get()).second && s->waits(c)) waiting_.emplace(c);
}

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
  Command copy = cmd;
  return runNow(copy, ctx);
}

void CommandBridge::dispatch(Command cmd, const Caller& caller, CallContext ctx, std::function<void(Outcome)> done) {
  if (authority_.admit(cmd.name, caller) != Admission::Admitted) {
    Outcome o{false, {}, commandNotAllowed(cmd.name)};
    poster_([done = std::move(done), o = std::move(o)]() mutable { done(std::move(o)); });
    return;
  }
  WorkerPool& pool = waiting_.count(cmd.name) ? waitingPool_ : pool_;
  pool.post([this, cmd = std::move(cmd), ctx, done = std::move(done)]() mutable {
    auto o = std::make_shared<Outcome>(runNow(cmd, ctx));
    poster_([done = std::move(done), o] { done(std::move(*o)); });
  });
}

}  // namespace kelvado
