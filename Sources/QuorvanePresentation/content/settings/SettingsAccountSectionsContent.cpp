/*
 * Builds the fact rows, actions and notes of the Security, Connections, Advanced and Devices
 * sections, and the sentence that stands in when no account service is configured. Link state,
 * account records and local metadata arrive as arguments; AccountReadCopy, settingsMoment() and
 * shownName() word their parts, and settingsFact() joins each value to a sentence for when there
 * is none. That is why helpers here return an empty optional instead of text such as "0".
 * SecuritySectionContent::make() settles the session from the link phase first, because later
 * parts of the content depend on it.
 */
#include "QuorvanePresentation/content/settings/SettingsAccountSectionsContent.hpp"

#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

namespace quorvane {

namespace settings_account_content_detail {

// Held as a std::string so that it can be joined with + to strings and literals without converting
// the constant at each use.
const std::string joiner(AccountReadCopy::separator);



// Gives the action the outline style and no unavailable reason, so callers supply just an id and a
// title.
SettingsActionSpec web(std::string id, std::string title) {
    return {std::move(id), std::move(title), SettingsRowActionKind::outline, std::nullopt};
}


// Zero becomes no value, which lets the row fall back to its own sentence: 3 projects give "3",
// while 0 leaves room for "No project exists yet."
std::optional<std::string> count(std::size_t n) {
    return n == 0 ? std::nullopt : std::optional<std::string>(std::to_string(n));
}

}  // namespace settings_account_content_detail

using namespace settings_account_content_detail;

// --- Security ------------------------------------------------------------------------------

std::optional<std::string> SecuritySectionContent::grantsValue(std::size_t grants) {
    // No grants means no value, so the custody row can say that every agent action asks a human
    // instead of reporting a count of zero.
    if (grants == 0) {
        return std::nullopt;
    }
    return settingsCount(grants, "grant") + " recorded";
}

SecuritySectionContent SecuritySectionContent::make(const SettingsAccountLink& link,
                                                    std::size_t grants,
                                                    const std::optional<std::string>& message,
                                                    bool messageIsError) {
    SecuritySectionContent content;
    // Settles the session that the relink flag and the session facts are decided by below. Only
    // the failed phase brings a message with it. There is no default case, so a compiler that
    // checks enum switches can point out a new phase.
    switch (link.phase) {
        case SettingsAccountLink::Phase::loading:
            content.session = Session::loading;
            break;
        case SettingsAccountLink::Phase::failed:
            content.session = Session::failed;
            content.failedMessage = link.failedSentence;
            break;
        case SettingsAccountLink::Phase::linked:
            content.session = Session::linked;
            break;
        case SettingsAccountLink::Phase::signedOut:
            content.session = Session::signedOut;
            break;
    }
    // Has to follow the switch, since it reads the session chosen there.
    content.showsRelink = content.session == Session::linked;
    // Empty both when there is no summary and when the summary has no email. The session facts and
    // the sign-in row share this value but explain its absence in different words.
    const std::optional<std::string> email = link.summary ? link.summary->email : std::nullopt;
    // In the other phases the session facts are left as they were constructed, so these rows
    // belong to a linked computer alone.
    if (content.session == Session::linked) {
        content.sessionFacts = {
            settingsFact("email", "Signed in as", email,
                 "This computer is linked, but the account has not sent a display email."),
            settingsFact("device", "This computer",
                 link.summary ? std::optional<std::string>(link.summary->deviceName) : std::nullopt,
                 "This computer has no name recorded."),
            settingsFact("fingerprint", "Device key fingerprint", link.fingerprint,
                 "No device key fingerprint is recorded.", true,
                 std::string("The same fingerprint your browser showed when you approved this "
                             "computer.")),
        };
    }
    // Built in every phase, unlike the session facts. The password row asks link.isLinked rather
    // than the session, and its value and its Edit action appear or vanish together on that one
    // flag.
    content.signIn = {
        settingsFact("email-edit", "Email address", email, "No email is recorded on this computer.", false,
             std::string("Changing it needs a verified flow in the browser."),
             web("edit-email", "Edit \u2197")),
        settingsFact("password", "Password",
             link.isLinked ? std::optional<std::string>(std::string(password)) : std::nullopt,
             "This computer is not linked to an account.", false,
             std::string("Quorvane never asks for your account password on this computer."),
             link.isLinked ? std::optional<SettingsActionSpec>(web("edit-password", "Edit \u2197"))
                           : std::nullopt),
    };
    // Nothing here depends on the account link: these rows describe how this computer guards
    // values, so they are filled in when signed out too. The number of seconds comes from
    // clipboardSeconds, which keeps the sentence in step with that constant.
    content.custody = {
        settingsFact("presence", "Reveal and copy",
             settingsWording("Every reveal and copy asks macOS for user presence"),
             "Custody could not be determined.", false,
             settingsWording("A copied value is concealed on the clipboard and cleared after ") +
                 std::to_string(clipboardSeconds) +
                 " seconds unless something else has written to it."),
        settingsFact("grants", "Auto-allow grants", grantsValue(grants),
             "No auto-allow grant exists. Every agent action asks a human.", false,
             std::string("Grants are reviewed and revoked in Activity & Approvals.")),
    };
    // The error flag has an effect only when there is a message; it then picks the warning tone
    // over the neutral one.
    if (message) {
        content.message = SettingsNoteSpec{
            *message, messageIsError ? SettingsNoteTone::warning : SettingsNoteTone::neutral};
    }
    return content;
}

std::vector<SettingsFactItem> SecuritySectionContent::twoFactor(const AccountMfaStatus& status,
                                                                std::optional<Date> linkedAt,
                                                                Date now,
                                                                const AccountTextSetting& setting) {
    // The fallback sentence of the first row speaks of a service that cannot hold a second factor.
    // Two-factor being off must therefore reach this row as a value from mfaValue(), or the two
    // cases would read the same. The current time is a parameter and goes only to the line about a
    // locked account.
    return {
        settingsFact("mfa-state", "Two-factor", AccountReadCopy::mfaValue(status, setting),
             "This account service cannot hold a second factor yet, so there is nothing to turn "
             "on. That is a fact about the service, not about your account, and it is not the same "
             "as two-factor being off.",
             false, AccountReadCopy::mfaAccountLockedLine(status, now, setting),
             web("manage", "Manage \u2197")),
        settingsFact("mfa-this-mac", "This computer", std::string(AccountReadCopy::mfaNoCodeOnThisMac),
             "This computer's part in two-factor could not be determined.", false,
             AccountReadCopy::mfaPreLinkNote(linkedAt, status.enabledAt, setting)),
    };
}

// --- Connections ---------------------------------------------------------------------------

std::string ConnectionsSectionContent::line(const Connection& connection,
                                            const AccountTextSetting& setting) {
    // The state opens the line and the verification part closes it; both are always present, with
    // the principal between them when one is known. A connection that was never checked reads
    // "<state> · never verified".
    std::string text = rawValue(connection.state);
    // The label is optional inside an optional verification, so the outer test has to come first.
    if (connection.verification && connection.verification->principalLabel) {
        text += joiner + shownName(*connection.verification->principalLabel);
    }
    // The parentheses are needed: + binds tighter than ?:, so without them the sum would be taken
    // as the condition.
    text += joiner + (connection.lastVerifiedAt
                             ? "verified " + settingsMoment(*connection.lastVerifiedAt, setting)
                             : std::string("never verified"));
    return text;
}

std::vector<SettingsFactItem> ConnectionsSectionContent::thisMac(const QuorvaneMetadata& state,
                                                                 const AccountTextSetting& setting) {
    std::vector<SettingsFactItem> facts;
    for (const Connection& connection : state.connections) {
        // Keyed by the connection's own id, so two connections to one provider with the same label
        // remain separate rows.
        facts.push_back(
            settingsFact(connection.id.toString(),
                         connection.provider.title() + joiner + shownName(connection.label),
                         line(connection, setting), "This connection carries no detail."));
    }
    return facts;
}

std::vector<SettingsFactItem> ConnectionsSectionContent::reported(
    const AccountConnectionDevice& device, const AccountTextSetting& setting) {
    std::vector<SettingsFactItem> facts;
    for (const AccountConnection& connection : device.connections) {
        // The row id is put together from the device and the provider: device "d1" and provider
        // "p" give "d1.p". The ids are distinct as long as a device lists each provider once. The
        // provider is also the row's title, as plain text.
        facts.push_back(settingsFact(device.deviceId + "." + connection.provider, connection.provider,
                             AccountReadCopy::connectionLine(connection, setting),
                             "This connection carries no detail."));
    }
    return facts;
}

// --- Advanced ------------------------------------------------------------------------------

std::vector<SettingsFactItem> AdvancedSectionContent::deletion(const AccountDeletionRequest& request,
                                                               const AccountTextSetting& setting) {
    // The rows come in a fixed order. Status and schedule are worded by AccountReadCopy, while the
    // receipt id is passed on unchanged so that it can be quoted exactly.
    return {
        settingsFact("deletion-status", "Status", AccountReadCopy::deletionStatusLine(request),
             "This request carries no status.", false,
             std::string("A completed deletion revokes for real on its way to removing the rows. "
                         "Until then this is reversible.")),
        settingsFact("deletion-clock", "Scheduled", AccountReadCopy::deletionRequestedLine(request, setting),
             "The deletion clock could not be read.", false,
             std::string("Asking again does not move this date, and nothing is destroyed before "
                         "it. The account closes on the first scheduled sweep at or after it, "
                         "which is why this is the earliest time and not the exact one.")),
        settingsFact("deletion-receipt", "Receipt", request.receiptId,
             "This request carries no receipt id.", true,
             std::string("What survives a completed deletion is one value-free row keyed by a "
                         "hash of your user id. This is its id.")),
    };
}

std::vector<SettingsNoteSpec> AdvancedSectionContent::deletionNotes(
    const AccountDeletionRequest& request) {
    std::vector<SettingsNoteSpec> notes;
    // These two notes go in as a pair and in this order, because the second opens with "That is
    // why" and makes sense only right after the first.
    if (request.credentialsSuspended) {
        notes.push_back(
            {"Every device session and every API token on this account is suspended while this "
             "request stands \u2014 this computer included. Nothing has been revoked and nothing has "
             "been deleted: cancelling the request restores every one of them exactly, with the "
             "same value, the same scopes and the same expiry. Only a completed deletion revokes "
             "for real.",
             SettingsNoteTone::warning});
        notes.push_back(
            {"That is why the rest of this screen cannot be read from this computer right now. This one "
             "card is the single read a suspended computer is still allowed to make, so it can tell you "
             "what is happening instead of looking unlinked.",
             SettingsNoteTone::neutral});
    }
    // Added whether or not credentials are suspended, so the result holds one note or three and is
    // never empty.
    notes.push_back(
        {"Cancelling is done in the web dashboard, behind a two-factor check \u2014 and entering a "
         "two-factor code there cancels it on its own. This computer does not request a deletion and "
         "cannot cancel one.",
         SettingsNoteTone::neutral});
    return notes;
}

std::vector<SettingsFactItem> AdvancedSectionContent::activity(
    const std::vector<AccountActivityEvent>& events, const AccountTextSetting& setting) {
    std::vector<SettingsFactItem> facts;
    for (std::size_t index = 0; index < events.size(); ++index) {
        const AccountActivityEvent& event = events[index];
        // Several events can share a type, so the position is put in front to keep ids apart: the
        // third event, of type "x", gets "2.x". The id belongs to the position and not to the
        // event, so it changes when the list shifts.
        facts.push_back(settingsFact(std::to_string(index) + "." + event.type,
                             AccountReadCopy::activityTitle(event),
                             AccountReadCopy::activityLine(event, setting),
                             "This event carries no detail."));
    }
    return facts;
}

// The two counts go through count(), so an empty collection shows its sentence. The directory is
// handed on as given, under the id "schema" although its title is "Kept in".
std::vector<SettingsFactItem> AdvancedSectionContent::localRecords(const QuorvaneMetadata& state,
                                                                 const std::string& directory) {
    // The card says where the records are kept; the version of their file's layout is the
    // program's business, and what it means for the owner is the detail.
    return {
        settingsFact("projects", "Projects", count(state.projects.size()), "No project exists yet."),
        settingsFact("bindings", "Bindings", count(state.bindings.size()),
             "No binding exists yet. A binding is what lets an agent act at all."),
        settingsFact("schema", "Kept in", directory, "The folder could not be resolved.", true,
             std::string("A file an older Quorvane wrote is brought up to date when it is read; "
                         "one a newer Quorvane wrote is never rewritten in an older form.")),
    };
}

// --- Devices -------------------------------------------------------------------------------

SettingsFactItem DevicesSectionContent::thisMac(const SettingsAccountLink& link) {
    // Chosen for every phase, but it serves as the row's fallback, needed only when link.isLinked
    // is false. That is why the linked phase can share the signed-out words.
    std::string reason;
    switch (link.phase) {
        case SettingsAccountLink::Phase::loading:
            reason = "Reading this Mac's link state from the Keychain\u2026";
            break;
        case SettingsAccountLink::Phase::failed:
            reason = link.failedSentence;
            break;
        case SettingsAccountLink::Phase::signedOut:
        case SettingsAccountLink::Phase::linked:
            reason = "Not linked to a Quorvane account. Link it under Security.";
            break;
    }
    // Without a summary the row is titled "This computer". The value and the closing detail both
    // hang on link.isLinked, so they appear together. If a linked computer has no fingerprint,
    // value_or() avoids reading an empty optional and the line ends after "key".
    return settingsFact("this-mac", link.summary ? link.summary->deviceName : std::string("This computer"),
                link.isLinked ? std::optional<std::string>("Linked \u00B7 key " +
                                                           link.fingerprint.value_or(""))
                              : std::nullopt,
                settingsWording(reason), false,
                link.isLinked ? std::optional<std::string>(
                                    "Device sessions are proof-bound: every account request "
                                    "carries a fresh signature over that request.")
                              : std::nullopt);
}

std::vector<SettingsFactItem> DevicesSectionContent::linkedMacs(
    const AccountDeviceListing& listing, const std::optional<std::string>& fingerprint,
    const AccountTextSetting& setting) {
    std::vector<SettingsFactItem> facts;
    for (const AccountDevice& device : listing.devices) {
        // This computer is recognised by its key fingerprint and not by its name, since two
        // devices may share a name. With no fingerprint to compare, the && stops before the
        // dereference and no row is marked.
        facts.push_back(settingsFact(device.id, shownName(device.name),
                                     AccountReadCopy::deviceLine(device, setting),
                                     "This device carries no detail.", false,
                                     fingerprint && *fingerprint == device.fingerprint
                                         ? std::optional<std::string>("This computer.")
                                         : std::nullopt));
    }
    return facts;
}

std::optional<SettingsNoteSpec> DevicesSectionContent::pagingNote(const AccountDeviceListing& listing) {
    // A next cursor is taken as the sign that the listing goes on. It is only tested here, not
    // followed, so the note sends the reader to the web for the rest.
    if (!listing.nextCursor) {
        return std::nullopt;
    }
    return SettingsNoteSpec{"This is the first page of your devices. There are more; the web "
                            "dashboard lists all of them.",
                            SettingsNoteTone::warning};
}

std::string DevicesSectionContent::clientLine(const EnrolledClient& client,
                                              const AccountTextSetting& setting) {
    std::string text;
    // The label brings its own separator, so a client without one starts straight at "enrolled".
    if (client.hostLabel) {
        text = shownName(*client.hostLabel) + joiner;
    }
    text += "enrolled " + settingsMoment(client.createdAt, setting);
    // Says only that the client was revoked, without the date that
    // ClientEnrollmentSettingsContent::detail() gives.
    if (client.revokedAt) {
        text += joiner + "revoked";
    }
    return text;
}

// Revoked clients are not filtered out; they keep their place in the given order and are told
// apart by the end of clientLine().
std::vector<SettingsFactItem> DevicesSectionContent::enrolledClients(
    const std::vector<EnrolledClient>& clients, const AccountTextSetting& setting) {
    std::vector<SettingsFactItem> facts;
    for (const EnrolledClient& client : clients) {
        facts.push_back(settingsFact(client.id.toString(), shownName(client.displayName),
                                     clientLine(client, setting),
                                     "This client carries no detail."));
    }
    return facts;
}

// At most one note is returned. A devices message wins over a mirroring message when both are
// present, so the latter is not shown until the former is gone. Each takes its tone from its own
// flag.
std::optional<SettingsNoteSpec> DevicesSectionContent::message(
    const std::optional<std::string>& devices, bool devicesIsError,
    const std::optional<std::string>& mirroring, bool mirroringIsError) {
    if (devices) {
        return SettingsNoteSpec{*devices,
                                devicesIsError ? SettingsNoteTone::warning : SettingsNoteTone::neutral};
    }
    if (mirroring) {
        return SettingsNoteSpec{*mirroring, mirroringIsError ? SettingsNoteTone::warning
                                                             : SettingsNoteTone::neutral};
    }
    return std::nullopt;
}

// True only when neither source names an origin. The override is tested first, so when there is
// one the bundle is not consulted at all, and its presence is enough: the text in it is not
// examined here.
bool NoAccountServiceContent::applies(const platform::BundleSettings& bundle,
                                      const std::optional<std::string>& originOverride) {
    return !originOverride && !DeviceAccountClient::namedOrigin(bundle);
}

std::string NoAccountServiceContent::sentence(SettingsSection section) {
    // Each phrase brings its own verb, because the subjects differ in number while the ending is
    // shared. The tokens section gives "so API tokens are not available."
    std::string_view what = "this section is";
    switch (section) {
        case SettingsSection::security:
            what = "signing in, linking this computer and two-factor authentication are";
            break;
        case SettingsSection::tokens:
            what = "API tokens are";
            break;
        case SettingsSection::devices:
            what = "linking computers and pairing a phone are";
            break;
        case SettingsSection::connections:
            what = "reporting connections to an account is";
            break;
        case SettingsSection::advanced:
            what = "a hosted account to export or delete is";
            break;
        case SettingsSection::profile:
            what = "an account profile is";
            break;
        case SettingsSection::perks:
            what = "partner offers are";
            break;
        // Any section without a phrase keeps the general words set at the top and reads "so this
        // section is not available." Because of this default, the compiler is unlikely to point
        // out a newly added section that needs its own phrase.
        default:
            break;
    }
    return "This computer has no Quorvane account service, so " + std::string(what) +
           " not available.";
}

}  // namespace quorvane
