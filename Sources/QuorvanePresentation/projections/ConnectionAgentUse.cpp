#include "QuorvanePresentation/projections/ConnectionAgentUse.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/DistinctNames.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

namespace quorvane {

namespace connection_agent_use {

const VaultItem* itemOf(const QuorvaneMetadata& document, const UUID& id) {
    const auto found = std::find_if(document.vaultItems.begin(), document.vaultItems.end(),
                                    [&](const VaultItem& item) { return item.id == id; });
    return found == document.vaultItems.end() ? nullptr : &*found;
}

// A moment as a status sentence gives it: the time alone on the day of `now`, else the
// date and the time.
std::string moment(Date at, Date now) {
    const auto day = [](Date date) { return platform::localMomentWithPattern(date, "yyyyMMdd"); };
    const platform::LocalDatePart part = day(at) == day(now)
                                             ? platform::LocalDatePart::shortTimeOnly
                                             : platform::LocalDatePart::mediumDateAndShortTime;
    return platform::localMoment(at, part);
}

constexpr const char* verifyToLetThrough = " Verify again to let them through.";

// The connections other than `connection` the broker told it verified under a name that
// reads like its own, each once by its latest verification, the latest first.
std::vector<ConnectionAgentUse::LookAlike> lookAlikes(
    const Connection& connection, const std::vector<RecordedVerification>& records) {
    std::map<UUID, ConnectionAgentUse::LookAlike> latest;
    for (const RecordedVerification& record : records) {
        const CredentialVerifiedFor& made = record.verifiedFor;
        if (made.connectionID == connection.id ||
            !namesReadAlike(made.connectionLabel, connection.label)) {
            continue;
        }
        const auto [known, added] =
            latest.try_emplace(made.connectionID, ConnectionAgentUse::LookAlike{made.connectionLabel,
                                                                                 made.verifiedAt});
        if (!added && known->second.verifiedAt < made.verifiedAt) {
            known->second = {made.connectionLabel, made.verifiedAt};
        }
    }
    std::vector<ConnectionAgentUse::LookAlike> found;
    for (const auto& [id, alike] : latest) {
        found.push_back(alike);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.verifiedAt > b.verifiedAt; });
    return found;
}

}  // namespace connection_agent_use

namespace cau = connection_agent_use;

bool ConnectionAgentUse::needsAttention() const noexcept {
    return standing == Standing::failed || standing == Standing::pointsElsewhere ||
           needsVerifyingAgain();
}

bool ConnectionAgentUse::showsVerified() const noexcept {
    return standing == Standing::current || standing == Standing::unknown;
}

bool ConnectionAgentUse::needsVerifyingAgain() const noexcept {
    return standing == Standing::unrecorded || standing == Standing::unseen ||
           standing == Standing::lapsed;
}

ConnectionAgentUse ConnectionAgentUse::of(
    const Connection& connection, const QuorvaneMetadata& document,
    const std::optional<std::vector<RecordedVerification>>& records, Date now) {
    ConnectionAgentUse use;
    // The record the broker's gate takes for the connection, and whether older records of
    // the broker name it at all: a connection it never saw is not one to verify "again".
    const RecordedVerification* made = nullptr;
    bool named = false;
    use.recordsTold = records.has_value();
    if (records) {
        for (const RecordedVerification& record : *records) {
            if (record.verifiedFor.connectionID != connection.id) {
                continue;
            }
            named = true;
            if (!record.earlier && made == nullptr) {
                made = &record;
            }
        }
    }
    // A check that failed keeps the record of the last one that passed, and its time.
    if (made != nullptr) {
        use.verifiedAt = made->verifiedFor.verifiedAt;
    }
    const VaultItem* item = cau::itemOf(document, connection.vaultItemID);
    // What the keychain names the value the connection reaches, where the broker's record of
    // it is of that value through that row: the row's own name is any program's to write.
    if (made != nullptr && item != nullptr &&
        made->names(connection.id, item->id, item->keychainAccount) &&
        made->valueNaming.kind == ValueNaming::Kind::named) {
        use.valueName = made->valueNaming.as.itemName;
    }
    if (connection.state == ConnectionState::failed) {
        use.standing = Standing::failed;
        return use;
    }
    if (connection.state != ConnectionState::verified || !connection.verification ||
        item == nullptr) {
        return use;
    }
    // What the broker recorded is all the window goes by: without its word nothing is said
    // of the times, which the document's rows can claim whatever they like.
    if (!records) {
        use.standing = Standing::unknown;
        return use;
    }
    // The broker refuses before any prompt a connection it has no record of, and one whose
    // rows reach another credential than the one it recorded verifying it to reach.
    if (made == nullptr) {
        use.standing = named ? Standing::unrecorded : Standing::unseen;
        if (use.standing == Standing::unseen) {
            const auto alike = cau::lookAlikes(connection, *records);
            if (!alike.empty()) {
                use.readsLike = alike.front();
                use.moreReadingLike = alike.size() - 1;
            }
        }
        return use;
    }
    if (!made->names(connection.id, item->id, item->keychainAccount)) {
        use.standing = Standing::pointsElsewhere;
        use.canPointBack = cau::itemOf(document, made->verifiedFor.vaultItemID) != nullptr;
        return use;
    }
    // The minutes count from the broker's record, as its gate counts them.
    const Connection timed =
        connection.withVerificationTimes(made->verifiedFor.verifiedAt, made->providerExpiresAt);
    // Outside a grant: no later ceiling.
    if (const auto until = timed.verificationCountsUntil(*item, now)) {
        use.standing = Standing::current;
        use.until = until;
    } else {
        use.standing = Standing::lapsed;
        // When it stopped, by the same rule asked at the moment it was made.
        use.until = timed.verificationCountsUntil(*item, made->verifiedFor.verifiedAt);
    }
    use.providerExpiry =
        use.until && made->providerExpiresAt && *use.until == *made->providerExpiresAt;
    return use;
}

