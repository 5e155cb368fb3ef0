/*
 * Turns a call whose selector is already known into broker work, and the result into the text of
 * the reply. The switch in perform() decodes the call's body with the small helpers at the top,
 * runs the matching broker method and encodes what it returns; selectors it does not name go on to
 * performVaultCustody(), whose own default refuses them. A body that cannot be decoded throws
 * before the broker method runs, and nothing here catches, so whoever calls in turns exceptions
 * into failure replies. The account call takes a path of its own, building a whole answer rather
 * than a document.
 */
#include "QuorvaneBrokerService/BrokerSession.hpp"

#include <set>

#include "QuorvaneBrokerContract/BrokerWire.hpp"
#include "QuorvaneBrokerContract/BrokerWireRecords.hpp"
#include "QuorvaneCore/account/AccountBrokerCalls.hpp"
#include "QuorvaneCore/agents/AgentOrigin.hpp"
#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/StatusReport.hpp"
#include "QuorvaneCore/broker/WrittenConnection.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/inventory/InventoryQueries.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"
#include "QuorvaneCore/remote/RemoteDecisionProjections.hpp"
#include "QuorvaneCore/remote/RemoteMirroringSetting.hpp"
#include "QuorvaneCore/vaultsync/VaultCustody.hpp"
#include "QuorvaneCore/vaultsync/VaultFoldFailureStore.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"

