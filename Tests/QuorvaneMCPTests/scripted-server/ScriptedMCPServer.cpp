// The MCP server over standard input and output, as an agent host starts it, in front of
// a scripted broker: the full status is the test fixture, every action is denied by the
// owner, and the verbs still to come keep their default refusal. The tests start it with
// --print-while-serving; the benchmark starts it bare.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneMCP/QuorvaneMCPServer.hpp"
#include "QuorvaneMCPTests/ScriptedBroker.hpp"

namespace {

// Prints to standard output while it serves, as a careless library might: the line must
// never reach the host.
class StrayPrintingBroker final : public quorvane::testing::ScriptedBroker {
  public:
    quorvane::QuorvaneStatus status(bool includeBindings) override {
        std::puts("stray output");
        std::fflush(stdout);
        return ScriptedBroker::status(includeBindings);
    }
};

}  // namespace

int main(int argc, char** argv) {
    using namespace quorvane;
    const bool printWhileServing = argc > 1 && std::strcmp(argv[1], "--print-while-serving") == 0;
    auto broker = printWhileServing ? std::make_shared<StrayPrintingBroker>()
                                    : std::make_shared<testing::ScriptedBroker>();
    broker->fullStatus = testing::fixtureStatus();
    broker->executeFailure = std::make_exception_ptr(QuorvaneError::approvalDenied());
    try {
        QuorvaneMCPServer(broker).run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Quorvane MCP failed: %s\n", Redactor::publicError(error).c_str());
        return 1;
    }
    return 0;
}
