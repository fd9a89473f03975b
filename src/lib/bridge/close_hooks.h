// The hooks of ChannelSink::whenClosed for a sink whose document can go away.
#pragma once
#include <mutex>
#include <vector>

#include "bridge/service.h"

namespace kelvado {

class CloseHooks {
 public:
  void add(const CloseHook& hook) {
    {
      std::lock_guard l(mutex_);
      if (!closed_) {
        // Hooks of streams that have ended are dropped here, so a long-lived page keeps none.
        std::erase_if(hooks_, [](const std::weak_ptr<std::function<void()>>& h) { return h.expired(); });
        hooks_.push_back(hook);
        return;
      }
    }
    (*hook)();
  }
  // Runs every hook still held; later ones run as they are added.
  void close() {
    std::vector<std::weak_ptr<std::function<void()>>> run;
    {
      std::lock_guard l(mutex_);
      closed_ = true;
      run.swap(hooks_);
    }
    for (auto& h : run)
      if (auto hook = h.lock()) (*hook)();
  }

 private:
  std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::weak_ptr<std::function<void()>>> hooks_;
};

}  // namespace kelvado
