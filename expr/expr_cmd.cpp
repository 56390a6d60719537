// The expr command: prints the value of an expression in hexadecimal and as
// a signed decimal number.
#include <cstdio>

#include "expr/expr.h"
#include "kavrin/failure.h"
#include "shell/cmd_table.h"
#include "shell/scan.h"

static void expr() {
    uint32_t value;
    if (getexpr(&value))
        std::printf("0x%8.8lx = %ldt\n", static_cast<unsigned long>(value),
                    static_cast<long>(static_cast<int32_t>(value)));
    else
        failmsg("Expression evaluation failed: %s\n", cmd_ptr);
}

// KEPT: "operaters", "parenthesis" and the double blank, as earlier versions
// printed them.
const cmd_struct expr_cmds[] = {
    cmd_row("expr", expr,
            "expression\nEvaluates an expression.  Expressions may be used anywhere a number\n"
            "is expected.  They may contain variables (see vars),  monadic operators\n"
            "(+-~*) and dyadic operaters (+-*/%&|^).  Precedence is left to right but\n"
            "may be overridden with parenthesis."),
    cmd_end(),
};
