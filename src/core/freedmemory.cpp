/*
 * Asks glibc to trim its heap; elsewhere the call does nothing.
 */
#include "core/freedmemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Tabulon {

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace Tabulon
