// build/kavrin-board: the simulated PC's Zelkor chip models served as PCI
// functions of a QEMU guest, through QEMU's PCI proxy device.
//
//   kavrin-board [-m FILE] -- QEMU-COMMAND...
//
// One socket pair per chip; QEMU gets one end of each as the descriptor of
// an x-pci-proxy-dev at the chip's device.function, this process serves
// all of them from one poll() loop until QEMU ends, and ends with QEMU's
// status.  Signals (QEMU's end, Ctrl+C, SIGTERM, SIGHUP) come through a
// signalfd, so that every way out stops and reaps QEMU.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/qemu_command.h"
#include "board/qemu_process.h"
#include "board/served_chip.h"
#include "kavrin/program.h"
#include "platform/sim/chips/bridge_chip.h"
#include "platform/sim/machine_option.h"
#include "platform/sim/pc_machine.h"

namespace {

// Options come first, then find_chips() turns the machine's chips into Boards, and Server::run()
// gives each Board a socket, starts QEMU and stays in loop() until there is a status to end with.
// Signals are blocked before QEMU starts and are read from a descriptor, so they arrive in the
// same poll() as the boards' messages. The boards list is shared by index between run() and
// loop(), so it must keep its order and size once the server runs. Server::pid_ tells the ways out
// whether there is still a QEMU to stop.
const program_option board_options[] = {SIM_MACHINE_OPTION, {nullptr, 0, nullptr, nullptr, nullptr}};

}  // namespace

const program_info this_program = {
    "kavrin-board", "the Zelkor chip models as PCI functions of a QEMU guest",
    SIM_ENVIRONMENT, board_options};

namespace {

const char* const NAME = "kavrin-board";

// The text is a printf format that takes NAME first and the environment lines last, so a literal
// percent sign added to it must be doubled.
void usage(FILE* out) {
    std::fprintf(out,
                 "Usage: %s [OPTION]... -- QEMU-COMMAND...\n"
                 "Runs QEMU-COMMAND with each Zelkor bridge chip of the simulated PC's machine\n"
                 "description as a PCI function of the guest, at the chip's device.function on\n"
                 "the guest's bus 0, and serves the chip models (configuration space, BARs,\n"
                 "EEPROM, local memory, DMA through the guest's RAM) until QEMU ends.\n"
                 "\n"
                 "Without -m the built-in machine's three boards are served.  Chips behind\n"
                 "bridges or on other buses of the description sit on bus 0 at the same\n"
                 "device.function.  Unless the QEMU command gives the guest's RAM a shared\n"
                 "memory backend, one is added (-object memory-backend-memfd,...,share=on\n"
                 "-machine memory-backend=kavrin-ram, of the size that -m gives).\n"
                 "\n"
                 "  -m, --machine=FILE    the machine description (or lspci dump) whose chips\n"
                 "                        are served (as KAVRIN_MACHINE)\n"
                 "  -h, --help            show this help and end\n"
                 "  -V, --version         show the version and the build and end\n"
                 "\n"
                 "Exit status: QEMU's (128 plus the signal when a signal ended it); 1 when the\n"
                 "boards cannot be served (a bad description, a slot the QEMU command uses,\n"
                 "a bad message from QEMU, an interrupt), 2 for a usage error, 127 when QEMU\n"
                 "cannot be run.\n"
                 "\n"
                 "Environment:\n"
                 "%s",
                 NAME, this_program.environment);
}

// Gives back the status for a usage error, so that main can say the line and end in one return
// statement.
int usage_error(const std::string& what) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", NAME, what.c_str(), NAME);
    return 2;
}

// devfn packs the device in its upper five bits and the function in the lower three: bus 0 with
// devfn 43 gives 00:05.3, since 43 >> 3 is 5 and 43 & 7 is 3.
std::string site_text(int bus, int devfn) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02x:%02x.%x", unsigned(bus), unsigned(devfn >> 3),
                  unsigned(devfn & 7));
    return buf;
}

