// The command line: the options every program shares (help, version, -c,
// -q, -e), the program's own from its program_info, and the FILE operand.
// Usage errors end with status 2, as Linux commands do.
#include "shell/options.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kavrin/failure.h"
#include "kavrin/program.h"
#include "shell/cmdlin.h"
#include "shell/man_commands.h"
#include "shell/mon.h"

uint16_t quiet_flag = 0;
uint16_t script_flag = 0;
uint16_t errexit_flag = 0;

namespace {

constexpr int STATUS_USAGE = 2;

// The shared options, in the order the usage lists them (help and version
// come after the program's own).
struct shared_option {
    const char* name;
    char letter;
    const char* arg;
    const char* help;
};
const shared_option shared_first[] = {
    {"command", 'c', "LINE", "run LINE as a typed line after the start-up, then end;"},
    {nullptr, 0, nullptr, "may be given several times: the lines run in order"},
    {"quiet", 'q', nullptr, "no banner and no device list; in a script no prompt"},
    {nullptr, 0, nullptr, "and no echo of its lines"},
    {"errexit", 'e', nullptr, "in a script (-c, FILE or a pipe), end with status 1"},
    {nullptr, 0, nullptr, "at the first command that reports an error"},
};
const shared_option shared_last[] = {
    {"help", 'h', nullptr, "show this help and end"},
    {"version", 'V', nullptr, "show the version and the build and end"},
};

constexpr int HELP_COLUMN = 24;

void usage_row(FILE* out, char letter, const char* name, const char* arg, const char* help) {
    int n = 0;
    if (name == nullptr) {
        n = std::fprintf(out, "  ");
    } else if (letter != 0) {
        n = std::fprintf(out, "  -%c, --%s%s%s", letter, name, arg ? "=" : "", arg ? arg : "");
    } else {
        n = std::fprintf(out, "      --%s%s%s", name, arg ? "=" : "", arg ? arg : "");
    }
    if (n >= HELP_COLUMN - 1) {
        std::fprintf(out, "\n");
        n = 0;
    }
    std::fprintf(out, "%*s%s\n", HELP_COLUMN - n, "", help);
}

void usage(FILE* out) {
    std::fprintf(out,
                 "Usage: %s [OPTION]... [FILE]\n"
                 "The Kavrin hardware monitor for boards with the Zelkor PCI bridge chips:\n"
                 "%s.\n"
                 "\n"
                 "With FILE, the monitor runs that command file after its start-up, as the\n"
                 "read command runs one (any path works), and ends; a FILE of - is standard\n"
                 "input, taken as a script even at a terminal.  With -c, it runs the\n"
                 "given lines and ends.  Otherwise it reads command lines from the keyboard,\n"
                 "or from standard input when that is a pipe or a file.\n"
                 "\n",
                 this_program.name, this_program.build);
    for (const shared_option& o : shared_first) usage_row(out, o.letter, o.name, o.arg, o.help);
    for (const program_option* o = this_program.options; o->name != nullptr; ++o)
        usage_row(out, o->letter, o->name, o->arg, o->help);
    for (const shared_option& o : shared_last) usage_row(out, o.letter, o.name, o.arg, o.help);
    std::fprintf(out,
                 "\n"
                 "Exit status: 0 when the monitor ends normally, 1 when --errexit ended a\n"
                 "script, the start-up could not go on or the output could not be written,\n"
                 "2 for a usage error.\n"
                 "\n"
                 "Environment:\n"
                 "  MON             a command line run once after the start-up\n"
                 "  KAVRIN_HISTORY  a file that keeps the typed lines' history across runs\n"
                 "%s",
                 this_program.environment);
}

// In the GNU form, "program (package) version", which help2man reads too.
void version() {
    std::printf("%s (Kavrin) Version %s\n%s\n", this_program.name, mon_version, this_program.build);
}

// A usage error is one line that names it, and where the usage is, as the
// GNU tools have it; the whole usage would bury that line.
void try_help() { std::fprintf(stderr, "Try '%s --help' for more information.\n", this_program.name); }

int usage_error(const char* what, const char* detail) {
    if (what != nullptr) std::fprintf(stderr, "%s: %s%s\n", this_program.name, what, detail);
    try_help();
    return STATUS_USAGE;
}

int count_program_options() {
    int n = 0;
    while (this_program.options[n].name != nullptr) ++n;
    return n;
}

// getopt_long's tables: the shared options, then the program's.  A program
// option's value is 256 + its index, so that one without a letter has a
// value too; its letter, if any, is mapped back by find_letter.
constexpr int PROGRAM_VALUE = 256;
// --man-commands, left out of the usage: the build's man page generator.
constexpr int MAN_COMMANDS_VALUE = 255;

void add_long(option* table, int* n, const char* name, const char* arg, int value) {
    table[*n] = option{name, arg ? required_argument : no_argument, nullptr, value};
    ++*n;
}

void add_short(char* optstring, char letter, const char* arg) {
    size_t n = std::strlen(optstring);
    optstring[n++] = letter;
    if (arg != nullptr) optstring[n++] = ':';
    optstring[n] = '\0';
}

int find_letter(int c) {
    for (int i = 0; this_program.options[i].name != nullptr; ++i)
        if (this_program.options[i].letter == c) return i;
    return -1;
}

}  // namespace