namespace quorvane {

namespace {

// attestFixture compares the bundle's build channel with this text exactly, so a bundle that
// reports another channel is refused.
constexpr std::string_view developmentSignedChannel = "development-signed";

using Call = platform::IPCIncomingCall;

// The result is a view that owns no characters, so it must not be kept beyond the call. An empty
// optional means there is no usable text, and the helpers below decide what that means for their
// verb.
std::optional<std::string_view> textOf(const Call& call) {
    return platform::bodyText(call.body);
}

// Being [[noreturn]], it lets the helpers dereference an optional right after their check. Missing
// text, a malformed identifier and a value of the wrong type all end in this same refusal.
[[noreturn]] void invalidFields() {
    throw QuorvaneError::invalidInput(std::string(BrokerWire::invalidFieldsMessage));
}

// The system's own records cross as their own JSON and are read leniently; their Parts
// own their fields.
template <typename T>
T record(const Call& call) {
    // The optional goes on unchecked, so the decoder itself settles what a missing body means;
    // request() below refuses one first.
    return BrokerWire::decode<T>(textOf(call));
}

// The contract's own request records are read strictly: no key they do not name.
template <typename T>
T request(const Call& call) {
    // T has to offer a static keys() with its allowed and required names, which is what limits
    // this helper to the contract's own records.
    auto text = textOf(call);
    if (!text) {
        invalidFields();
    }
    const BrokerWireKeys& keys = T::keys();
    return BrokerWire::strictDecode<T>(*text, keys.allowed, keys.required);
}

// For verbs whose body is a record holding the identifier. It is not interchangeable with
// plainIdentifier(), which takes the bare text: a client that sends one form where the verb reads
// the other is refused.
UUID identifier(const Call& call) {
    return request<IdentifierWire>(call).id;
}

UUID plainIdentifier(const Call& call) {
    auto text = textOf(call);
    // 36 is the length of the hyphenated form, 32 hex digits and 4 hyphens. Checking it before
    // parsing refuses the 32-character form without hyphens and the 38-character form in braces,
    // whatever the parser itself would accept.
    if (!text || text->size() != 36) {
        invalidFields();
    }
    auto id = UUID::parse(*text);
    if (!id) {
        invalidFields();
    }
    return *id;
}

// An agent's query is read as strictly as the contract's own requests: an unknown key
// is refused, not ignored.
InventoryQuery query(const Call& call) {
    // Both sets are static, so they are built once, and C++ makes that first construction safe
    // when several workers arrive together.
    static const std::set<std::string> allowed = {"text",     "projectID", "environmentID",
                                                  "provider", "kind",      "limit"};
    // The other four keys may be left out. A query with text and limit passes the key check; one
    // with text alone is refused, and so is one that adds a key such as "page".
    static const std::set<std::string> required = {"text", "limit"};
    auto text = textOf(call);
    if (!text) {
        invalidFields();
    }
    return BrokerWire::strictDecode<InventoryQuery>(*text, allowed, required);
}

template <typename T>
std::string written(const T& value) {
    return BrokerWire::encode(value);
}

// A remote verb's plain-text argument: a phone's or a pending's id, or a position.
// The process behind a connection, as the system names it, for the owner's audit trail:
// "process 21629 (/usr/bin/python3)", its executable's path read from the kernel rather
// than anything the process wrote.
std::string callerNamed(pid_t process) {
    // Zero and negative numbers do not name a single process, so the system is not asked about
    // them.
    if (process <= 0) {
        return "a process that has ended";
    }
    std::string program;
    const auto snapshot = platform::readProcess(process);
    if (snapshot) {
        program = snapshot->executablePath;
    }
    // Asked only when no path was read. The separate wording keeps a name the process chose for
    // itself from standing in the audit trail where a path read from the kernel would.
    if (program.empty() && platform::hidesExecutable(process)) {
        // It runs, but what it runs cannot be read: it hides its executable, as Quorvane's
        // own windows do, and any program may; its name is the one it gives itself.
        return platform::hidingProcessDescribed(process, platform::executableName(process));
    }
    // The last resort when there is no path and the process does not hide it. This name may be
    // empty too, and then the result is just "process 21629" with no parentheses.
    if (program.empty()) {
        program = platform::executableName(process);
    }
    constexpr std::size_t longest = 512;
    // Bounds what one caller can add to the audit trail: a path of 600 bytes keeps its first 512,
    // and the ellipsis comes on top of those.
    if (program.size() > longest) {
        program = program.substr(0, longest) + "\u2026";
    }
    std::string named = "process " + std::to_string(process);
    if (!program.empty()) {
        named += " (" + program + ")";
    }
    return named;
}

std::string plainText(const Call& call) {
    auto text = textOf(call);
    if (!text) {
        invalidFields();
    }
    // Copies the characters out of the view, so the string may outlive the body. What the text
    // says is not checked here; that is left to position() or to the broker method that receives
    // it.
    return std::string(*text);
}

RemoteMirrorEligibility::Position position(const Call& call) {
    // Text that names no known position is refused here, so the broker is only asked to move to a
    // position that exists.
    const auto position = RemoteMirrorEligibility::position(plainText(call));
    if (!position) {
        invalidFields();
    }
    return *position;
}

}  // namespace

std::string BrokerSession::attestFixture(Call& call) {
    // Comes before the body is read, so outside a development-signed build even a malformed
    // identifier gets the policy refusal, and no metadata is loaded.
    if (platform::BundleSettings::main().buildChannel() != developmentSignedChannel) {
        throw QuorvaneError::policyDenied(std::string(fixtureRefusalMessage));
    }
    const UUID project = plainIdentifier(call);
    const QuorvaneMetadata document = parts_.composition->metadata()->load();
    for (const auto& candidate : document.projects) {
        if (candidate.id == project) {
            // The bare word is already a complete JSON document, so it can go back as the verb's
            // result without passing through written().
            return "true";
        }
    }
    return "false";
}

platform::IPCAnswer BrokerSession::accountCall(Call& call, QuorvaneBroker& broker) {
    // The cast gives null both when the broker has no account client and when it has one of
    // another type, so the check below covers both cases.
    auto* account = dynamic_cast<DeviceAccountClient*>(broker.accountClient().get());
    if (account == nullptr) {
        throw QuorvaneError::unsupported(
            "The Quorvane credential broker service cannot reach this computer's account.");
    }
    // Success is filled in before the account is asked; if the call below throws, this answer is
    // abandoned with it and the status is not sent. The ordinary body stays empty because the
    // document goes in sensitiveBody.
    platform::IPCAnswer answer{rawValue(BrokerWireStatus::success), std::nullopt};
    // A missing body is passed as an empty view, leaving its meaning to the account call. The
    // lambda holds the composition rather than the session, and loads the metadata only when it is
    // invoked, so the connection reports reflect the document at that moment.
    answer.sensitiveBody = AccountBrokerCall::answer(
        call.body ? call.body->view() : platform::ByteView{}, *account,
        broker.ownerAuthenticator().get(), [composition = parts_.composition] {
            return DeviceConnectionReport::reports(composition->metadata()->load());
        });
    return answer;
}

// The vault custody verbs, a desktop's alone: their records as their own JSON, a bare
// vault as plain identifier text.
static std::string performVaultCustody(BrokerSelector selector, Call& call, QuorvaneBroker& broker) {
    switch (selector) {
        case BrokerSelector::applyHead:
            // applyHead and stage read the same record type, so the selector alone decides which
            // of the two happens.
            return written(broker.vaultApplyHead(record<VaultApplyHeadRequest>(call)));
        case BrokerSelector::stage:
            return written(broker.vaultStage(record<VaultApplyHeadRequest>(call)));
        case BrokerSelector::watermark:
            return written(broker.vaultWatermark(plainIdentifier(call)));
        case BrokerSelector::liveness:
            return written(broker.vaultLiveness(plainIdentifier(call)));
        case BrokerSelector::fenceState:
            return written(broker.vaultFenceState(plainIdentifier(call)));
        case BrokerSelector::renderList: {
            const auto wire = record<VaultRenderListRequest>(call);
            // Stays empty when the request carries no last opened name. A name that is present
            // goes through renderAsData first, so the broker does not receive the client's text as
            // it came.
            std::optional<VaultLastOpenedName> name;
            if (wire.lastOpenedName) {
                name = VaultLastOpenedName{VaultDisplayName::renderAsData(*wire.lastOpenedName)};
            }
            return written(broker.vaultRenderList(wire.vaultID, name));
        }
        case BrokerSelector::openMetadataPlane: {
            const auto wire = record<VaultOpenPlaneRequestWire>(call);
            // There is no result to send, so the acknowledgement stands for the call having
            // returned: if it throws, the line below is not reached.
            broker.vaultOpenMetadataPlane(wire.vaultIDs, wire.displayNames);
            return written(VaultAcknowledgementWire{true});
        }
        case BrokerSelector::writeMetadata:
            return BrokerWire::encode(
                nlohmann::json(broker.vaultWriteMetadata(record<VaultWriteMetadataRequest>(call))));
        case BrokerSelector::enqueueLocalDeletion:
            return written(
                broker.vaultEnqueueLocalDeletion(record<VaultEnqueueDeletionRequest>(call)));
        case BrokerSelector::listLocalDeletions:
            return written(broker.vaultListLocalDeletions(plainIdentifier(call)));
        case BrokerSelector::restoreLocalDeletion:
            return written(
                broker.vaultRestoreLocalDeletion(record<VaultRestoreDeletionRequest>(call)));
        case BrokerSelector::restoreAllLocalDeletions:
            return written(broker.vaultRestoreAllLocalDeletions(plainIdentifier(call)));
        default:
            // Every selector of this build has its verb; a later selector answers here.
            throw QuorvaneError::unsupported("The Quorvane broker service does not offer " +
                                             rawValue(selector) + " yet.");
    }
}

// The role is read by identifyClient alone. No other case tests it, so whether this role may use
// the selector has to be settled before this method is called.
std::string BrokerSession::perform(BrokerSelector selector, Call& call, QuorvaneBroker& broker,
                                   BrokerConnectionRole role) {
    switch (selector) {
        case BrokerSelector::identifyClient: {
            const platform::ByteView body = call.body ? call.body->view() : platform::ByteView{};
            const auto wire = ClientAuthenticationWire::decode(body);
            // Who asks for this connection's prompts follows whom the broker identified.
            if (role == BrokerConnectionRole::agent) {
                // An agent is known by the host that launched the connecting process.
                auto identified =
                    broker.identify(AgentOriginReader::read(peer_.pid), wire.credential);
                // Has to follow identify(), because the claim is taken from whom the broker now
                // holds as identified; made earlier, it would speak for the previous state.
                claimClient(broker);
                return written(identified);
            }
            // Other connections are identified by the credential alone; the origin of the
            // connecting process is not read for them.
            auto identified = broker.identify(wire.credential);
            claimClient(broker);
            return written(identified);
        }
        case BrokerSelector::fetchStatus:
            // The flag travels as the call's value, not in its body. Checking the type first gives
            // a number such as 1, or the string "true", the usual invalid-fields refusal instead
            // of the JSON library's own type error.
            if (!call.value.is_boolean()) {
                invalidFields();
            }
            return written(broker.status(call.value.get<bool>()));
        case BrokerSelector::executeAction:
            return written(broker.execute(record<ActionRequest>(call)));
        case BrokerSelector::recoverDurableReceipts:
            return written(RecoveryWire(broker.recoverDurableReceipts()));
        case BrokerSelector::createGrant:
            return written(broker.createGrant(record<GrantRequest>(call)));
        case BrokerSelector::revokeGrant:
            return written(broker.revokeGrant(identifier(call)));
        case BrokerSelector::listGrants:
            return written(broker.listGrants());
        case BrokerSelector::lockGrantSecrets:
            return written(broker.lockGrantSecrets());
        case BrokerSelector::deliverCredentialForAgent:
            return written(broker.deliverForAgent(record<CredentialDeliveryRequest>(call)));
        case BrokerSelector::pairAgent:
            return written(broker.pair(record<AgentPairingRequest>(call)));
        case BrokerSelector::provision:
            // Two checks come before the broker: request() settles which keys are present, then
            // validatedRequest() yields the request the broker is given.
            return written(
                broker.provision(request<ProvisioningRequestWire>(call).validatedRequest()));
        case BrokerSelector::searchInventory:
            return written(broker.searchInventory(query(call)));
        case BrokerSelector::refreshInventory: {
            const auto wire = request<InventoryRefreshRequestWire>(call);
            return written(broker.refreshInventory(wire.connectionID, wire.force));
        }
        case BrokerSelector::bindInventoryResource: {
            const auto wire = request<InventoryBindRequestWire>(call);
            return written(broker.bindInventoryResource(wire.resourceID, wire.environmentID));
        }
        case BrokerSelector::deliverCredential:
            return written(broker.deliverCredential(record<CredentialDeliveryRequest>(call)));
        case BrokerSelector::verifyDeployedCredentials:
            return written(broker.verifyDeployedCredentials(identifier(call)));
        case BrokerSelector::planRotation:
            // Planning takes a full request record, while the four rotation verbs that follow name
            // their subject by identifier only.
            return written(broker.planRotation(record<CredentialRotationRequest>(call)));
        case BrokerSelector::runRotation:
            return written(broker.runRotation(identifier(call)));
        case BrokerSelector::revokeRotatedCredential:
            return written(broker.revokeRotatedCredential(identifier(call)));
        case BrokerSelector::completeRotation:
            return written(broker.completeRotation(identifier(call)));
        case BrokerSelector::cancelRotation:
            return written(broker.cancelRotation(identifier(call)));
        case BrokerSelector::resolveProvisioningSelection: {
            const auto wire = request<ProvisioningSelectionWire>(call);
            return written(
                broker.resolveProvisioningSelection(wire.provisioningID, wire.vaultItemID));
        }
        case BrokerSelector::resolveProvisioningCreation: {
            const auto wire = request<ProvisioningCreationWire>(call);
            return written(
                broker.resolveProvisioningCreation(wire.provisioningID, wire.target, wire.label));
        }
        case BrokerSelector::denyProvisioning: {
            // Kept in a variable because the reply repeats it: denying yields no document of its
            // own, so the caller gets back the identifier it sent.
            const UUID id = identifier(call);
            broker.denyProvisioning(id);
            return written(DesktopIdentifierWire{id});
        }
        case BrokerSelector::revokeProviderResource:
            return written(broker.revokeProviderResource(identifier(call)));
        case BrokerSelector::revokeAgent:
            return written(broker.revokeAgent(plainIdentifier(call)));
        case BrokerSelector::verifyConnection:
            return written(broker.verifyConnection(plainIdentifier(call)));
        case BrokerSelector::verifyWrittenConnection:
            return written(broker.verifyWrittenConnection(record<WrittenConnection>(call)));
        case BrokerSelector::beginOwnerAction:
            return written(broker.beginOwnerAction());
        case BrokerSelector::recordedVerifications:
            return written(broker.recordedVerifications());
        case BrokerSelector::forgetConnection: {
            const UUID id = plainIdentifier(call);
            // The caller's name is built from the connection's peer process, not from anything in
            // the call, so a client cannot choose how it appears in the audit trail.
            broker.forgetConnection(id, callerNamed(peer_.pid));
            return written(DesktopIdentifierWire{id});
        }
        case BrokerSelector::attestFixture:
            return attestFixture(call);
        // The remote-approval verbs answer the desktop alone; the selector table keeps
        // agents from them.
        case BrokerSelector::listPairedDevices:
            return written(broker.listPairedDevices());
        case BrokerSelector::unpairDevice: {
            // Identifiers are turned into strings so that the reply is a plain array of text; when
            // unpairing ended nothing, the array is empty.
            std::vector<std::string> ended;
            for (const auto& id : broker.unpairDevice(plainText(call))) {
                ended.push_back(id.toString());
            }
            return written(ended);
        }
        case BrokerSelector::applyRemoteDecision:
            return written(broker.applyRemoteDecision(plainText(call)));
        case BrokerSelector::remoteArmingPrompt:
            return written(broker.remoteArmingDisclosure(plainIdentifier(call)));
        case BrokerSelector::armRemoteGrant:
            return written(broker.armRemoteGrant(plainIdentifier(call)));
        case BrokerSelector::remoteMirroringSetting:
            return written(broker.remoteMirroringSetting());
        case BrokerSelector::acknowledgeRemoteMirroringConsent:
            return written(broker.acknowledgeRemoteMirroringConsent(plainText(call)));
        case BrokerSelector::moveRemoteMirroring:
            return written(broker.moveRemoteMirroring(position(call)));
        default:
            // A selector added to the contract without a case here still compiles: it falls
            // through to the vault switch, and unless it has a case there it is answered at run
            // time as not offered yet.
            return performVaultCustody(selector, call, broker);
    }
}

}  // namespace quorvane