// The guest sees only devfn; bus serves to name the chip in messages. f is borrowed from the
// machine, while chip is owned and stays null until run() has a valid QEMU command. A board whose
// socket closes is marked not open but keeps its place, so indices into the list stay valid.
struct Board {
    int bus, devfn;  // in the description
    sim::PciFunction* f;
    std::unique_ptr<board::ServedChip> chip;
    bool open = true;
};

// The Zelkor chips of the machine, in bus order; false with one line said
// when two of them would share a guest slot.
bool find_chips(sim::Machine& m, std::vector<Board>* boards) {
    // A machine of another kind is no error here: the list stays empty and main reports that there
    // is nothing to serve.
    auto* pc = dynamic_cast<sim::PcMachine*>(&m);
    if (!pc) return true;
    // For each devfn, the bus of the chip that took it, or -1 while it is free. Chips at 00:05.0
    // and 01:05.0 both have devfn 40, so the second finds owner[40] at 0 and is refused.
    int owner[256];
    for (int& o : owner) o = -1;
    for (int bus = 0; bus < 256; ++bus) {
        const sim::PciBus* b = pc->described_bus(bus);
        if (!b) continue;
        for (int devfn = 0; devfn < 256; ++devfn) {
            // The cast of a null pointer is null too, so this passes over empty slots as well as
            // other devices.
            if (!dynamic_cast<sim::BridgeChip*>(b->fn[devfn])) continue;
            if (owner[devfn] >= 0) {
                std::fprintf(stderr,
                             "%s: the chips at %s and %s would both sit at %s of the guest's "
                             "bus 0\n",
                             NAME, site_text(owner[devfn], devfn).c_str(),
                             site_text(bus, devfn).c_str(), board::slot_text(devfn).c_str());
                return false;
            }
            owner[devfn] = bus;
            boards->push_back(Board{bus, devfn, b->fn[devfn], nullptr});
        }
    }
    return true;
}

// The sockets, QEMU's command and QEMU itself, then the loop.
class Server {
public:
    Server(sim::Machine& m, std::vector<Board>& boards) : m_(m), boards_(boards) {}

    int run(const std::vector<std::string>& user) {
        sigset_t mask, old;
        sigemptyset(&mask);
        for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&mask, s);
        // Blocking has to come before QEMU starts: an unblocked SIGCHLD would be discarded by
        // default, and the other three would end this process with QEMU still running. The mask
        // from before is kept for start_qemu().
        sigprocmask(SIG_BLOCK, &mask, &old);
        sigfd_ = signalfd(-1, &mask, SFD_CLOEXEC);
        if (sigfd_ < 0) return fail(std::string("cannot watch for signals: ") + std::strerror(errno));

        std::vector<board::ProxySlot> slots;
        std::vector<int> theirs, ours;
        // ours, theirs and slots are filled in the order of boards_, so index i means the same
        // chip in all of them.
        for (const Board& b : boards_) {
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
                return fail(std::string("cannot make a socket pair: ") + std::strerror(errno));
            ours.push_back(sv[0]);
            theirs.push_back(sv[1]);
            bool more = false;
            // True for function 0 of a device that has another served function: with chips at 5.0
            // and 5.1, only the slot of 5.0 gets it. PCI software looks for further functions only
            // when function 0 says that there are some.
            for (const Board& o : boards_) more |= (o.devfn >> 3) == (b.devfn >> 3) && o.devfn != b.devfn;
            slots.push_back(board::ProxySlot{b.devfn, sv[1], more && (b.devfn & 7) == 0});
        }
        std::vector<std::string> argv;
        std::string error;
        if (!board::qemu_command(user, slots, &argv, &error)) return fail(error);
        for (size_t i = 0; i < boards_.size(); ++i)
            boards_[i].chip = std::make_unique<board::ServedChip>(ours[i], boards_[i].f, m_,
                                                                   boards_[i].devfn);
        pid_ = board::start_qemu(argv, theirs, old, &error);
        // This process must let go of QEMU's ends, whether or not the start succeeded. While it
        // held a copy, a socket closed by QEMU would never read as ended here.
        for (int fd : theirs) close(fd);
        // Not through fail(), which gives 1: a QEMU that cannot be run has a status of its own.
        if (pid_ < 0) {
            std::fprintf(stderr, "%s: %s\n", NAME, error.c_str());
            return 127;
        }
        return loop();
    }