std::string ConnectionAgentUse::sentence(Date now) const {
    switch (standing) {
        case Standing::unverified:
            return "Agents' requests through it are refused until it is verified.";
        case Standing::failed:
            return "Agents' requests through it are refused: its last verification failed.";
        case Standing::unrecorded:
            return "Agents' requests through it are refused until you verify it once more: "
                   "Quorvane keeps its own record of which credential each connection reaches, "
                   "and has none for this one.";
        case Standing::unseen:
            return "Agents' requests through it are refused: Quorvane never verified this "
                   "connection. Verify it to let them through.";
        case Standing::pointsElsewhere:
            return std::string("Agents' requests through it are refused: it now points at another "
                               "credential than the one Quorvane verified for it.") +
                   (canPointBack ? " Point it back, or verify the credential it points at now."
                                 : " Verify the credential it points at now to let them through.");
        case Standing::unknown:
            return "Quorvane's service has not said yet whether agents' requests can use it.";
        case Standing::lapsed:
            break;
        case Standing::current:
            return "Agents' requests without a grant can use it until " +
                   cau::moment(*until, now) + ".";
    }
    if (!until) {
        return std::string("Agents' requests without a grant are refused: its verification was "
                           "for another credential.") +
               cau::verifyToLetThrough;
    }
    if (providerExpiry) {
        return "Agents' requests without a grant are refused since " + cau::moment(*until, now) +
               ", when the provider said the credential expires." + cau::verifyToLetThrough;
    }
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(
        ConnectionVerification::maxAge);
    return "Agents' requests without a grant are refused since " + cau::moment(*until, now) +
           ": a verification lets them through for " + std::to_string(minutes.count()) +
           " minutes." + cau::verifyToLetThrough;
}

std::string ConnectionAgentUse::state() const {
    switch (standing) {
        case Standing::unverified:
            return "Not verified yet";
        case Standing::failed:
            return "Verification failed";
        case Standing::unrecorded:
        case Standing::lapsed:
            return "Needs a fresh verification";
        case Standing::unseen:
            return "Never verified";
        case Standing::pointsElsewhere:
            return "Points at another credential";
        case Standing::current:
        case Standing::unknown:
            break;
    }
    return "Verified";
}

std::string ConnectionAgentUse::attention() const {
    switch (standing) {
        case Standing::failed:
            return "its last verification failed.";
        case Standing::unrecorded:
            return "Quorvane keeps its own record of which credential each connection reaches "
                   "and has none for it yet: verify it once more before agents can use it.";
        case Standing::unseen: {
            std::string line =
                "Quorvane never verified this connection. Verify it before agents can use it.";
            if (readsLike) {
                line += " Its name reads like \u201C" +
                        distinctName(readsLike->label, longestShownChip) +
                        "\u201D, a connection Quorvane verified " +
                        platform::localMoment(readsLike->verifiedAt,
                                              platform::LocalDatePart::mediumDateAndShortTime);
                if (moreReadingLike > 0) {
                    line += ", and like " + std::to_string(moreReadingLike) + " more connection" +
                            (moreReadingLike == 1 ? "" : "s") + " Quorvane verified";
                }
                line += ".";
            }
            return line;
        }
        case Standing::pointsElsewhere:
            return "it now points at another credential than the one Quorvane verified for it.";
        case Standing::lapsed:
            return "agents' requests without a grant are refused until you verify it again.";
        case Standing::unverified:
        case Standing::current:
        case Standing::unknown:
            break;
    }
    return {};
}

}  // namespace quorvane
