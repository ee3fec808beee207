// The workstation: the desktop shell with the local back end started beside it.
#include <unistd.h>

#include <cstdio>

#include "lib/panic.hpp"
#include "main/run.hpp"

int main(int argc, char** argv) {
    vtq::line_buffered_streams();
    int code = 101;
    try {
        code = vtq::shell::run(argc, argv);
    } catch (const vtq::Panic&) {
        code = 101;  // the hook has logged and reported it
    }
    // Nothing is closed beyond the end of the process: back-end threads may still be serving.
    std::fflush(nullptr);
    ::_exit(code);
}
