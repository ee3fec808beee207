#include "lib/local_server.hpp"

#include <cstdio>

namespace vtq {

int run_local_api() {
    std::fputs("vtq-local-api: start-up task not built yet\n", stderr);
    return 101;
}

}  // namespace vtq
