// The COMMANDS section of the man pages, from cmd_table.  The build runs each
// program with the hidden option --man-commands and hands the text to
// help2man, so a command added to a table is on its page at the next build.
#include "shell/man_commands.h"

#include <cstdint>
#include <cstring>

#include "shell/cmd_table.h"

namespace {

// Text as roff: a backslash and a minus are escaped, and a line that would
// begin with a control character is guarded.
void put_roff(FILE* out, const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        if ((i == 0 || s[i - 1] == '\n') && (c == '.' || c == '\''))
            std::fputs("\\&", out);
        if (c == '\\') std::fputs("\\e", out);
        else if (c == '-') std::fputs("\\-", out);
        else std::fputc(c, out);
    }
}

size_t leading_blanks(const char* s, size_t n) {
    size_t k = 0;
    while (k < n && (s[k] == ' ' || s[k] == '\t')) ++k;
    return k;
}

// The description, line by line, filled as roff fills prose; an indentation
// that every line shares is dropped, and a line indented beyond it (an
// example) stands on a line of its own, as does the gap of an empty line.
void put_description(FILE* out, const char* text) {
    size_t common = SIZE_MAX;
    for (const char* p = text; *p;) {
        size_t n = std::strcspn(p, "\n");
        if (leading_blanks(p, n) < n && leading_blanks(p, n) < common) common = leading_blanks(p, n);
        p += n;
        if (*p) ++p;
    }
    if (common == SIZE_MAX) common = 0;
    for (const char* p = text; *p;) {
        size_t n = std::strcspn(p, "\n");
        size_t skip = leading_blanks(p, n) < n ? common : n;
        if (skip == n) {
            if (p != text && p[n] != '\0') std::fputs(".sp\n", out);
        } else {
            put_roff(out, p + skip, n - skip);
            std::fputc('\n', out);
            if (leading_blanks(p, n) > common) std::fputs(".br\n", out);
        }
        p += n;
        if (*p) ++p;
    }
}

bool is_topic(const cmd_struct* row) { return row->cmd.func == no_func; }

// One row with the aliases that follow it.  A command's first help line is
// its arguments; a topic's text is all description.
void put_row(FILE* out, const cmd_struct* row) {
    const char* help = row->help_msg != nullptr ? row->help_msg : "";
    std::fputs(".TP\n\\fB", out);
    put_roff(out, row->cmd_str, std::strlen(row->cmd_str));
    std::fputs("\\fR", out);
    for (const cmd_struct* a = row + 1; a->cmd_str != nullptr && a->help_msg == ALIAS_MARK; ++a) {
        std::fputs(", \\fB", out);
        put_roff(out, a->cmd_str, std::strlen(a->cmd_str));
        std::fputs("\\fR", out);
    }
    const char* desc = help;
    if (!is_topic(row)) {
        size_t n = std::strcspn(help, "\n");
        if (n > 0) {
            std::fputs(" \\fI", out);
            put_roff(out, help, n);
            std::fputs("\\fR", out);
        }
        desc = help[n] ? help + n + 1 : help + n;
    }
    std::fputc('\n', out);
    put_description(out, desc);
}

void put_rows(FILE* out, const cmd_struct* table, bool topics) {
    for (const cmd_struct* row = table; row->cmd_str != nullptr; ++row) {
        if (row->cmd_str == SUBTABLE_MARK) put_rows(out, row->cmd.tbl, topics);
        else if (row->help_msg != ALIAS_MARK && is_topic(row) == topics) put_row(out, row);
    }
}

}  // namespace

void print_man_commands(FILE* out) {
    std::fputs("[COMMANDS]\n"
               "Each command as \\fBhelp\\fR \\fIname\\fR shows it at the prompt: its name and aliases,\n"
               "its arguments (\\fI[item]\\fR is optional, \\fIitem...\\fR may be repeated), and what it\n"
               "does.  Numbers are hexadecimal unless \\fBbase\\fR says otherwise; the user's guide\n"
               "(see \\fBFILES\\fR) shows the command language with examples.\n",
               out);
    put_rows(out, cmd_table, false);
    std::fputs(".SS \"Help topics\"\n", out);
    put_rows(out, cmd_table, true);
}
