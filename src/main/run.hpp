#pragma once
// Assembles the workstation on the desktop shell and runs its event loop on the main thread.

namespace vtq::shell {

// Does not come back while the application runs; answers the exit code when the loop ends.
int run(int argc, char** argv);

}  // namespace vtq::shell
