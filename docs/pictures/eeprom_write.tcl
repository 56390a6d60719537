# GTKWave script: the EEPROM pins of one chip and the bus, zoomed to the
# cycles of the last "we" command line in the cycle log.
#   gtkwave -S docs/pictures/eeprom_write.tcl eeprom.vcd
# KAVRIN_SITE picks the chip (default 00_0b_0, the TesselR3 board);
# KAVRIN_TRACE names the cycle log of the same run (without it the whole
# run is shown).
set site 00_0b_0
if {[info exists env(KAVRIN_SITE)]} { set site $env(KAVRIN_SITE) }
set chip eeprom_$site
gtkwave::addSignalsFromList [list $chip.cs_$site $chip.sk_$site $chip.di_$site $chip.do_$site]
gtkwave::addSignalsFromList [list bus.strobe bus.write bus.space\[1:0\] bus.addr\[31:0\] bus.data\[31:0\]]

# The times (ns) of the first and the last cycle under the last "# we" line.
if {[info exists env(KAVRIN_TRACE)] && [file readable $env(KAVRIN_TRACE)]} {
    set log [open $env(KAVRIN_TRACE)]
    set first ""
    set last ""
    set in_we 0
    while {[gets $log line] >= 0} {
        if {[string match "# we *" $line]} {
            set in_we 1
            set first ""
        } elseif {[string match "#*" $line]} {
            set in_we 0
        } elseif {$in_we} {
            set t [lindex $line 0]
            if {$first eq ""} { set first $t }
            set last $t
        }
    }
    close $log
    if {$first ne ""} { gtkwave::setZoomRangeTimes $first [expr {$last + 30}] }
}
