#pragma once

#include "QuorvaneBrokerService/ServiceTestScript.hpp"

namespace quorvane {

// The broker service's program: its options, its identities and directories, the one
// service per user, and the serving until idle; the process's exit status. `scripting`
// is the tests' (the test script their scripted service takes); the service installed
// for the account runs with none, so no variable of its caller names a script it reads.
int runBrokerService(int argc, char** argv, const ServiceScripting* scripting);

}  // namespace quorvane
