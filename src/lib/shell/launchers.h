// What opens an address outside the app: the system's default handler, or in test builds a
// log of the addresses.
#pragma once

#include <memory>
#include <string>

#include "bridge/service.h"

namespace kelvado::shell {

// The system's default handler for the address's scheme (GIO), started from the main thread.
std::unique_ptr<UriLauncher> newDefaultHandlerLauncher();

// Test builds only: appends each address to `file`, one a line, instead of starting a program.
std::unique_ptr<UriLauncher> newRecordingLauncher(std::string file);

}  // namespace kelvado::shell