int read_options(int argc, char** argv, mon_args* args) {
    *args = mon_args{};
    int nprog = count_program_options();
    int nshared = int(sizeof shared_first / sizeof shared_first[0] + sizeof shared_last / sizeof shared_last[0]);
    option* longopts = static_cast<option*>(std::calloc(size_t(nshared + nprog + 2), sizeof(option)));
    char* optstring = static_cast<char*>(std::calloc(size_t(2 * (nshared + nprog) + 2), 1));
    // Every -c line and every program option is one argument at most.
    args->lines = static_cast<const char**>(std::calloc(size_t(argc) + 1, sizeof(char*)));
    const char** values = static_cast<const char**>(std::calloc(size_t(argc) + 1, sizeof(char*)));
    int* which = static_cast<int*>(std::calloc(size_t(argc) + 1, sizeof(int)));
    // getopt names the program by argv[0], which may be a path: its lines
    // begin with the program's name, as every other line of ours does.
    char** av = static_cast<char**>(std::calloc(size_t(argc) + 1, sizeof(char*)));
    if (!longopts || !optstring || !args->lines || !values || !which || !av) {
        std::fprintf(stderr, "%s: out of memory\n", this_program.name);
        return 1;
    }
    // '+' would stop at the first operand; without it options may follow FILE.
    // ':' is not used: getopt's own line names the fault.
    int n = 0;
    for (const shared_option& o : shared_first)
        if (o.name) {
            add_long(longopts, &n, o.name, o.arg, o.letter);
            add_short(optstring, o.letter, o.arg);
        }
    for (const shared_option& o : shared_last) {
        add_long(longopts, &n, o.name, o.arg, o.letter);
        add_short(optstring, o.letter, o.arg);
    }
    add_long(longopts, &n, "man-commands", nullptr, MAN_COMMANDS_VALUE);
    for (int i = 0; i < nprog; ++i) {
        const program_option& o = this_program.options[i];
        add_long(longopts, &n, o.name, o.arg, PROGRAM_VALUE + i);
        if (o.letter != 0) add_short(optstring, o.letter, o.arg);
    }

    for (int i = 0; i < argc; ++i) av[i] = argv[i];
    if (argc > 0) av[0] = const_cast<char*>(this_program.name);
    int napplied = 0;
    int status = -1;
    opterr = 1;
    optind = 1;
    for (;;) {
        int c = getopt_long(argc, av, optstring, longopts, nullptr);
        if (c == -1) break;
        if (c == 'h') {
            usage(stdout);
            status = 0;
        } else if (c == 'V') {
            version();
            status = 0;
        } else if (c == MAN_COMMANDS_VALUE) {
            print_man_commands(stdout);
            status = 0;
        } else if (c == 'c') {
            args->lines[args->nlines++] = optarg;
        } else if (c == 'q') {
            args->quiet = 1;
        } else if (c == 'e') {
            args->errexit = 1;
        } else {
            int i = c >= PROGRAM_VALUE ? c - PROGRAM_VALUE : find_letter(c);
            if (i < 0) {
                status = usage_error(nullptr, "");  // getopt has printed the line
            } else {
                which[napplied] = i;
                values[napplied++] = optarg;
            }
        }
        if (status >= 0) break;
    }
    if (status < 0 && optind < argc) {
        if (argc - optind > 1)
            status = usage_error("only one FILE may be given: extra operand ", av[optind + 1]);
        else if (args->nlines > 0)
            status = usage_error("-c and FILE cannot be given together: ", av[optind]);
        else if (std::strcmp(av[optind], "-") == 0)
            args->from_stdin = 1;
        else
            args->file = av[optind];
    }
    for (int k = 0; status < 0 && k < napplied; ++k) {
        const program_option& o = this_program.options[which[k]];
        if (o.ends_run && (args->nlines > 0 || args->file != nullptr || args->from_stdin))
            status = usage_error("-c and FILE cannot be given with --", o.name);
    }
    for (int k = 0; status < 0 && k < napplied; ++k) {
        status = this_program.options[which[k]].apply(values[k]);
        // The option has said what is wrong with its value in one line.
        if (status == STATUS_USAGE) try_help();
    }
    std::free(longopts);
    std::free(optstring);
    std::free(values);
    std::free(which);
    std::free(av);
    return status;
}

