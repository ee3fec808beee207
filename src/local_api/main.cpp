// The local back end alone, in the foreground.
#include "local_api/local_server.hpp"

int main() { return vtq::run_local_api(); }
