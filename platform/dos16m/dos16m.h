// The stand-in of the DOS/16M extender's library, its DPMI host, the parts of
// DOS it relies on, and the C run time's vector setter and console input, all
// over the simulated PC.  The DOS realization in hw/ calls these names exactly as it
// would call the real library; the declarations are our own.
//
// What a real 16-bit protected-mode program gets from its CPU (dereferencing a
// far pointer, the in and out instructions of every width) is provided here
// too, as the d16cpu_* functions: each is exactly one bus or port cycle, made
// after the descriptor checks the CPU would make.
#pragma once

#include <cstddef>
#include <cstdint>

// A protected-mode far pointer: selector and offset.  The offset is kept
// wider than 16 bits so that an offset run past a descriptor's limit is
// caught as a protection fault instead of wrapping silently.
struct FARPTR {
    uint16_t sel;
    uint32_t off;
};

inline bool d16_is_null(FARPTR p) { return p.sel == 0 && p.off == 0; }

// The register block of DPMI function 0x0300 (simulate a real-mode
// interrupt): 50 bytes, in the order the DPMI host reads them.
#pragma pack(push, 2)
struct _dpmi32 {
    uint32_t edi;
    uint32_t esi;
    uint32_t ebp;
    uint32_t reserved;
    uint32_t ebx;
    uint32_t edx;
    uint32_t ecx;
    uint32_t eax;
    uint16_t flags;
    uint16_t es;
    uint16_t ds;
    uint16_t fs;
    uint16_t gs;
    uint16_t ip;
    uint16_t cs;
    uint16_t sp;
    uint16_t ss;
};
#pragma pack(pop)
static_assert(sizeof(_dpmi32) == 50, "the DPMI real-mode register block is 50 bytes");
static_assert(offsetof(_dpmi32, eax) == 28 && offsetof(_dpmi32, flags) == 32 &&
                  offsetof(_dpmi32, ss) == 48,
              "DPMI real-mode register block layout");

// ---------------------------------------------------------------------------
// Descriptors (DPMI functions 0x0000, 0x0001, 0x0006, 0x0007, 0x0008).

// One new descriptor with base `linear` and limit 0xFFFF; selector:0, or the
// null pointer when no descriptor is free.
FARPTR D16MAPLINEARADDRESS(uint32_t linear);
// 1 on success, 0 when the selector is not an allocated descriptor.
int D16SETSEGLIMIT(uint16_t sel, uint32_t limit);
int D16SETSEGBASE(uint16_t sel, uint32_t base);
int D16FREEDESC(uint16_t sel);
// Descriptor base of the pointer's selector plus its offset; 0xFFFFFFFF when
// the selector is not valid.
uint32_t D16GETLINEARADDRESS(FARPTR ptr);
// Physical address of a linear address; 0xFFFFFFFF when it has none that the
// extender can give (paging on, for the program's own memory).
uint32_t D16GETPHYSICALADDRESS(uint32_t linear);

// ---------------------------------------------------------------------------
// DOS memory (DOS functions 0x48 and 0x49 through the extender).

// `size` bytes, 0 meaning 65536, rounded up to whole paragraphs; selector:0
// of a descriptor spanning the block, or null.
FARPTR D16ALLOCMEM(uint16_t size);
// 1 on success, 0 when the selector is not a DOS block or DOS refuses.
int D16FREEMEM(FARPTR ptr);

// The program sees its own memory through a far pointer; on this host the
// same bytes are also reachable through an ordinary pointer.  These two turn
// one into the other for memory from D16ALLOCMEM (null / the null FARPTR for
// anything else).
void* d16_host_pointer(FARPTR ptr);
FARPTR d16_far_pointer(const void* host);

// ---------------------------------------------------------------------------
// Interrupts.

// A real-mode vector, segment in the high half and offset in the low half.
typedef uint32_t RMVECTOR;

int D16GETRMVECTOR(unsigned intno, RMVECTOR* vec);
int D16SETRMVECTOR(unsigned intno, RMVECTOR vec, RMVECTOR* old);
// Makes the extender pass real-mode interrupt `intno` up to the protected-mode
// handler set with _dos_setvect; 1 on success, 0 when it cannot.
int D16SETPASSUP(unsigned intno);

// Sets ss and sp of `in` to 0, copies it to `out` and issues DPMI function
// 0x0300 with BL = intno, BH = 0, CX = 0 on `out`.  1 when the DPMI call
// succeeded, 0 when it failed (then `out` still holds the request).
int D16SIGNALRMINTERRUPT(unsigned intno, _dpmi32* in, _dpmi32* out);

// The C run time's protected-mode vector setter.
typedef void (*d16_handler)();
void _dos_setvect(unsigned intno, d16_handler handler);

// ---------------------------------------------------------------------------
// The C run time's console input (conio), unechoed.  A key without a
// character code arrives as 0 followed by its scan code; at the end of the
// input _getch gives -1.  _isatty(0) is 0 when standard input is a file or
// a pipe, whose bytes are command lines and never keys.
int _kbhit();
int _getch();
int _isatty(int fd);

// ---------------------------------------------------------------------------
// The CPU.  A load or store through a far pointer checks the selector and the
// limit as the processor does; a violation is a protection fault, which the
// stand-in reports with one line on the error stream before aborting.
uint32_t d16cpu_load(FARPTR p, int width);
void d16cpu_store(FARPTR p, uint32_t value, int width);
// The in and out instructions, one port cycle of the width (1, 2 or 4).  The
// C run time's port functions execute the 8- and 16-bit ones; 16-bit code
// reaches the 32-bit ones only through the operand-size prefix (LONGIO).
uint32_t d16cpu_in(uint16_t port, int width);
void d16cpu_out(uint16_t port, uint32_t value, int width);
