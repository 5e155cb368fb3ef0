#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/AccountReads.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePresentation/content/settings/SettingsSectionParts.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"
#include "QuorvanePresentation/projections/AccountReadCopy.hpp"

// What the Account group's pages show of the account model and the workspace: this computer's
// device session and the two-factor facts (security), what this computer and every Mac report
// as connected (connections), the deletion request, the account's activity and the local
// records (advanced), and this computer, the linked Macs and the enrolled clients (devices).
// Pure functions of the records; the read states are drawn by the account read card.
namespace quorvane {

// Where this computer's link stands, as the account model tells it.
struct SettingsAccountLink {
    enum class Phase { linked, failed, loading, signedOut };
    Phase phase = Phase::loading;
    // The link read's summary, when it holds one.
    std::optional<LinkedAccountSummary> summary;
    // The failure's sentence, for a failed phase.
    std::string failedSentence;
    bool isLinked = false;
    std::optional<std::string> fingerprint;

    friend bool operator==(const SettingsAccountLink&, const SettingsAccountLink&) = default;
};

struct SecuritySectionContent {
    enum class Session { loading, failed, linked, signedOut };

    Session session = Session::loading;
    std::string failedMessage;
    std::vector<SettingsFactItem> sessionFacts;
    bool showsRelink = false;
    // Actions: "edit-email", "edit-password" (each opens the security web page).
    std::vector<SettingsFactItem> signIn;
    std::vector<SettingsFactItem> custody;
    std::optional<SettingsNoteSpec> message;

    static constexpr std::string_view password = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
    static constexpr int clipboardSeconds = 45;

    static SecuritySectionContent make(const SettingsAccountLink& link, std::size_t grants,
                                       const std::optional<std::string>& message,
                                       bool messageIsError);
    // Absent for none; "1 grant recorded", "2 grants recorded".
    static std::optional<std::string> grantsValue(std::size_t grants);
    // The two-factor card's facts over a status value; the state fact's action "manage".
    static std::vector<SettingsFactItem> twoFactor(const AccountMfaStatus& status,
                                                   std::optional<Date> linkedAt, Date now,
                                                   const AccountTextSetting& setting = {});

    friend bool operator==(const SecuritySectionContent&, const SecuritySectionContent&) = default;
};

struct ConnectionsSectionContent {
    // One fact per connection of the document, in document order.
    static std::vector<SettingsFactItem> thisMac(const QuorvaneMetadata& state,
                                                 const AccountTextSetting& setting = {});
    // "<state>[ · <principal>] · never verified|verified <date>".
    static std::string line(const Connection& connection, const AccountTextSetting& setting = {});
    // One fact per connection one Mac reported.
    static std::vector<SettingsFactItem> reported(const AccountConnectionDevice& device,
                                                  const AccountTextSetting& setting = {});
};

struct AdvancedSectionContent {
    static std::vector<SettingsFactItem> deletion(const AccountDeletionRequest& request,
                                                  const AccountTextSetting& setting = {});
    // The suspension's two notes while it stands, then the cancelling note.
    static std::vector<SettingsNoteSpec> deletionNotes(const AccountDeletionRequest& request);
    static std::vector<SettingsFactItem> activity(const std::vector<AccountActivityEvent>& events,
                                                  const AccountTextSetting& setting = {});
    // What this computer keeps, and where: the counts, then the folder that holds them.
    static std::vector<SettingsFactItem> localRecords(const QuorvaneMetadata& state,
                                                      const std::string& directory);
};

struct DevicesSectionContent {
    static constexpr std::string_view pairingUnavailable =
        "Pairing a phone needs this computer's two key thumbprints and a pairing session on your "
        "account, so it is not available here.";

    static SettingsFactItem thisMac(const SettingsAccountLink& link);
    // The rows in the listing's order; "This Mac." beside the device whose fingerprint is
    // this computer's, character for character.
    static std::vector<SettingsFactItem> linkedMacs(const AccountDeviceListing& listing,
                                                    const std::optional<std::string>& fingerprint,
                                                    const AccountTextSetting& setting = {});
    // The warning that more devices exist, while the listing has a next page.
    static std::optional<SettingsNoteSpec> pagingNote(const AccountDeviceListing& listing);
    static std::vector<SettingsFactItem> enrolledClients(const std::vector<EnrolledClient>& clients,
                                                         const AccountTextSetting& setting = {});
    // "[<host label> · ]enrolled <date>[ · revoked]"; the host label even when empty.
    static std::string clientLine(const EnrolledClient& client,
                                  const AccountTextSetting& setting = {});
    // The devices model's message hides the mirroring model's while both stand.
    static std::optional<SettingsNoteSpec> message(const std::optional<std::string>& devices,
                                                   bool devicesIsError,
                                                   const std::optional<std::string>& mirroring,
                                                   bool mirroringIsError);
};

// What an account section says, once, on a computer whose build names no account service:
// there is nothing to sign in to, link or read, so the section offers none of it and says
// why in one plain sentence.
struct NoAccountServiceContent {
    // Whether the sections stand without an account service: `bundle` names no origin and
    // the window was given none of its own.
    static bool applies(const platform::BundleSettings& bundle,
                        const std::optional<std::string>& originOverride);
    // "This computer has no Quorvane account service, so <what the section offers> is not
    // available."
    static std::string sentence(SettingsSection section);
};

}  // namespace quorvane
