// Program entry of the monitors: the command line, the start-up wiring of
// every module, the MON command line, then the command loop.  The command
// line is read before anything else: --help, --version and a usage error
// touch no driver, machine or device.
#include <cstdlib>

#include "hw/hw.h"
#include "kavrin/failure.h"
#include "pci/pci.h"
#include "shell/cmdlin.h"
#include "shell/mon.h"
#include "shell/options.h"
#include "shell/scan.h"

int main(int argc, char** argv) {
    mon_args args;
    int status = read_options(argc, argv, &args);
    FILE* script = nullptr;
    if (status < 0) status = open_script(&args, &script);
    // open_script has copied the -c lines.
    std::free(args.lines);
    if (status >= 0) return status;
    quiet_flag = args.quiet;
    script_flag = script != nullptr || args.from_stdin || !kbdIsTerminal();

    if (!quiet_flag) mon_banner();
    // Registers the clean-up that puts the break handling back at exit, then
    // installs the break hook; a failure is reported there and start-up goes on.
    InitMonInts();
    mon_start_state();
    InitPci();
    // A device named by -s or -d that is not there ends the run here: a
    // script must not act on some other device.
    status = pciSelectionStatus();
    if (status >= 0) return status;
    // MON holds a command line run once before the first prompt.
    char* env = std::getenv("MON");
    if (env != nullptr) {
        cmd_start_ptr = cmd_ptr = env;
        interp(nullptr);
        // As after every line: a break during it must not cancel the first
        // line typed at the prompt.
        cntrlCFlag = 0;
        // A question of MON whose answer never came has ended the input
        // before the script could run: under -e that is no success.
        if (question_unanswered() && args.errexit && script_flag) return 1;
    }
    // Only a person's lines are kept across runs, not a script's.
    if (!script_flag) history_file(std::getenv("KAVRIN_HISTORY"));
    // What failed during the start-up or in MON is no failure of the script.
    failure_seen = 0;
    errexit_flag = args.errexit && script_flag;
    in_fp = script;
    mon();
    return output_status();
}
