// The bridge tools' command table, the last sub-table of cmd_table.
#include "pci/pci.h"
#include "shell/cmd_table.h"

// Binds each bridge command word to the routine that runs it and to its help text. The handlers
// take no parameters: those that accept operands read them from the command line themselves, so a
// row carries no argument count or type. With an operand of 2, for example, dev() evaluates it
// through getexpr and calls SelDev(2) if at least three devices are registered; with no operand it
// lists the registry. The register commands then act on whichever device dev or InitPci last
// selected. The closing cmd_end() row marks the end of the table, so new rows belong above it.
const cmd_struct pci_cmds[] = {
    cmd_row("regdevs", regdevs,
            "\nRegister all PCI devices on all PCI buses. Devices can then\n"
            "be selected using their logical device numbers (0...N).\n"
            "This command is executed automatically when the program starts."),
    // KEPT: "devices.If" without a blank, as earlier versions printed it.
    cmd_row("dev", dev,
            "[expr]\nSelect a registered device or show all registered devices.If expr\n"
            "evaluates to a logical device number in the device registry, that\n"
            "device is selected, and one line of the device's details is shown.\n"
            "Otherwise, one line of details is shown from every registered device."),
    // KEPT: the help tells of a BIOS call that finddev has never made (it
    // prints its not-written line); the command stays for old scripts.
    cmd_row("finddev", finddev,
            "[dev_expr] [ven_expr] [index_expr]\nCall the PCI BIOS function 'Find PCI Device'. The default dev_expr\n"
            "is the 'devid' variable, the default ven_expr is the 'venid'\n"
            "variable, and the default index_expr is the 'index' variable.\n"
            "If the BIOS call is successful, and the device is registered the\n"
            "device is selected. Refer to the BIOS specification for details\n"
            "of the BIOS function"),
    cmd_row("pcr", pcr,
            "[reg_expr] [val_expr]\nSet or show PCI Configuration Registers. Enter a reg_expr and a\n"
            "val_expr to set one register. Enter a reg_expr or nothing to show\n"
            "one or all registers."),
    cmd_row("lcr", lcr,
            "[reg_expr] [val_expr]\nSet or show Local Configuration Registers. Enter a reg_expr and a\n"
            "val_expr to set one register. Enter a reg_expr or nothing to show\n"
            "one or all registers."),
    // KEPT: the same text as lcr, word for word, as earlier versions had it.
    cmd_row("rtr", rtr,
            "[reg_expr] [val_expr]\nSet or show Local Configuration Registers. Enter a reg_expr and a\n"
            "val_expr to set one register. Enter a reg_expr or nothing to show\n"
            "one or all registers."),
    cmd_row("ldr", ldr,
            "[reg_expr] [val_expr]\nSet or show Local DMA Registers. Enter a reg_expr and a\n"
            "val_expr to set one register. Enter a reg_expr or nothing to show\n"
            "one or all registers. Note: variable 'regbase' must be set to\n"
            "address of device's local runtime registers"),
    cmd_row("eep", eep,
            "[reg_expr] [val_expr]\nSet or show EEPROM values. Enter a reg_expr and a\n"
            "val_expr to set one register. Enter a reg_expr or nothing to show\n"
            "one or all registers."),
    // KEPT: "Rev 3 only" though a TesselSD is programmed too, and the last
    // parenthesis left open, as earlier versions printed it.
    cmd_row("idma", idma,
            "\nInteractive DMA programming (PCI Tessel Rev 3 only). Step-by-step:\n"
            "set channel, chaining, direction, PCI address, local address\n"
            "and count. Press ENTER to accept each setting; type your own setting;\n"
            "or, to cancel, press <ctrl+C> then ENTER. Note: memory used for\n"
            "chained-mode descriptors is not pre-initialized. Change these\n"
            "Kavrin variables to match your device's hardware:\n"
            "  regbase: local memory address to reference Tessel registers\n"
            "  membase: local memory address to store chain descriptors\n"
            "If you want to specify host memory as a PCI address, use the\n"
            "Kavrin variable 'hbuf' (or hbuf plus an offset). (The\n"
            "hbuf variable refers to a general-use 64KB buffer."),
    cmd_row("dma", dma,
            "\nNon-interactive DMA programming (PCI Tessel Rev 3 only). This\n"
            "command starts a DMA transfer using settings specified by the\n"
            "idma command"),
    cmd_row("re", re, "[range]\nRead Zelkor Evaluation Board EEPROM to PCI memory."),
    cmd_row("we", we, "range\nWrite to Zelkor Evaluation Board EEPROM from PCI memory.\nWARNING: USE THIS COMMAND CAREFULLY!!!!"),
    cmd_end(),
};
