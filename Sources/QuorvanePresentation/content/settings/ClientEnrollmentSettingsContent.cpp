/*
 * Composes what the list of enrolled MCP clients shows, from the client records and typed names
 * handed to it. row() draws the pieces together: it takes its text from detail() and picks the
 * controls from whether the client is active, whether it is eligible for grants and whether there
 * is a workspace. The other functions stand alone and answer single questions for the view, such
 * as which host a client belongs to or whether a typed name can be enrolled.
 */
#include "QuorvanePresentation/content/settings/ClientEnrollmentSettingsContent.hpp"

#include "QuorvanePresentation/content/settings/SettingsSectionParts.hpp"

#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

namespace quorvane {

namespace client_enrollment_content_detail {


}  // namespace client_enrollment_content_detail

using namespace client_enrollment_content_detail;

std::string ClientEnrollmentSettingsContent::detail(const EnrolledClient& client,
                                                    const AccountTextSetting& setting) {
    // The pieces are gathered first and joined at the end, so an absent one leaves no stray
    // separator.
    std::vector<std::string> parts;
    if (client.hostLabel) {
        parts.push_back(shownName(*client.hostLabel));
    }
    // Uses the same eligibility test as row(), so a client described as "Paired" never carries the
    // paused label.
    parts.push_back(std::string(client.isGrantEligible() ? "Paired" : "Enrolled") + " " +
                    settingsMoment(client.createdAt, setting));
    // A strength that was not recorded adds no sentence, which is different from a recorded none,
    // whose consequences are spelled out.
    if (client.identificationStrength) {
        switch (*client.identificationStrength) {
            case AgentIdentificationStrength::codeSignature:
                parts.push_back("Identified by its code signature.");
                break;
            case AgentIdentificationStrength::fileLocation:
                parts.push_back(
                    "Identified by its file location only: any program that runs as that file "
                    "in that folder is the same agent.");
                break;
            case AgentIdentificationStrength::none:
                parts.push_back(
                    "Not identified. It is served anonymously, with every action approved here, "
                    "and it cannot be paired.");
                break;
        }
    }
    if (client.rotatedAt) {
        parts.push_back("rotated " + settingsMoment(*client.rotatedAt, setting));
    }
    if (client.revokedAt) {
        parts.push_back("revoked " + settingsMoment(*client.revokedAt, setting));
    }
    std::string line;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        // The separator goes before each piece except the first, so three pieces get two. The
        // Paired or Enrolled piece is always there, so the line is never empty.
        if (index > 0) {
            line += AccountReadCopy::separator;
        }
        line += parts[index];
    }
    return line;
}

ClientEnrollmentSettingsContent::Row ClientEnrollmentSettingsContent::row(
    const EnrolledClient& client, bool hasWorkspace, const AccountTextSetting& setting) {
    Row row;
    row.id = client.id;
    row.name = shownName(client.displayName);
    row.detail = detail(client, setting);
    row.installPathHint = client.installPathHint;
    row.active = client.isActive();
    // An inactive client keeps all three flags false. An active, eligible client shows the grant
    // button only with a workspace, and without one shows none of the three. An active client that
    // is not eligible shows the paused label and rotate.
    if (row.active) {
        const bool eligible = client.isGrantEligible();
        row.showsPaused = !eligible;
        row.showsGrant = eligible && hasWorkspace;
        row.showsRotate = !eligible;
    }
    // These are filled in even for controls that stay hidden, and they read row.name, which must
    // be set before them.
    row.pausedAccessibleName =
        "Auto-allow is off for " + row.name + ": every action it asks for waits for you";
    row.grantAccessibleName = "Grant auto-allow to " + row.name;
    row.rotateAccessibleName = "Rotate the credential for " + row.name;
    row.revokeAccessibleName = "Revoke " + row.name;
    return row;
}

MCPInstallSnippet::Host ClientEnrollmentSettingsContent::host(const EnrolledClient& client) {
    // A missing label and a label that matches no title, even by case alone, both end at the
    // fallback, so the caller cannot tell the default from a real match.
    if (client.hostLabel) {
        for (MCPInstallSnippet::Host host : MCPInstallSnippet::allCases) {
            if (MCPInstallSnippet::title(host) == *client.hostLabel) {
                return host;
            }
        }
    }
    return MCPInstallSnippet::Host::claudeCode;
}

// The name is inserted as it stands, without shownName(), so how it is displayed is up to the
// caller.
SettingsConfirmationWords ClientEnrollmentSettingsContent::revokeDialog(const std::string& name) {
    return {"Revoke this client?", "Revoke " + name, "Keep it",
            name + " stops being named on approvals at once, and every auto-allow grant made "
                   "for it ends. An agent host still started from its snippet is served as an "
                   "unnamed client, and its approvals say it presented a revoked credential. "
                   "This cannot be undone; to name the host again, enroll it anew."};
}

// Only the "Show" wording carries the number. Zero takes the plural, as in "Show 0 revoked
// clients".
std::string ClientEnrollmentSettingsContent::revokedToggle(std::size_t count, bool shown) {
    if (shown) {
        return count == 1 ? "Hide the revoked client" : "Hide the revoked clients";
    }
    return count == 1 ? "Show 1 revoked client"
                      : "Show " + std::to_string(count) + " revoked clients";
}

bool ClientEnrollmentSettingsContent::enrollEnabled(std::string_view name) {
    return !platform::text::trimmed(std::string(name)).empty();
}

std::optional<std::string> ClientEnrollmentSettingsContent::nameCutNote(std::string_view typed) {
    if (!ClientEnrollment::displayNameIsCut(typed)) {
        return std::nullopt;
    }
    // The limit and the kept name both come from ClientEnrollment, so the note follows a change to
    // either rule.
    return "A client's name is kept to its first " +
           std::to_string(ClientEnrollment::maximumDisplayNameLength) +
           " characters, so this one is enrolled as \u201C" +
           shownName(ClientEnrollment::sanitizedDisplayName(typed).value_or("")) + "\u201D.";
}

std::string ClientEnrollmentSettingsContent::grantHintText() {
    return std::string(PlatformWording::text("Settings", grantHint));
}

}  // namespace quorvane
