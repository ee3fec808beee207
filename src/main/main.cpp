// The workstation: the desktop shell with the local back end started beside it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "lib/error_reporting.hpp"
#include "lib/panic.hpp"
#include "lib/process_guard.hpp"
#include "main/run.hpp"

int main(int argc, char** argv) {
    // Before any key or token is made: neither may reach a core file or another process.
    vtq::keep_memory_private();
    vtq::line_buffered_streams();
    // Error reporting first, so that every later panic is reported; the DSN is a setting.
    vtq::ErrorReportingOptions reporting;
    if (const char* dsn = std::getenv("VTQ_ERROR_REPORT_DSN")) reporting.dsn = dsn;
    vtq::init_error_reporting(std::move(reporting));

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
