// The settings jemalloc reads as it starts, before main() (it looks for this
// symbol in the executable). Linked into the executable and into the
// benchmarks that measure it, never into the sanitizer build.
//
// Two arenas: pictures are decoded on many threads at once, and an arena per
// thread would each keep what a decode left; the element records, strings
// and trees of a save or an open are built on several threads too, and those
// small allocations come from each thread's own cache, not an arena's lock.
// The caches keep blocks of up to 1 KiB only: the records' strings and nodes
// are smaller, and the picture threads' caches of larger blocks held several
// megabytes after a drop that no purge reaches. Pages freed are handed back
// to the system within about a second, by jemalloc's own thread, so an idle
// app returns what a burst of pictures or a large board's save held.
extern "C" {
const char* malloc_conf = "narenas:2,background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0,tcache_max:1024";
}
