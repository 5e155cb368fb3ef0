#pragma once

#include <string_view>

namespace quorvane {

// The `--xpc-parity-proof` mode: proves, against the broker service of a
// development-signed build, that the broker reached through the service contract behaves
// on an agent's paths as the broker in the process does. It writes synthetic records into
// an isolated metadata directory and drives the real broker client, an agent's and a
// desktop's, and two connections of its own that speak the contract by hand. It contacts
// no provider and reads no credential: its vault items name keychain accounts that hold
// nothing, and no step runs an operation that would read one.
//
// It runs against a service of its own, under the socket and lock names of its fixture
// directory, never the owner's: one started from beside this program in a runtime
// directory of the user's own. Where the quorvane account exists only root may run one
// (anyone else reaches the account's service alone), so the proof refuses everyone else.
//
// Output: the success sentence on standard output, or on standard error a refusal line,
// or an assertion line (when an expectation failed) and then the failure line.
struct SignedXPCParityProof {
    SignedXPCParityProof() = delete;

    static constexpr int passedStatus = 0;
    static constexpr int failedStatus = 1;
    static constexpr int refusedStatus = 64;

    // The metadata directory's last component must begin with this.
    static constexpr std::string_view directoryPrefix = "quorvane-xpc-parity-";
    // The metadata document schema the proof writes.
    static constexpr int schemaVersion = 30;

    static constexpr std::string_view refusalLine =
        "XPC parity proof refused: isolated development-signed XPC fixture required.";
    // The proof needs a service of its fixture directory's own, and these say why none can
    // be had; the first is followed by why the client can reach no service at all.
    static constexpr std::string_view noServicePrefix = "XPC parity proof refused: ";
    static constexpr std::string_view accountServiceRefusal =
        "XPC parity proof refused: this computer has the quorvane account, and a process that "
        "is not root reaches only the account's broker service, which serves your own "
        "metadata and never the fixture's. Run the proof as root, which starts a service of "
        "the fixture's own beside the account's.";
    static constexpr std::string_view noRuntimeDirectoryRefusal =
        "XPC parity proof refused: the fixture's own broker service needs a runtime directory "
        "of yours beside the quorvane account's. Set XDG_RUNTIME_DIR or "
        "QUORVANE_RUNTIME_DIRECTORY to a private directory.";
    static constexpr std::string_view successLine =
        "Signed XPC parity executed: identity, provisioning/retry, inventory reverse "
        "disclosure approval/denial, stale/partial cache, owner-selector denial, "
        "missing-grant refusal, malformed/oversized wire and one-shot role all passed. No "
        "live provider or credential actions requested.";
    static constexpr std::string_view failurePrefix = "Signed XPC parity FAILED: ";
    static constexpr std::string_view assertionPrefix = "Parity assertion: ";

    // The gate, the fixture world and the steps, in order; the first failure ends it.
    // Answers 0 (passed), 1 (a step failed) or 64 (refused by the gate, or for want of a
    // service of its own, before anything was written or opened). Never throws. Blocks its thread: the mode runs it on a
    // worker while the main thread serves the process's loop and its watchdog.
    static int run();
};

}  // namespace quorvane
