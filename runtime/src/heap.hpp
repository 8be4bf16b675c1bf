#pragma once

namespace quillfend::runtime {

// glibc at first hands every freed block of 128 KiB or more back to the kernel, but each one it
// hands back raises that threshold to its size, up to 32 MiB; from then on such blocks come
// from heaps that keep their pages when they are freed, a heap for each thread that allocated.
// Relay messages of many megabytes, read and checked on whichever thread is free, then leave
// copies in heap after heap: a list against a relay of 16 MB events peaked up to 186 MB above
// the idle daemon. Fixed thresholds keep every block of a mebibyte or more mapped apart, its
// pages gone when it is freed. A refusal leaves glibc's own, which cost memory, not correctness.
void set_heap_thresholds();

}  // namespace quillfend::runtime
