#pragma once

namespace kelvado {

// The host's whole life: services registered, context built on its own thread, window shell
// built and its event loop run until the window closes. Returns the exit status.
int run(int argc, char** argv);

}  // namespace kelvado
