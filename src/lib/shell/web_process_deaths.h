// What the window does when its web process ends under it (a crash in a media decoder, the
// system's memory limit). The page holds nothing the library needs: it saves the library after
// every change, so loading it again brings the window back as the user left it. A page that
// dies again and again is not loaded again, or the window would only ever be loading.
// Portable: the shell's signal handler feeds it and does what it answers.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

namespace kelvado::shell {

enum class AfterDeath { Reload, GiveUp };

// Why the web process ended, as far as the window needs to tell the user.
enum class DeathCause { Crashed, OutOfMemory };

// Counts the deaths of one window's web process.
class WebProcessDeaths {
 public:
  using Clock = std::chrono::steady_clock;
  // This many deaths within this long, and the page is not loaded again.
  static constexpr std::size_t kLimit = 3;
  static constexpr Clock::duration kSpan = std::chrono::seconds(60);

  // A death at `at`: load the page again, or give up. Once given up, the window stays given up.
  AfterDeath died(Clock::time_point at) {
    if (gaveUp_) return AfterDeath::GiveUp;
    while (!recent_.empty() && at - recent_.front() >= kSpan) recent_.pop_front();
    recent_.push_back(at);
    if (recent_.size() >= kLimit) {
      gaveUp_ = true;
      recent_.clear();
      return AfterDeath::GiveUp;
    }
    return AfterDeath::Reload;
  }

 private:
  std::deque<Clock::time_point> recent_;
  bool gaveUp_ = false;
};

// The text of the native message that tells the user what happened.
inline std::string webProcessDeathMessage(AfterDeath after, DeathCause cause) {
  const std::string what = cause == DeathCause::OutOfMemory ? "The window's page ran out of memory and stopped."
                                                            : "The window's page stopped unexpectedly.";
  if (after == AfterDeath::Reload)
    return what + " It has been loaded again. The library is saved after every change, so it is as you left it; "
                  "a dialog that was open must be opened again.";
  return what + " It stopped " + std::to_string(WebProcessDeaths::kLimit) +
         " times within a minute, so it is not loaded again. The library is saved after every change: close the "
         "application and start it again.";
}

}  // namespace kelvado::shell
