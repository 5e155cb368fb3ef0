#include <sys/auxv.h>

#include "QuorvaneBrokerService/ServiceMain.hpp"

// Read by the leak checker of a sanitized build before main; unused otherwise. The checker
// stops the process's threads with ptrace, which the kernel refuses to a process whose
// users differ, as a set-user-ID start's do: such a start checks no leaks, and the start
// of a service of the owner's own, which runs the same code, still does.
extern "C" const char* __lsan_default_options() {
    return ::getauxval(AT_SECURE) != 0 ? "detect_leaks=0" : "";
}

int main(int argc, char** argv) {
    return quorvane::runBrokerService(argc, argv, nullptr);
}
