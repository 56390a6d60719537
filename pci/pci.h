// Bridge tools: start-up and what other modules call.
#pragma once
#include <cstdint>

// Bridge start-up: 1 when the device registry was built.
uint16_t InitPci();
