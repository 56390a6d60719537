// A monitor started afresh on a new default simulated PC for each fuzz input,
// with the keyboard at its end (kbhit answers 0, getch gives -1) and the
// monitor's output thrown away, plus the filter that keeps out the commands
// which wait or loop by design.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Once per process: stdin from /dev/null, stdout to /dev/null, and a private
// directory for the files an input makes.
void init_process();
const std::string& work_dir();

// The working directory is the private one while it lives.  libFuzzer reads
// its corpus by relative names between runs, so the switch is kept short.
class in_work_dir {
public:
    in_work_dir();
    ~in_work_dir();
    in_work_dir(const in_work_dir&) = delete;
    in_work_dir& operator=(const in_work_dir&) = delete;

private:
    std::string old_;
};

// A new default machine, the DOS stand-in restarted on it, fresh stores and
// the bridge start-up, as the program does before its first prompt.
void start_monitor();
// The bridge tools' exit handler and the shell state put back.
void stop_monitor();

// Splits the input into command lines of at most 255 characters, as the line
// reader would hand them to the interpreter.
std::vector<std::string> split_lines(const uint8_t* data, size_t size);

// True when the line may run: no wait, no read or save, and repeats only with
// a literal count of 2 or 3 (at most three of them, none in a line that
// defines a macro), so that no input can ask for a practically endless run.
bool line_allowed(const std::string& line);

// Runs one line through the interpreter as the command loop does.
void run_line(const std::string& line);

}  // namespace fuzz
