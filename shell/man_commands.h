// The man page's summary of every command, made from the command tables'
// own help texts so that the page and help cannot tell different stories.
#pragma once
#include <cstdio>

// Writes the COMMANDS section for help2man's --include (roff under a
// "[COMMANDS]" line): each command with its aliases, its arguments and its
// help text, in the order help lists them, then the help topics.
void print_man_commands(FILE* out);
