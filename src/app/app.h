#pragma once

namespace kavro {

// The whole life of the host: registers the services, builds the application and runs its event loop.
// Returns the process exit code.
int run(int argc, char** argv);

}  // namespace kavro
