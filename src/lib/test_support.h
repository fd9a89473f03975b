// Helpers shared by the host's unit tests.
#pragma once

#include <functional>
#include <string>

#include "bridge/service.h"

namespace kelvado::test {

/** The text of the CommandError that `f` throws, or "" when it throws none. */
inline std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

}  // namespace kelvado::test
