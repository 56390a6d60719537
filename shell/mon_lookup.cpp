// The command-table tree and its lookup.
#include "shell/mon.h"
#include "shell/scan.h"

void no_func() {}

const cmd_struct cmd_table[] = {
    cmd_link(var_cmds),    cmd_link(expr_cmds), cmd_link(mac_cmds), cmd_link(cmd_cmds),
    cmd_link(portio_cmds), cmd_link(mem_cmds),  cmd_link(pci_cmds), cmd_end(),
};

// Depth-first: the first row in table order whose name matches wins.
const cmd_struct* cmd_lookup(const cmd_struct* table_ptr) {
    for (const cmd_struct* row = table_ptr; row->cmd_str != nullptr; ++row) {
        if (row->cmd_str == SUBTABLE_MARK) {
            const cmd_struct* found = cmd_lookup(row->cmd.tbl);
            if (found != nullptr) return found;
            continue;
        }
        uint16_t n = cmd_compare(cmd_ptr, row->cmd_str);
        if (n != 0) {
            cmd_ptr += n;
            return row;
        }
    }
    return nullptr;
}
