// Help, generated from the command tables: every row carries its own text,
// whose first line is the argument syntax.
#include "kavrin/failure.h"
#include "shell/cmd_table.h"
#include "shell/mon.h"
#include "shell/scan.h"

// Output column of the name overview, from 0 at the start of a line.
static int16_t curr_col;

static const char* help_text(const cmd_struct* row) {
    return row->help_msg != nullptr ? row->help_msg : "";
}

void help() {
    cmd_ptr = skip_white(cmd_ptr);
    if (*cmd_ptr == '*') {
        ++cmd_ptr;
        help_list(cmd_table);
    } else if (isterm(*cmd_ptr)) {
        std::printf("HELP is available for the following commands:\n");
        curr_col = 0;
        help_all(cmd_table);
        std::printf("\nFor more information, type HELP command.\n");
    } else {
        help_individual(cmd_lookup(cmd_table));
        cmd_ptr = skip_to_delim(cmd_ptr);
    }
}

// An alias has no text of its own: the tables put it right behind the row
// whose help it shares.
void help_individual(const cmd_struct* table_ptr) {
    if (table_ptr == nullptr) {
        failmsg("There is no HELP for %s\n", cmd_ptr);
        return;
    }
    while (table_ptr->help_msg == ALIAS_MARK) --table_ptr;
    std::printf("%s %s\n", table_ptr->cmd_str, help_text(table_ptr));
}

void help_all(const cmd_struct* table_ptr) {
    for (const cmd_struct* row = table_ptr; row->cmd_str != nullptr; ++row) {
        if (row->cmd_str == SUBTABLE_MARK) help_all(row->cmd.tbl);
        else print_cols(row->cmd_str, 12);
    }
}

void help_list(const cmd_struct* table_ptr) {
    for (const cmd_struct* row = table_ptr; row->cmd_str != nullptr; ++row) {
        if (row->cmd_str == SUBTABLE_MARK) help_list(row->cmd.tbl);
        // KEPT: an alias prints its command's help once more (dl twice, help
        // three times), as help* always listed them.
        else help_individual(row);
    }
}

static bool at_stop(int16_t col_width) { return (curr_col - 4) % col_width == 0; }

static void put_col(char c) {
    std::putchar(c);
    curr_col = (c == '\n') ? 0 : static_cast<int16_t>(curr_col + 1);
}

// Stops are at columns 4, 4 + width, ...; a name that would pass column 80
// starts a new line, and a name of width or more characters is cut at the
// next stop.
void print_cols(const char* ptr, int16_t col_width) {
    if (col_width <= 0) return;
    while (!at_stop(col_width)) put_col(' ');
    if (curr_col + col_width > 80) {
        put_col('\n');
        while (!at_stop(col_width)) put_col(' ');
    }
    for (; *ptr != '\0'; ++ptr) {
        put_col(*ptr);
        if (at_stop(col_width)) break;
    }
}
