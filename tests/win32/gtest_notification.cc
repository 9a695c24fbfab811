// SPDX-License-Identifier: MIT
// The Win32 Notification declared in gtest/internal/custom/gtest-port.h.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

namespace testing {
namespace internal {

Notification::Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    GTEST_CHECK_(event_ != nullptr) << "CreateEvent failed";
}

Notification::~Notification() {
    CloseHandle(event_);
}

void Notification::Notify() {
    SetEvent(event_);
}

void Notification::WaitForNotification() {
    WaitForSingleObject(event_, INFINITE);
}

}  // namespace internal
}  // namespace testing
