// Drives a program under a pseudo-terminal the way a person at a keyboard
// would: start it with a chosen environment, type bytes, wait for text with a
// timeout, and read what it wrote to the screen.  Also runs a program with a
// plain pipe as standard input, for the "script piped in" case.
//
// All waits are bounded; nothing here can hang a test beyond its timeout.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kt {

// Paths of the programs under test: the environment variables KAVRIN_BIN,
// KAVRINWIN_BIN and KAVRINLX_BIN override the paths the build compiled in.
// kavrinwin_path() and kavrinlx_path() are empty when the build lacks them.
std::string kavrin_path();
std::string kavrinwin_path();
std::string kavrinlx_path();

struct launch_options {
    std::vector<std::string> argv;        // argv[0] is the program path
    std::vector<std::string> env_set;     // "NAME=VALUE", applied over the caller's environment
    std::vector<std::string> env_unset;   // names removed from the environment
    std::string cwd;                      // working directory; empty: the caller's
    unsigned short rows = 25, cols = 80;  // terminal size
    bool separate_stderr = false;         // stderr to a pipe (see stderr_text) instead of the pty
    // Runs the program as a job of a small stand-in shell: in its own
    // foreground process group, with a parent in the session, so that Ctrl+Z
    // really stops it (the kernel ignores stop signals for a session leader).
    // pid() is then the stand-in shell; program_pid() the program.
    bool job_control = false;
};

// The environment every monitor test starts from: MON and KAVRIN_MACHINE
// unset, TERM=xterm, KAVRIN_VXD_LOG=/dev/null.  Add to env_set / env_unset
// as the test needs.
launch_options monitor_options(const std::string& program);

// Applies backspaces, carriage returns and newlines to raw output and returns
// the lines as they would stand on the screen, joined with '\n'.  Escape
// sequences are dropped.  Use it to compare what the user sees after editing.
std::string render_screen(std::string_view raw);

class pty_session {
public:
    pty_session() = default;
    ~pty_session();                   // kills (SIGKILL) and reaps a child still running
    pty_session(const pty_session&) = delete;
    pty_session& operator=(const pty_session&) = delete;

    // Starts the program; false (with a reason in error()) when it cannot.
    bool start(const launch_options& opt);
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }
    // The program's own pid (differs from pid() only under job_control).
    pid_t program_pid() const;
    // True when the program is stopped (Ctrl+Z); it goes on after
    // send_signal(SIGCONT), which is what fg does.
    bool stopped() const;

    // Writes bytes to the terminal as typed keys.  "\r" is Enter; "\x03" is
    // Ctrl+C (the terminal raises SIGINT only while ISIG is on); "\x1b[A" Up.
    void type(std::string_view keys);
    // Types the keys one at a time with a pause between them (ms), for input
    // whose timing matters (a lone Escape, keys a program reads one by one).
    void type_slowly(std::string_view keys, int pause_ms = 20);

    // Output, with the terminal's "\r\n" turned into "\n" (other bytes as
    // written: a backspace stays "\b").
    const std::string& text() const { return text_; }
    // The raw bytes the program wrote, exactly.
    const std::string& raw() const { return raw_; }
    // Output after the read cursor (what no expect has consumed yet).
    std::string rest() const { return text_.substr(cursor_); }
    // Moves the read cursor to the end of the output read so far.
    void skip() { cursor_ = text_.size(); }

    // Waits until `needle` appears after the read cursor.  On success returns
    // the text from the cursor up to the needle and moves the cursor past the
    // needle; on timeout returns nullopt and leaves the cursor.
    std::optional<std::string> read_until(std::string_view needle, int timeout_ms = 5000);
    // read_until, when only success matters.
    bool expect(std::string_view needle, int timeout_ms = 5000) {
        return read_until(needle, timeout_ms).has_value();
    }
    // Reads until the program has been silent for quiet_ms (or max_ms passed).
    void settle(int quiet_ms = 200, int max_ms = 3000);

    // Waits for the program to end; its wait status, or nullopt on timeout.
    // Output written before the end is read first.
    std::optional<int> wait_exit(int timeout_ms = 5000);
    bool running();
    // Signals the program (program_pid()).
    void send_signal(int sig);

    // Everything written to stderr (separate_stderr only).
    std::string stderr_text();

    // The terminal's current settings as the program left them (reads the
    // master side): true when canonical mode and echo are on.
    bool terminal_cooked() const;
    // Puts the terminal in canonical mode with echo, as a shell does when a
    // job stops.
    void make_cooked();

    // User plus system CPU time of the child so far, in milliseconds (from
    // /proc), or -1 when unavailable.
    long cpu_ms() const;
    // The same for any process.
    static long cpu_ms_of(pid_t pid);

private:
    bool pump(int timeout_ms);  // reads what is there; false on timeout or end
    void add_output(const char* p, size_t n);

    int master_ = -1;
    bool hung_up_ = false;
    bool job_control_ = false;
    int err_fd_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    bool pending_cr_ = false;
    std::string raw_, text_, err_, error_;
    size_t cursor_ = 0;
};

struct piped_result {
    bool finished = false;  // false: killed at the timeout
    int status = 0;         // wait status
    std::string out;        // stdout
    std::string err;        // stderr
};
// Runs the program with `input` on a pipe as standard input (closed after the
// input, so the program sees its end), collecting stdout and stderr apart.
piped_result run_piped(const launch_options& opt, std::string_view input, int timeout_ms = 10000);

}  // namespace kt
