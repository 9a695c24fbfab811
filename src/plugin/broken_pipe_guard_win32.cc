// Windows has no SIGPIPE: a write into a closed pipe fails with an error
// (which libXpm ignores, as it ignores every failed write) and raises
// nothing that could end the host.
#include "plugin/broken_pipe_guard.h"

void StartBrokenPipeGuard(BrokenPipeGuard *guard) {
    guard->active = 0;
}

int EndBrokenPipeGuard(BrokenPipeGuard *guard) {
    guard->active = 0;
    return 0;
}
