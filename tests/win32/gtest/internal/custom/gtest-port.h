// SPDX-License-Identifier: MIT
// GoogleTest's port customisation for the Windows build, found before the
// empty one of Debian's sources. GoogleTest's own Notification is built on
// std::mutex and std::condition_variable, which libstdc++ does not have in
// mingw's win32 thread model; this one waits on a Win32 event instead.
#ifndef XPMPLUGIN_GTEST_CUSTOM_PORT_H
#define XPMPLUGIN_GTEST_CUSTOM_PORT_H

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

// Lets a controller thread hold back new threads until Notify.
class Notification {
public:
    Notification();
    ~Notification();
    Notification(const Notification &) = delete;
    Notification &operator=(const Notification &) = delete;
    void Notify();
    void WaitForNotification();

private:
    void *event_;  // a manual-reset event; HANDLE without <windows.h>
};

}  // namespace internal
}  // namespace testing

#endif
