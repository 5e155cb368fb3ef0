#include "QuorvaneCore/foundation/OwnerFacingError.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvaneCore/account/AccountAPITokens.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/AccountReads.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCore/vault/VaultMembership.hpp"
#include "QuorvaneCore/vault/VaultRecordBudget.hpp"
#include "QuorvaneCore/vault/VaultRecordEnvelope.hpp"
#include "QuorvaneCore/vaultstore/VaultAttachmentStore.hpp"
#include "QuorvaneCore/vaultstore/VaultBatchPresence.hpp"
#include "QuorvaneCore/vaultstore/VaultCipherStore.hpp"
#include "QuorvaneCore/vaultstore/VaultContentKeys.hpp"
#include "QuorvaneCore/vaultstore/VaultCredentialImport.hpp"
#include "QuorvaneCore/vaultstore/VaultDeletionQueue.hpp"
#include "QuorvaneCore/vaultsync/VaultFoldFailureStore.hpp"
#include "QuorvaneCore/vaultsync/VaultHead.hpp"
#include "QuorvanePlatform/Cancellation.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"

namespace quorvane {
namespace owner_facing_error_table_tests {

using Kind = OwnerFacingError::Kind;
using platform::Bytes;
using platform::UUID;

const UUID vaultID = UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF").value();
const std::string wellFormedWireID = "0123456789abcdef0123456789abcdef";
// What an outside party might offer where an identifier, a type or a name belongs: a
// path and a secret-shaped value, neither of which may reach the owner sentence.
const std::string offered = "/home/owner/.ssh/id_ed25519 sk_live_9f8e7d6c5b4a";

// Whatever `action` throws; a test failure when it throws nothing.
template <class Action>
std::exception_ptr thrownBy(Action action) {
    try {
        action();
    } catch (...) {
        return std::current_exception();
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

std::exception_ptr importOf(const std::string& text) {
    return thrownBy([&] {
        Bytes csv = platform::toBytes(text);
        CredentialImport::plan(csv, CredentialImportSource::generic);
    });
}

VaultSecret keyOf(std::uint8_t fill) {
    return VaultSecret(Bytes(32, fill));
}

// A record that does not open under the key it is offered to.
std::exception_ptr unopenable(const std::string& wireID) {
    const VaultRecordSubject subject = VaultRecordSubject::item(vaultID);
    VaultSealedRecord record = VaultRecordEnvelope::seal(VaultSecret(Bytes{1, 2, 3}), keyOf(7),
                                                         "acct_7Qm2", vaultID, subject, 1, 4,
                                                         wellFormedWireID);
    record.wireID = wireID;
    return thrownBy([&] { VaultRecordEnvelope::open(record, keyOf(8), "acct_7Qm2", vaultID, subject); });
}

std::exception_ptr accountReply(int status, const std::string& body) {
    // The account client raises what map makes of an error reply.
    return thrownBy([&] {
        throw DeviceAccountClient::map(AccountHTTPResponse::of(status, platform::toBytes(body)));
    });
}

struct Row {
    const char* name;
    std::exception_ptr error;
    // Absent for the errors that stay foreign.
    std::optional<Kind> kind;
    std::string shown;
};

// Every area error type with the sentence the owner sees for it through publicError.
// The vault, import, attachment, account and cipher store rows come from the functions
// that raise them; the rest are made as their raisers make them.
std::vector<Row> rows() {
    const std::string foreign(Redactor::foreignErrorText);
    return {
        // --- vault format
        {"vault push over budget", thrownBy([] { VaultPushBudget::admit(1'025, 0); }),
         Kind::policyDenied,
         "A device tried to send 1025 records in one push. Quorvane accepts at most 1024 records "
         "or 16 MB at a time, so nothing was folded in."},
        {"vault full, cut as every public text is",
         std::make_exception_ptr(VaultBudgetRefusal::vaultFull(50'521, 0)), Kind::policyDenied,
         "Open this vault to fold in the changes waiting for it. Changes that have arrived and "
         "not been opened are stored twice, and folding them in is the one thing in this "
         "release that frees space. This vault is full \u2014 50,000 items, fields and atta"},
        {"vault device window: the device is not named",
         std::make_exception_ptr(VaultBudgetRefusal::deviceWindowExhausted(offered, 2'000)),
         Kind::rateLimited,
         "A device has added 2000 items in the last day, which is as many as one device may "
         "add. It can add more once the day has passed. Nothing has been lost."},
        {"vault record over its bucket",
         std::make_exception_ptr(VaultRecordError::overBucket(VaultRecordKind::item, 70'000)),
         Kind::invalidInput,
         "A item record of 70000 bytes is larger than any size bucket this format defines."},
        {"vault record sealed under a malformed wire id", thrownBy([] {
             VaultRecordEnvelope::seal(VaultSecret(Bytes{1}), keyOf(7), "acct_7Qm2", vaultID,
                                       VaultRecordSubject::item(vaultID), 1, 1, offered);
         }),
         Kind::invalidInput, "That is not a record identifier."},
        {"vault record that does not open", unopenable(wellFormedWireID), Kind::storage,
         "A sealed record did not open (01234567\u2026, revision 4)."},
        {"vault record that does not open, its id not one", unopenable(offered), Kind::storage,
         "A sealed record did not open (revision 4)."},
        {"vault membership that does not decode",
         thrownBy([] { VaultMembership::decode(platform::toBytes("[]")); }), Kind::storage,
         "A vault membership did not decode."},
        {"vault membership keyed on no wire id", thrownBy([] {
             VaultMembership::decode(platform::toBytes(
                 "{\"" + offered + "\":{\"kind\":\"folder\",\"recordID\":\"x\"}}"));
         }),
         Kind::invalidInput, "A vault membership entry is not keyed on a record identifier."},
        {"vault membership of an unlistable kind",
         std::make_exception_ptr(MembershipError::unlistableKind(VaultRecordKind::tomb)),
         Kind::unsupported, "Nothing in this release lists a tomb record in a vault's membership."},
        // --- import
        {"import without a value column", importOf("name\nx\n"), Kind::invalidInput,
         "That file has no `value` column. Nothing was imported."},
        {"import of a row without a name", importOf("name,value\n,y\n"), Kind::invalidInput,
         "Line 2: this row has no name. Nothing was imported."},
        {"import of an unsupported type: the cell is not quoted",
         importOf("name,value,type\nx,y," + offered + "\n"), Kind::invalidInput,
         "Line 2: this row's type is not a supported type. Nothing was imported."},
        {"import of an empty file", importOf(""), Kind::invalidInput,
         "That file has no rows. Nothing was imported."},
        // --- attachments
        {"attachment of an empty file", thrownBy([] { VaultAttachmentSniffer::inspect({}); }),
         Kind::invalidInput, "That file is empty, so there is nothing to attach."},
        {"attachment of an unknown kind",
         thrownBy([] { VaultAttachmentSniffer::inspect(platform::toBytes("plain text")); }),
         Kind::unsupported,
         "Quorvane attaches PNG, JPEG, HEIC, PDF, PEM and DER files. That file is none of them."},
        {"attachment gone", std::make_exception_ptr(VaultAttachmentError::notFound()),
         Kind::storage, "That attachment is no longer stored on this computer."},
        // --- the rest of the sealed vault store
        {"cipher store offered a malformed wire id", thrownBy([] {
             VaultCipherStore(BrokerContainer("/nonexistent/container"))
                 .promoteArriving(offered, vaultID);
         }),
         Kind::invalidInput, "That is not a record identifier."},
        {"cipher store without the record",
         std::make_exception_ptr(VaultCipherStoreError::unknownRecord(wellFormedWireID)),
         Kind::invalidInput, "This computer holds no record 01234567\u2026."},
        {"cipher store storage",
         std::make_exception_ptr(
             VaultCipherStoreError::storage(std::string(VaultCipherStore::createFileMessage))),
         Kind::storage, "Could not create a sealed record file."},
        {"presence refused for a subject kind",
         std::make_exception_ptr(
             BatchPresenceRefusal::subjectKindNotAdmissibleForFlow("metadataPlane", "value")),
         Kind::policyDenied, "A value subject cannot be opened inside the metadataPlane flow."},
        {"presence denied", std::make_exception_ptr(BatchPresenceRefusal::presenceDenied()),
         Kind::approvalDenied, "Quorvane could not confirm it is you."},
        {"deletion queue without the record",
         std::make_exception_ptr(VaultDeletionQueueRefusal::notQueued(wellFormedWireID)),
         Kind::invalidInput, "That record is not hidden on this computer."},
        {"deletion queue presence denied",
         std::make_exception_ptr(VaultDeletionQueueRefusal::presenceDenied()),
         Kind::approvalDenied, "Quorvane could not confirm it is you, so nothing was restored."},
        {"vault name too long",
         std::make_exception_ptr(VaultDisplayNameError::nameTooLong(80, 64)), Kind::invalidInput,
         "A vault's name is at most 64 characters."},
        {"vault name from another record",
         std::make_exception_ptr(VaultDisplayNameError::notTheVaultRecord(VaultRecordKind::tomb)),
         Kind::invalidInput,
         "A vault's name comes from its own record's label field; a tomb record cannot supply "
         "one."},
        {"vault head of a newer format",
         std::make_exception_ptr(VaultHeadRefusal::unimplementedFormat(2)), Kind::policyDenied,
         "This vault has been upgraded; update Quorvane on this computer."},
        {"vault head breaking the chain",
         std::make_exception_ptr(VaultHeadRefusal::chainBreak(std::string(64, 'a'), offered)),
         Kind::policyDenied, "A vault head does not follow the last head this computer applied."},
        {"vault head field differing from the signed one",
         std::make_exception_ptr(VaultHeadRefusal::servedFieldDiffersFromSigned("writtenAt")),
         Kind::policyDenied,
         "A vault head's writtenAt does not match the value its sequencer signed."},
        {"head chain unreadable",
         std::make_exception_ptr(
             VaultCipherStoreError::storage(std::string(VaultHeadChainStore::unreadableMessage))),
         Kind::storage, "The head chain file could not be read."},
        // --- account
        {"account client rate limited", accountReply(429, R"({"error":"rate_limited"})"),
         Kind::rateLimited,
         "Too many sign-in attempts from this computer. Wait a few minutes, then try again."},
        {"account client: the service is down", accountReply(502, "<html>Bad gateway</html>"),
         Kind::upstreamUnavailable, "Account service is not configured or is unavailable."},
        {"account client: a link return of another request",
         std::make_exception_ptr(AccountClientError::unexpectedLinkReturn(
             DeviceLinkReturn::Refusal::unknownAuthorization)),
         Kind::invalidInput, "That sign-in belongs to a different request. Nothing was linked."},
        {"account token without a name",
         thrownBy([] { APITokenRequestValidation::name("   "); }), Kind::invalidInput,
         "Give the token a name so you can recognise it later."},
        {"account token refused by the route",
         std::make_exception_ptr(APITokenError(APITokenError::Case::insufficientScope)),
         Kind::permissionMissing, "That credential does not carry the scope this route needs."},
        {"account read of a reply that is no record",
         thrownBy([] { AccountReadDecoding::profile(platform::toBytes("not json")); }),
         Kind::providerResultInvalid, "The account service returned an invalid response."},
        {"account read while signed out",
         std::make_exception_ptr(AccountReadError(AccountReadError::Case::sessionRejected)),
         Kind::authenticationFailed, "This computer was signed out. Link it again under Security."},
        // --- errors that stay foreign: the platform's, whose texts name paths and system
        // reasons, the two decoding errors, and the container manifest's finding, which
        // names a file found on disk
        {"file error", std::make_exception_ptr(platform::FileError(
                           "Reading /home/owner/notes failed: permission denied", 13, false)),
         std::nullopt, foreign},
        {"crypto error", std::make_exception_ptr(platform::CryptoError("The key is malformed.")),
         std::nullopt, foreign},
        {"local IPC error",
         std::make_exception_ptr(platform::LocalIPCError(platform::LocalIPCError::Reason::failed,
                                                         "connect /run/user/1000/q.sock")),
         std::nullopt, foreign},
        {"cancellation", std::make_exception_ptr(platform::CancellationError()), std::nullopt,
         foreign},
        {"decoding error", std::make_exception_ptr(DecodingError("The key \"id\" is missing.")),
         std::nullopt, foreign},
        {"credential decoding error",
         std::make_exception_ptr(CredentialDecodingError(
             CredentialDecodingError::Reason::dataCorrupted, {"fields"}, "No such field.")),
         std::nullopt, foreign},
        {"container manifest finding",
         std::make_exception_ptr(VaultContainerManifest::Violation(
             offered, std::string(VaultContainerManifest::undeclaredFileReason))),
         std::nullopt, foreign},
    };
}

TEST(OwnerFacingErrorTable, EachAreaErrorReachesTheOwnerWithItsOwnSentence) {
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.error);
        EXPECT_EQ(Redactor::publicError(row.error), row.shown);
        try {
            std::rethrow_exception(row.error);
        } catch (const OwnerFacingError& error) {
            ASSERT_TRUE(row.kind.has_value()) << "an area error where a foreign one was expected";
            EXPECT_EQ(error.errorKind(), *row.kind);
            EXPECT_EQ(Redactor::publicError(static_cast<const std::exception&>(error)), row.shown);
        } catch (const std::exception& error) {
            EXPECT_FALSE(row.kind.has_value()) << "not an area error: " << error.what();
            EXPECT_EQ(Redactor::publicError(error), row.shown);
        }
    }
}

// An offered value stays in the description a caller reads, and never reaches the public
// text that agents, receipts and audit events get.
TEST(OwnerFacingErrorTable, AnOfferedValueStaysOutOfThePublicText) {
    const std::vector<std::pair<const char*, std::exception_ptr>> quoting = {
        {"record error", std::make_exception_ptr(VaultRecordError::malformedWireID(offered))},
        {"membership error", std::make_exception_ptr(MembershipError::malformedWireID(offered))},
        {"cipher store error",
         std::make_exception_ptr(VaultCipherStoreError::malformedWireID(offered))},
        {"import error", importOf("name,value,type\nx,y," + offered + "\n")},
        {"budget refusal",
         std::make_exception_ptr(VaultBudgetRefusal::deviceWindowExhausted(offered, 2'000))},
    };
    // The first 16 characters are what the descriptions that quote an identifier keep.
    const std::string start = offered.substr(0, 16);
    for (const auto& [name, error] : quoting) {
        SCOPED_TRACE(name);
        try {
            std::rethrow_exception(error);
        } catch (const OwnerFacingError& thrown) {
            EXPECT_NE(std::string(thrown.what()).find(start), std::string::npos)
                << "the description no longer quotes the value, so this check proves nothing";
            EXPECT_EQ(thrown.ownerSentence().find(start), std::string::npos);
        }
        const std::string shown = Redactor::publicError(error);
        EXPECT_EQ(shown.find("/home/owner"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("sk_live"), std::string::npos) << shown;
    }
}

}  // namespace owner_facing_error_table_tests
}  // namespace quorvane
