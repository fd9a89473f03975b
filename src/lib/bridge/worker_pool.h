#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvado {

// Runs commands off the main thread. Grows when every worker is busy, because some commands
// (an open dialog, a streaming HTTP body) hold their worker for as long as they last.
class WorkerPool {
 public:
  explicit WorkerPool(size_t minThreads = 4, size_t maxThreads = 64);
  ~WorkerPool();
  void post(std::function<void()> job);

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0, max_;
  bool stopping_ = false;
};

}  // namespace kelvado
