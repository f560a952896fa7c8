#pragma once

// Gives the memory that the allocator holds freed back to the system. The C
// library keeps what a thread freed in that thread's arena for its next
// allocations, and returns only a free stretch at an arena's end: after a
// large one-off job on a worker (a live update, the making of an order,
// reading a cache file) megabytes of its scratch would stay resident in the
// arenas of the pool's threads, though nothing uses them. Cheap when little
// is free; does nothing where the C library offers no such call.
namespace trovix {

void releaseFreedMemory();

}  // namespace trovix
