#pragma once

namespace Tabulon {

// Hands memory that was freed back to the system, where the allocator keeps it otherwise (glibc keeps
// the freed cells and blocks of a big result in its heap). Takes a few milliseconds on a large heap: call
// it after dropping something big, not per row.
void releaseFreedMemory();

} // namespace Tabulon
