#include "QuorvaneMCP/QuorvaneMCPServer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/broker/BrokerFacade.hpp"
#include "QuorvaneCore/broker/StatusReport.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryQuery.hpp"
#include "QuorvaneMCP/MCPConnection.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;

const std::string& toolsListResult() {
    static const std::string text = json{{"tools", QuorvaneMCPServer::tools()}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
    return text;
}

// Hands standard output to the protocol for as long as it lives: the protocol writes
// to a private copy of the descriptor, and the process's own descriptor 1 points at
// standard error, so a stray print anywhere in the process cannot corrupt the stream.
class ProtocolOutput {
  public:
    ProtocolOutput() {
        std::fflush(stdout);
        descriptor_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (descriptor_ < 0) {
            throw QuorvaneError::transport(std::string(QuorvaneMCPServer::unusableOutputSentence));
        }
        if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            ::close(descriptor_);
            throw QuorvaneError::transport(std::string(QuorvaneMCPServer::unusableOutputSentence));
        }
    }
    ProtocolOutput(const ProtocolOutput&) = delete;
    ProtocolOutput& operator=(const ProtocolOutput&) = delete;
    ~ProtocolOutput() {
        std::fflush(stdout);
        ::dup2(descriptor_, STDOUT_FILENO);
        ::close(descriptor_);
    }

    int descriptor() const noexcept { return descriptor_; }

  private:
    int descriptor_ = -1;
};

}  // namespace

// --- In-flight limit -------------------------------------------------------------------

bool QuorvaneMCPServer::InFlightLimit::tryAcquire() {
    std::lock_guard<std::mutex> guard(lock_);
    if (count_ >= limit_) {
        return false;
    }
    ++count_;
    return true;
}

void QuorvaneMCPServer::InFlightLimit::release() {
    std::lock_guard<std::mutex> guard(lock_);
    count_ = count_ > 0 ? count_ - 1 : 0;
}

std::int64_t QuorvaneMCPServer::InFlightLimit::count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
}

// --- Serving ---------------------------------------------------------------------------

QuorvaneMCPServer::QuorvaneMCPServer(std::shared_ptr<BrokerFacade> broker)
    : broker_(std::move(broker)) {}

void QuorvaneMCPServer::run() {
    // A host that goes away closes the pipe; writing to it must fail, not end the process
    // while a call may still be finishing its receipt.
    struct sigaction current = {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        ::signal(SIGPIPE, SIG_IGN);
    }
    ProtocolOutput output;
    serve(STDIN_FILENO, output.descriptor());
}

void QuorvaneMCPServer::serve(int input, int output) {
    InFlightLimit limit;
    MCPService service;
    service.serverInfo = {{"name", serverName}, {"title", serverTitle}, {"version", serverVersion}};
    // Tools only, and the list never changes while the connection lasts.
    service.capabilities = {{"tools", json::object()}};
    service.instructions = std::string(instructions);
    service.toolsListResult = toolsListResult();
    service.admitToolCall = [&limit] { return admitToolCall(limit); };
    service.serveToolCall = [this, &limit](const std::string& name, const json& arguments) {
        return serveAdmittedToolCall(limit, name, arguments);
    };
    service.maximumConcurrentCalls = static_cast<std::size_t>(maximumToolCallsInFlight);
    serveMCPConnection(input, output, service);
}

// --- The tools/call handler --------------------------------------------------------------

json QuorvaneMCPServer::callTool(InFlightLimit& limit, std::string_view name,
                                 const json& arguments) const {
    if (auto refused = admitToolCall(limit)) {
        return std::move(*refused);
    }
    return serveAdmittedToolCall(limit, name, arguments);
}

std::optional<json> QuorvaneMCPServer::admitToolCall(InFlightLimit& limit) {
    // The slot comes before the tool name is looked at, so a call naming no known tool
    // needs one too.
    if (limit.tryAcquire()) {
        return std::nullopt;
    }
    return refusal(std::to_string(limit.limit()) +
                   " tool calls are already in flight; wait for one to finish.");
}

json QuorvaneMCPServer::serveAdmittedToolCall(InFlightLimit& limit, std::string_view name,
                                              const json& arguments) const {
    // The slot goes back once the answer is built, whatever it is.
    struct Slot {
        InFlightLimit& limit;
        ~Slot() { limit.release(); }
    } slot{limit};
    try {
        return dispatch(name, arguments);
    } catch (...) {
        return refusal(Redactor::publicError(std::current_exception()));
    }
}

json QuorvaneMCPServer::dispatch(std::string_view name, const json& arguments) const {
    if (name == "quorvane_status") {
        const StatusArguments parsed = parseStatus(arguments);
        // The broker is asked for the whole status; the narrowing is the server's.
        return result(narrowed(broker_->status(parsed.includeBindings), parsed.projectID,
                               parsed.environmentID));
    }
    if (name == "quorvane_execute") {
        return result(broker_->execute(parseAction(arguments)), untrustedProviderDataNote);
    }
    if (name == "quorvane_provision") {
        return result(broker_->provision(parseProvisioning(arguments)), untrustedProviderDataNote);
    }
    if (name == "quorvane_deliver") {
        return result(broker_->deliverForAgent(parseDelivery(arguments)));
    }
    if (name == "quorvane_resources") {
        return result(broker_->searchInventory(parseResourceQuery(arguments)),
                      untrustedProviderDataNote);
    }
    if (name == "quorvane_pair") {
        return result(broker_->pair(parsePairing(arguments)));
    }
    throw QuorvaneError::unsupported(std::string(unknownToolSentence));
}

}  // namespace quorvane
