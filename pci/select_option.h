// The selectors every program takes, in the syntax of lspci and setpci:
// -s [[[[DOMAIN]:]BUS]:][DEV][.[FN]] and -d [VENDOR]:[DEVICE], hexadecimal,
// each field empty or "*" for any value.  The start-up then selects the
// first registered device that matches (both, when both are given) instead
// of the first device of the maker, and ends the program when none does.
#pragma once

#include "kavrin/program.h"

// Each takes the option's text: -1 (go on), or 2 after one line on
// standard error when the text is no selector.  A later one of the same
// kind replaces an earlier one.
int pciSlotSelector(const char* text);
int pciIdSelector(const char* text);

inline constexpr program_option PCI_SLOT_OPTION{
    "slot", 's', "SLOT", "select the device at [[[[DOM]:]BUS]:][DEV][.[FN]], in hex",
    pciSlotSelector};
inline constexpr program_option PCI_ID_OPTION{
    "id", 'd', "ID", "select the device with [VENDOR]:[DEVICE], in hex", pciIdSelector};
