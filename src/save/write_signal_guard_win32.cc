// SPDX-License-Identifier: MIT
// Windows has neither SIGPIPE nor SIGXFSZ: a write into a closed pipe or
// past a size limit fails with an error (which libXpm ignores, as it
// ignores every failed write; the save check finds the loss) and raises
// nothing that could end the host.
#include "save/save.h"

void StartWriteSignalGuard(WriteSignalGuard *guard) {
    guard->blocked = 0;
}

int EndWriteSignalGuard(WriteSignalGuard *guard) {
    guard->blocked = 0;
    return 0;
}
