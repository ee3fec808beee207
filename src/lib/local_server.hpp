#pragma once

namespace vtq {

// Entry of the headless back end: runs the start-up task in the foreground. Returns the exit code.
int run_local_api();

}  // namespace vtq
