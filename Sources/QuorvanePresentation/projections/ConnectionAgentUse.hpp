#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

// Whether agents' requests outside a grant can use a connection now, and until when: the
// broker's own rule over the document (Connection::verificationCountsUntil) beside the
// broker's records of what it verified each credential for. Wherever the window states a
// connection's verification it states this too, so that the page, the attention line and
// the broker's answer agree.
struct ConnectionAgentUse {
    enum class Standing {
        // Never verified, or verified for a credential since replaced.
        unverified,
        // Its last verification failed.
        failed,
        // Verified, but the broker has no record it takes of which credential it verified
        // this connection to reach, though older records of its name the connection: the
        // verification was made before the broker kept one, or the credential's record no
        // longer holds the value verified.
        unrecorded,
        // Verified by what the document says, but the broker has no record of the
        // connection at all: it never verified it (a row written with a new identifier).
        unseen,
        // Verified, but its rows now point at another credential (another vault item or
        // keychain account) than the one the broker recorded verifying it to reach.
        pointsElsewhere,
        // The broker could not be asked what it recorded: nothing is claimed.
        unknown,
        // Verified, but the verification no longer counts: its time is over, or the
        // provider's expiry of the credential passed.
        lapsed,
        // Agents' requests can use it now, until `until`.
        current,
    };

    Standing standing = Standing::unverified;
    // When it stops counting (current) or stopped (lapsed, where known).
    std::optional<Date> until;
    // It stops (or stopped) because the provider's expiry of the credential comes first.
    bool providerExpiry = false;
    // When the verification the broker recorded for it passed, whatever the connection's
    // state now (a failed check keeps the record); none without a record the broker takes.
    std::optional<Date> verifiedAt;
    // The broker said what it recorded (whatever the connection's state): without its word
    // the window states no time of a verification.
    bool recordsTold = false;
    // Points elsewhere, and the vault item the broker recorded is still in the document, so
    // that the connection can be pointed back at it.
    bool canPointBack = false;
    // Never verified, and the broker told it verified another connection under a name that
    // reads like this one's: the latest such, by the broker's record, and how many more
    // there are. The owner may take one for the other, so the reminder names it.
    struct LookAlike {
        std::string label;
        Date verifiedAt{};

        friend bool operator==(const LookAlike&, const LookAlike&) = default;
    };
    std::optional<LookAlike> readsLike;
    std::size_t moreReadingLike = 0;
    // What the keychain names the value the connection reaches, as the broker service told it
    // with its record of the connection through the row it points at now; none where the
    // service told no name or recorded another value or row.
    std::optional<std::string> valueName;

    // Failed, unrecorded, unseen, pointing elsewhere or lapsed: the owner has to act before
    // agents can use it.
    bool needsAttention() const noexcept;
    // A verification is all it takes: unrecorded, unseen or lapsed.
    bool needsVerifyingAgain() const noexcept;
    // "Verified" where agents can use it or nothing is known, what stands in its way
    // otherwise; the connection's own state where it is not verified.
    bool showsVerified() const noexcept;

    // What the window says of it, a sentence, the times in the owner's locale and time
    // zone (the time alone on the day of `now`): "Agents' requests without a grant can use
    // it until 3:14 PM." Texts are for the owner and name no code.
    std::string sentence(Date now) const;
    // A short state for a tile or a row: "Verified", "Needs a fresh verification",
    // "Never verified", "Points at another credential", "Verification failed", "Not
    // verified yet".
    std::string state() const;
    // Where an attention line follows a connection's name ("road-org needs attention: …"),
    // with the connection it reads like where it was never verified ("… Its name reads like
    // “road-org”, a connection Quorvane verified Jan 1, 2027, 6:22 PM.").
    std::string attention() const;

    // `connection` as the broker would take a request through it at `now`. `records` is
    // what the broker said it verified (RecordedVerification::earlier for what only its
    // older records name), none when the window could not ask it: then nothing is claimed
    // of the records.
    static ConnectionAgentUse of(const Connection& connection, const QuorvaneMetadata& document,
                                 const std::optional<std::vector<RecordedVerification>>& records,
                                 Date now);

    friend bool operator==(const ConnectionAgentUse&, const ConnectionAgentUse&) = default;
};

}  // namespace quorvane
