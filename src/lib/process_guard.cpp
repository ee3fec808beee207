#include "lib/process_guard.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vtq {

bool keep_memory_private() {
    bool ok = true;
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        std::fprintf(stderr, "cannot make the process undumpable: %s\n", std::strerror(errno));
        ok = false;
    }
    // Only the soft limit: the programs this one starts (the installer) may raise it again.
    rlimit core{};
    if (::getrlimit(RLIMIT_CORE, &core) == 0) {
        core.rlim_cur = 0;
        if (::setrlimit(RLIMIT_CORE, &core) != 0) {
            std::fprintf(stderr, "cannot set the core size limit to 0: %s\n",
                         std::strerror(errno));
            ok = false;
        }
    }
    return ok;
}

}  // namespace vtq
