#pragma once

// The converter family: the base classes and every converter of the framework.
#include "kernel/main/CastClassBase.h"
#include "kernel/main/ListCastClasses.h"
#include "kernel/main/ScalarCastClasses.h"
