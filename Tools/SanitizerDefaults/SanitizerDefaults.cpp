// Linked into every program of the sanitized build, and read by its address checker before
// main; the options a run gives in ASAN_OPTIONS still win.
//
// The checker's hook on __tls_get_addr takes a thread-local block of a loaded library that
// happens to start 16 bytes into a page for one with the header the C library stopped
// writing in 2.25, and reads the two words before it as that block's place and size. The
// leak check at exit then walks that made-up range and dies ("Tracer caught signal 11"),
// failing a test that passed, now and then, as the libraries happen to place their blocks.
// The C library allocates those blocks with malloc now, so the checker sees them without
// the hook.
//
// Each program keeps at most 64 MiB of freed memory unreused, to catch a use after free, in
// place of the checker's 256: the toolkit frees that much within a minute, so every window
// program and test process held a quarter of a gigabyte more than it used, and seven tests
// at once, each with its window, came to 7.3 GB on two cores (6.4 GB with 64). A use within
// the last 64 MiB freed is still caught.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0:quarantine_size_mb=64";
}
