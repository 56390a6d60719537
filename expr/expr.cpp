// The expression evaluator: numbers, variables and parentheses combined by
// monadic and dyadic operators applied strictly from left to right.
#include "expr/expr.h"

#include <cstdio>

#include "expr/shift.h"
#include "expr/var.h"
#include "kavrin/build.h"
#include "kavrin/failure.h"
#include "mem/mem.h"
#include "shell/scan.h"

enum : int16_t { MO_NONE, MO_NEG, MO_PLUS, MO_NOT, MO_DEREF };
enum : int16_t {
    DY_NONE, DY_SEGOFF, DY_ADD, DY_SUB, DY_MUL, DY_DIV, DY_MOD,
    DY_OR, DY_XOR, DY_AND, DY_SHL, DY_SHR, DY_CLOSE
};

// How the last getexpr ended; a parenthesised operand checks it for DY_CLOSE.
static int16_t last_dy_op = 0;

// Parentheses nest by recursion.  A typed line (255 characters) can never go
// this deep; longer texts (macro bodies, the MON line) stop here instead of
// running the stack out.
static const int MAX_NESTING = 256;
static int nesting = 0;
// Set when the nesting limit was hit, so that the enclosing levels fail quietly
// instead of each printing their own lines on the way out.
static bool too_deep = false;

static uint16_t getnextexpr(uint32_t* e_ptr);

// monadic = [ '-' | '+' | '~' | '*' ]
static int16_t eval_mon_op() {
    char* back = cmd_ptr;
    cmd_ptr = skip_white(cmd_ptr);
    switch (*cmd_ptr) {
    case '*': ++cmd_ptr; return MO_DEREF;
    case '+': ++cmd_ptr; return MO_PLUS;
    case '-': ++cmd_ptr; return MO_NEG;
    case '~': ++cmd_ptr; return MO_NOT;
    default: cmd_ptr = back; return MO_NONE;
    }
}

// dyadic = ':' | '+' | '-' | '*' | '/' | '%' | '|' | '^' | '&' | "<<" | ">>" | ')'
static int16_t eval_dy_op() {
    char* back = cmd_ptr;
    cmd_ptr = skip_white(cmd_ptr);
    int16_t op;
    switch (*cmd_ptr) {
    case '%': op = DY_MOD; break;
    case '&': op = DY_AND; break;
    case ')': op = DY_CLOSE; break;
    case '*': op = DY_MUL; break;
    case '+': op = DY_ADD; break;
    case '-': op = DY_SUB; break;
    case '/': op = DY_DIV; break;
    case ':': op = DY_SEGOFF; break;
    case '^': op = DY_XOR; break;
    case '|': op = DY_OR; break;
    case '<':
    case '>':
        if (cmd_ptr[1] != cmd_ptr[0]) {
            cmd_ptr = back;
            return DY_NONE;
        }
        op = cmd_ptr[0] == '<' ? DY_SHL : DY_SHR;
        ++cmd_ptr;
        break;
    default: cmd_ptr = back; return DY_NONE;
    }
    ++cmd_ptr;
    return op;
}

// expression = blanks [monadic] operand { blanks dyadic operand } [')']
uint16_t getexpr(uint32_t* e_ptr) {
    char* restore = cmd_ptr;
    cmd_ptr = skip_white(cmd_ptr);
    int16_t mon_op = eval_mon_op();

    uint32_t value;
    if (!getnextexpr(&value)) {
        cmd_ptr = restore;
        return 0;
    }
    switch (mon_op) {
    case MO_NONE:
    case MO_PLUS: break;
    case MO_NEG: value = 0u - value; break;
    case MO_NOT: value = ~value; break;
    case MO_DEREF: value = getmem(value, 4); break;
    default:
        failmsg("Unknown MO_OP: %s\n", cmd_ptr);
        cmd_ptr = restore;
        return 0;
    }

    for (;;) {
        int16_t dy_op = eval_dy_op();
        last_dy_op = dy_op;
        if (dy_op == DY_NONE || dy_op == DY_CLOSE) {
            *e_ptr = value;
            return 1;
        }
        char* operand = cmd_ptr;
        uint32_t b;
        if (!getnextexpr(&b)) {
            if (!too_deep) failmsg("Expression evaluation failed: %s\n", cmd_ptr);
            cmd_ptr = restore;
            return 0;
        }
        switch (dy_op) {
        case DY_SEGOFF: value = (value << 4) + b; break;
        case DY_ADD: value += b; break;
        case DY_SUB: value -= b; break;
        case DY_MUL: value *= b; break;
        case DY_DIV:
        case DY_MOD:
            // Dividing by zero makes the expression fail like a missing
            // operand, naming the divisor, rather than yield a made-up value.
            if (b == 0) {
                failmsg("Expression evaluation failed: %s\n", operand);
                cmd_ptr = restore;
                return 0;
            }
            value = dy_op == DY_DIV ? value / b : value % b;
            break;
        case DY_OR: value |= b; break;
        case DY_XOR: value ^= b; break;
        case DY_AND: value &= b; break;
        case DY_SHL: value = shift_left(value, b, KAVRIN_WIN); break;
        case DY_SHR: value = shift_right(value, b, KAVRIN_WIN); break;
        default:
            // KEPT: the blank before the colon, as earlier versions printed it.
            failmsg("Illegal DY_OP :%s\n", cmd_ptr);
            cmd_ptr = restore;
            return 0;
        }
    }
}

// operand = number | variable | '(' expression
static uint16_t getnextexpr(uint32_t* e_ptr) {
    // Numbers first: beef in base 16 is a number even if a variable beef exists.
    if (getnum(e_ptr)) return 1;
    if (getvar(e_ptr)) return 1;
    // KEPT: no blank is skipped before "(", so 2 * (3) fails while 2 *(3) is
    // 6, as expressions have always been read.
    if (*cmd_ptr != '(') return 0;

    if (nesting >= MAX_NESTING) {
        if (!too_deep) failmsg("Nesting too deep: %s\n", cmd_ptr);
        too_deep = true;
        return 0;
    }
    ++cmd_ptr;
    ++nesting;
    // Only this sub-expression's own ending may count as its ')'.
    last_dy_op = 0;
    uint16_t ok = getexpr(e_ptr);
    --nesting;
    // KEPT: a missing ')' is reported, but the value still counts.
    if (last_dy_op != DY_CLOSE && !too_deep) failmsg("Nesting error: %s\n", cmd_ptr);
    last_dy_op = 0;
    if (nesting == 0) too_deep = false;
    return ok;
}
