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
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
