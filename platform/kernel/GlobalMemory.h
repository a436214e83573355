// Global memory blocks: fixed, zero-filled blocks handed across the imaging library's
// interface and released with GlobalFree by whoever receives them.
//
// Every live block is recorded, so a pointer can be asked about without touching the memory
// it points to: GlobalSize of anything that is not the start of a live block is 0. Callers
// that must validate a handle given to them (the imaging library's sources) rely on this
// instead of probing memory.
#pragma once

#include "platform/kernel/Types.h"

using HGLOBAL = void*;
using SIZE_T = std::size_t;

// Allocation flags. Blocks are always fixed (the address is the handle); they are
// zero-filled when GMEM_ZEROINIT asks for it, and hold unspecified bytes otherwise.
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// Returns a new block of `bytes` bytes (zero-filled with GMEM_ZEROINIT), or null (last error
// ERROR_NOT_ENOUGH_MEMORY) when memory is exhausted. A request of 0 bytes gives a live block
// whose GlobalSize is 0.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);

// Releases a live block. Returns null on success; returns `block` unchanged (last error
// ERROR_INVALID_HANDLE) when it is not a live block, which is then left alone. Null is
// accepted and returns null.
HGLOBAL GlobalFree(HGLOBAL block);

// Size requested for a live block; 0 for null or for any address that is not the start of
// a live block.
SIZE_T GlobalSize(HGLOBAL block);

// Resizes a live block, keeping its contents up to the smaller size; bytes added at the end
// are zero. The block may move: the result is the new address, and the old one is no longer
// live. Returns null and leaves the block untouched when it is not live or memory is short.
HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);

// Number of live blocks in the process; lets tests check that failure paths release what
// they allocated.
SIZE_T GlobalLiveBlockCount();
