// Decodes nothing itself: the shell hands it a Command and the caller's identity. It admits the
// command against the grant, runs it on the worker pool and hands the outcome to the poster,
// which brings it back to the main thread.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "authority/authority.h"
#include "bridge/service.h"
#include "bridge/worker_pool.h"

namespace kelvado {

struct GroupPlace;
class WriteGroups;

struct Outcome {
  bool ok = false;
  Reply reply;
  std::string error;
};

using MainThreadPoster = std::function<void(std::function<void()>)>;

class CommandBridge {
 public:
  CommandBridge(const Authority& authority, std::vector<std::unique_ptr<Service>>& services, WorkerPool& pool,
                MainThreadPoster poster);
  ~CommandBridge();

  // `done` runs through the poster (on the main thread in the host). A refused command never
  // reaches the pool; JSON arguments left in the body are parsed on the worker. A file write
  // that names its place in an ordered group (write_groups.h) runs in its group's turn; any other
  // command that names a group is refused, so a waiting one keeps its own workers.
  void dispatch(Command cmd, const Caller& caller, CallContext ctx, std::function<void(Outcome)> done);

  // Synchronous form for tests and the benchmark: admission and run on the calling thread.
  Outcome call(const Command& cmd, const Caller& caller, CallContext ctx = {});

  // Whether a call would be admitted: lets a transport refuse before it reads a body.
  bool admits(std::string_view command, const Caller& caller) const;

  // Test builds: told about each grouped command right before it runs, on its worker.
  using GroupedRunObserver = std::function<void(std::string_view command, const GroupPlace&)>;
  void observeGroupedRuns(GroupedRunObserver observer) { groupedRuns_ = std::move(observer); }

 private:
  Outcome runNow(Command& cmd, CallContext& ctx);
  const Authority& authority_;
  std::unordered_map<std::string, Service*> owners_;
  std::unordered_set<std::string> waiting_;
  WorkerPool& pool_;
  // Dialogs and HTTP waits run here, so a page that opens many of them leaves the workers of
  // every other command free.
  WorkerPool waitingPool_{0, 64};
  MainThreadPoster poster_;
  std::unique_ptr<WriteGroups> groups_;
  GroupedRunObserver groupedRuns_;
};

std::string commandNotHandled(std::string_view command);

}  // namespace kelvado
