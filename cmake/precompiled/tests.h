// The tests' precompiled headers: the project's common set and Qt Test, built once and
// shared by every test executable (they are all compiled with the same options).
#pragma once

#include "common.h"

#ifdef __cplusplus
#include <QtTest/QtTest>
#endif
