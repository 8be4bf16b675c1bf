#include "runtime/src/heap.hpp"

#include <malloc.h>

namespace quillfend::runtime {
namespace {

constexpr int kMapApart = 1024 * 1024;
// Fixing the first threshold pins this one at its default of 128 KiB, and then a heap gives
// back the pages of blocks just under a mebibyte at each free, only to fault them in again for
// the next message. Keeping 4 MiB free at a heap's top, the text of such a message and its
// event's content twice over, read 200 KB and 1 MB events about as fast as glibc's own settings.
constexpr int kKeepFreeTop = 4 * 1024 * 1024;

}  // namespace

void set_heap_thresholds() {
  mallopt(M_MMAP_THRESHOLD, kMapApart);
  mallopt(M_TRIM_THRESHOLD, kKeepFreeTop);
}

}  // namespace quillfend::runtime
