// The break keys as DOS sees them: Ctrl+C and Ctrl+Break make DOS raise
// real-mode interrupt 0x23, whatever its vector points to.
#include "platform/dos16m/internal.h"

namespace d16 {

void connect_break_key() {}

}  // namespace d16
