// Shared between the console's terminal and key files.
#pragma once

// The descriptor keys are read from (standard input unless a test chose).
int console_fd();
