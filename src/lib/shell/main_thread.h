// The main thread owns GTK and the web view; everything else reaches them through here.
#pragma once

#include <functional>
#include <future>
#include <memory>

namespace kelvado::shell {

// Runs `fn` on the main thread (GTK's default main context), from any thread.
void postToMain(std::function<void()> fn);

// Starts work on the main thread and waits for the result it hands to its promise, which may
// come later (when a dialog answers). Worker threads only: the main thread would wait for itself.
template <typename T>
T onMain(std::function<void(std::shared_ptr<std::promise<T>>)> start) {
  auto done = std::make_shared<std::promise<T>>();
  auto result = done->get_future();
  postToMain([start, done] { start(done); });
  return result.get();
}

}  // namespace kelvado::shell