private:
    // The common way out for errors, usable at any point of run() and loop(): before QEMU is
    // started pid_ is -1 and there is nothing to stop.
    int fail(const std::string& line) {
        std::fprintf(stderr, "%s: %s\n", NAME, line.c_str());
        if (pid_ > 0) board::stop_qemu(pid_);
        pid_ = -1;
        flush();
        return 1;
    }

    void flush() {
        if (sim::Watcher* w = m_.watcher()) w->flush();
    }

    // What the signalfd says: -1 to go on, else the status to end with.
    int on_signal() {
        signalfd_siginfo si;
        if (read(sigfd_, &si, sizeof si) != ssize_t(sizeof si)) return -1;
        if (si.ssi_signo == SIGCHLD) {
            int st;
            // SIGCHLD also comes when a child is merely stopped or continued; waitpid() then
            // returns 0 and the loop goes on.
            if (waitpid(pid_, &st, WNOHANG) != pid_) return -1;
            // Once reaped, the number may go to another process, so it must not be kept for a
            // later stop.
            pid_ = -1;
            flush();
            const int status = board::exit_status_of(st);
            // No board has handled a message yet, so QEMU most likely failed on its own start;
            // without this line the user could not tell whose status it is.
            if (status != 0 && !served_)
                std::fprintf(stderr, "%s: QEMU ended with status %d before it reached the boards\n",
                             NAME, status);
            return status;
        }
        std::fprintf(stderr, "%s: %s: QEMU is stopped\n", NAME,
                     si.ssi_signo == SIGINT ? "interrupted" : strsignal(int(si.ssi_signo)));
        board::stop_qemu(pid_);
        pid_ = -1;
        flush();
        return 128 + int(si.ssi_signo);
    }

    int loop() {
        // A socket that QEMU closes while it runs on is an error; QEMU's own
        // end closes them all just before SIGCHLD comes, so a closed socket
        // gets a few seconds' grace.
        constexpr int GRACE_MS = 3000;
        int closed_at = -1;  // the board whose socket closed first
        timespec closed_time{};
        std::vector<pollfd> pf;
        std::vector<int> who;  // board of each pollfd; -1 the signalfd; ~i: board i's resample
        for (;;) {
            // Built anew each round, because closed boards drop out and each chip is asked again
            // for its descriptors.
            pf.clear();
            who.clear();
            pf.push_back(pollfd{sigfd_, POLLIN, 0});
            who.push_back(-1);
            for (size_t i = 0; i < boards_.size(); ++i) {
                if (!boards_[i].open) continue;
                pf.push_back(pollfd{boards_[i].chip->socket(), POLLIN, 0});
                who.push_back(int(i));
                if (int r = boards_[i].chip->resample_fd(); r >= 0) {
                    pf.push_back(pollfd{r, POLLIN, 0});
                    who.push_back(~int(i));
                }
            }
            // Without a closed socket poll() may wait for ever; otherwise it wakes when the grace
            // is over.
            int timeout = -1;
            if (closed_at >= 0) {
                timespec now;
                clock_gettime(CLOCK_MONOTONIC, &now);
                // The nanosecond part may be negative and still comes out right: closed at 10.9 s
                // and now 12.1 s gives 2000 - 800 = 1200 ms, which leaves a timeout of 1800.
                const long ms = (now.tv_sec - closed_time.tv_sec) * 1000 +
                                (now.tv_nsec - closed_time.tv_nsec) / 1000000;
                if (ms >= GRACE_MS)
                    return fail("QEMU closed the socket of the board at " +
                                site_text(boards_[closed_at].bus, boards_[closed_at].devfn) +
                                " and runs on");
                timeout = int(GRACE_MS - ms);
            }
            // Before every wait, since poll() may sleep for long and the watcher's output would be
            // held back meanwhile.
            flush();
            const int n = poll(pf.data(), pf.size(), timeout);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(std::string("poll: ") + std::strerror(errno));
            // The signalfd is entry 0, so when QEMU's end and the closing of its sockets show in
            // one round, the end is taken first. After a timeout no entry has events, and the next
            // round finds the grace used up.
            for (size_t k = 0; k < pf.size(); ++k) {
                if (pf[k].revents == 0) continue;
                if (who[k] == -1) {
                    if (int st = on_signal(); st >= 0) return st;
                    continue;
                }
                if (who[k] < 0) {
                    boards_[size_t(~who[k])].chip->resample();
                    continue;
                }
                Board& b = boards_[size_t(who[k])];
                std::string error;
                // Negative is a bad message and ends everything, 0 is a closed socket, above 0 is
                // a message handled. A hang-up arrives here too, as poll() reports it without
                // being asked.
                const int r = b.chip->handle(&error);
                if (r < 0)
                    return fail("the board at " + site_text(b.bus, b.devfn) +
                                ": bad message from QEMU: " + error);
                if (r == 0) {
                    b.open = false;
                    // Only the first closing starts the clock; later ones must not extend the
                    // grace.
                    if (closed_at < 0) {
                        closed_at = who[k];
                        clock_gettime(CLOCK_MONOTONIC, &closed_time);
                    }
                } else {
                    served_ = true;
                }
            }
        }
    }

    sim::Machine& m_;
    std::vector<Board>& boards_;
    int sigfd_ = -1;
    // Above 0 only while QEMU runs or waits to be reaped; whoever reaps or stops it sets -1.
    pid_t pid_ = -1;
    bool served_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const char* machine_file = nullptr;
    int i = 1;
    // Stops just past the "--", leaving i at the first word of the QEMU command, whose own options
    // are thus not looked at here.
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        }
        if (a == "-V" || a == "--version") {
            std::printf("%s (Kavrin) Version %s\n%s\n", NAME, KAVRIN_VERSION, this_program.build);
            return 0;
        }
        if (a == "-m" || a == "--machine") {
            if (i + 1 >= argc) return usage_error("option '" + a + "' needs FILE");
            machine_file = argv[++i];
        } else if (a.rfind("--machine=", 0) == 0) {
            // Skips the ten characters of "--machine=".
            machine_file = argv[i] + 10;
        } else if (a.rfind("-m", 0) == 0 && a.size() > 2) {
            machine_file = argv[i] + 2;
        } else if (!a.empty() && a[0] == '-') {
            return usage_error("unknown option '" + a + "'");
        } else {
            return usage_error("the QEMU command goes after '--' ('" + a + "')");
        }
    }
    // Holds both when "--" is the last word and when there is none, as the loop then runs i up to
    // argc.
    if (i >= argc) return usage_error("no QEMU command after '--'");
    if (machine_file) {
        // A negative result means go on; anything else is the status to end with. The file has to
        // be chosen before sim::machine() is asked for the machine.
        if (int st = sim::use_machine_file(machine_file); st >= 0) return st;
    }
    std::vector<std::string> user(argv + i, argv + argc);

    sim::Machine& m = sim::machine();  // ends with one line on a bad description
    std::vector<Board> boards;
    if (!find_chips(m, &boards)) return 1;
    if (boards.empty()) {
        const char* file = std::getenv("KAVRIN_MACHINE");
        // An unset and an empty variable are alike here: the message then speaks of the machine
        // instead of a file.
        std::fprintf(stderr, "%s: %s has no Zelkor chip to serve\n", NAME,
                     file && *file ? file : "the machine");
        return 1;
    }
    // The server keeps references to both, so the machine and the list must outlive it.
    Server server(m, boards);
    return server.run(user);
}
