#pragma once

// The converter family: the base classes and every converter of the framework.
#include "kernel/main/parameters/CastClassBase.h"
#include "kernel/main/parameters/ListCastClasses.h"
#include "kernel/main/parameters/ScalarCastClasses.h"
