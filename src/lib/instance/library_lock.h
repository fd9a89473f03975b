// One library is open in one process. Each window holds the whole library in memory and writes
// all of it, and each web view keeps its own copy of the storage, so two processes on the same
// data folder would overwrite each other's work unseen. The process that opens the library
// holds a lock on a file in its data folder for as long as it runs (the system lets it go when
// the process ends, however it ends), and answers later starts through a socket beside it: a
// later start hands over what it was started with, the running process brings its window to
// the front, and the later start ends without opening the library.
//
// "The same library" is the same data folder: processes of other users, or of the same user
// with other XDG folders, are never seen, whatever display or session bus they share.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "authority/unique_fd.h"

namespace kelvado {

// What a later start hands to the running process.
struct LaterStart {
  std::vector<std::string> args;  // its arguments
  // The launcher's startup-notification id or activation token (DESKTOP_STARTUP_ID,
  // XDG_ACTIVATION_TOKEN): with it the running window may take the focus the launch was given.
  std::string activationToken;
};

// The running process's answer to a later start.
enum class Presented {
  Shown,        // its window is in front
  NoWindowYet,  // it is starting, or waits for a WebDriver session to ask for its window
  Closing,      // its window is gone and the process is ending: the library is about to be free
};

// Held by the one process that has the library open.
class LibraryLock {
 public:
  LibraryLock(UniqueFd lock, UniqueFd listener) : lock_(std::move(lock)), listener_(std::move(listener)) {}
  ~LibraryLock();
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

  // Answers each later start on a thread of its own: `present` runs there for each and its
  // answer goes back; nullopt gives none (the later start then tells the user it got none).
  void answer(std::function<std::optional<Presented>(const LaterStart&)> present);

 private:
  UniqueFd lock_, listener_, stop_, stopWrite_;
  std::thread thread_;
};

struct LibraryStart {
  enum Outcome {
    Opened,       // this process has the library: `lock` holds it
    HandedOver,   // the running process took the start over; this one ends
    Unreachable,  // another process holds the library and gave no answer within the patience
    Failed,       // the lock could not be taken at all: `error`
  } outcome;
  std::unique_ptr<LibraryLock> lock;
  std::string error;  // Failed: why; Opened: what keeps later starts from reaching this process, if anything
};

// Opens the library whose data folder is `folder` (made when missing), or hands `start` to
// the process that has it open. A holder that is ending lets go within the patience, and the
// library is then opened here; a holder that does not answer within it is Unreachable.
LibraryStart openLibrary(const std::string& folder, const LaterStart& start, std::chrono::milliseconds patience);

// The files in the data folder: the lock, and the socket later starts reach the holder through.
inline constexpr std::string_view kLockFile = "instance.lock";
inline constexpr std::string_view kSocketFile = "instance.socket";

}  // namespace kelvado
