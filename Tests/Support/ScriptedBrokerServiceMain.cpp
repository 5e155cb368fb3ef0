#include <sys/auxv.h>

#include "QuorvaneBrokerService/ServiceMain.hpp"
#include "Support/ScriptedBrokerService.hpp"

// The tests' broker service: the real one, which also takes the test script its variable
// names.
extern "C" const char* __lsan_default_options() {
    return ::getauxval(AT_SECURE) != 0 ? "detect_leaks=0" : "";
}

int main(int argc, char** argv) {
    return quorvane::runBrokerService(argc, argv, &quorvane::scriptedServiceSupport());
}
