/*
 * A thread pool that starts minThreads workers and adds one at each post while queued jobs
 * outnumber idle workers, up to max_. Workers never exit early: after stopping_ is set, each still
 * takes queued jobs and returns only once the queue is empty.
 */
#include "bridge/worker_pool.h"

#include <pthread.h>

namespace kelvado {

WorkerPool::WorkerPool(size_t minThreads, size_t maxThreads) : max_(maxThreads) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < minThreads; ++i) threads_.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // idle_ counts workers waiting on cv_, so with 2 idle and 3 queued jobs a new thread starts.
  if (idle_ < jobs_.size() && threads_.size() < max_) threads_.emplace_back([this] { loop(); });
  cv_.notify_one();
}

void WorkerPool::loop() {
  pthread_setname_np(pthread_self(), "kelvado-worker");
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // stopping
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace kelvado
