// SPDX-License-Identifier: MIT
// Deliberately empty: built as a module with the same toolchain and flags as
// libxpmplugin.so, it shows which writable data the toolchain adds by itself
// (see concurrency_test.cc).