int open_script(const mon_args* args, FILE** fp) {
    *fp = nullptr;
    if (args->file != nullptr) {
        *fp = std::fopen(args->file, "r");
        // A directory opens for reading but yields no line: it is as unreadable
        // as a missing file, and said so before the start-up.
        struct stat st;
        if (*fp != nullptr && fstat(fileno(*fp), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::fclose(*fp);
            *fp = nullptr;
            errno = EISDIR;
        }
        if (*fp == nullptr) {
            std::fprintf(stderr, "%s: %s: %s\n", this_program.name, args->file, std::strerror(errno));
            return 1;
        }
        cl_source = line_source{args->file, 0, nullptr};
        return -1;
    }
    if (args->nlines == 0) {
        // Standard input that is a directory yields no line either.
        struct stat st;
        if (fstat(0, &st) == 0 && S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "%s: standard input: %s\n", this_program.name, std::strerror(EISDIR));
            return 1;
        }
        return -1;
    }
    // The lines as the text of a command file, one per line: the line reader
    // then takes them as it takes typed lines.  The text lives for the run,
    // and so does where each -c ends in it, for a message about a line.
    size_t size = 1;
    for (int i = 0; i < args->nlines; ++i) size += std::strlen(args->lines[i]) + 1;
    char* text = static_cast<char*>(std::malloc(size));
    unsigned long* ends = static_cast<unsigned long*>(std::calloc(size_t(args->nlines) + 1, sizeof *ends));
    if (text == nullptr || ends == nullptr) {
        std::free(text);
        std::free(ends);
        std::fprintf(stderr, "%s: out of memory\n", this_program.name);
        return 1;
    }
    char* p = text;
    unsigned long lines = 0;
    for (int i = 0; i < args->nlines; ++i) {
        size_t len = std::strlen(args->lines[i]);
        std::memcpy(p, args->lines[i], len);
        p += len;
        *p++ = '\n';
        for (size_t k = 0; k < len; ++k) lines += args->lines[i][k] == '\n';
        ends[i] = ++lines;
    }
    cl_source = line_source{nullptr, 0, ends};
    *fp = fmemopen(text, size - 1, "r");
    if (*fp == nullptr) {
        std::fprintf(stderr, "%s: -c: %s\n", this_program.name, std::strerror(errno));
        return 1;
    }
    return -1;
}

void end_script_on_failure() {
    if (errexit_flag && failure_seen) {
        std::fflush(stdout);
        std::exit(1);
    }
}

int output_status() {
    std::fflush(stdout);
    return report_lost_output() ? 1 : 0;
}
