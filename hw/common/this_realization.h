// The table of the realization that this library is built for, for the
// front end's files only.  Each realization's library names its table's
// header in KAVRIN_HW_TABLE.  Every field without a default is a service
// the front end calls: a table must fill in all of them.
#pragma once

#include "hw/common/realization.h"

#ifndef KAVRIN_HW_TABLE
#error "KAVRIN_HW_TABLE names the realization's table header (hw/CMakeLists.txt, win/, lx/)"
#endif
#include KAVRIN_HW_TABLE

