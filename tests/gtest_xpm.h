// SPDX-License-Identifier: MIT
// GoogleTest and libXpm in one translation unit: Xlib's macros None and Bool
// would otherwise rename parts of GoogleTest, so GoogleTest comes first and
// the macros are dropped after libXpm's header.
#ifndef XPMPLUGIN_GTEST_XPM_H
#define XPMPLUGIN_GTEST_XPM_H

#include <gtest/gtest.h>
#include "libxpm.h"

#undef None
#undef Bool
#undef Status
#undef True
#undef False

#endif
