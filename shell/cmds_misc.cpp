// The default base and leaving the command loops.
#include "expr/expr.h"
#include "kavrin/failure.h"
#include "shell/mon.h"
#include "shell/scan.h"

// The argument is read in decimal unless a suffix says otherwise, so
// "base 16" always means sixteen.  Narrowing to build_uint before the test is
// what makes 65552 set sixteen in the 16-bit build.
// KEPT: that 16-bit width in the DOS build, bases 0 and 1 accepted, and the
// "Base is now" line after a refusal too, as earlier versions behaved.
void set_base() {
    build_uint saved = default_base;
    default_base = 10;
    uint32_t value;
    if (getexpr(&value)) default_base = static_cast<build_uint>(value);
    else default_base = saved;
    if (default_base > 16) {
        failmsg("Base must be 16 or less.\n");
        default_base = saved;
    }
    std::printf("Base is now 0x%x = %dt\n", static_cast<unsigned>(default_base),
                static_cast<int>(default_base));
}

// Both take effect between lines: the rest of the current line still runs.
void Quit() { quit_flag = 1; }
void ReallyQuit() { quit_flag = 0xFFFE; }
