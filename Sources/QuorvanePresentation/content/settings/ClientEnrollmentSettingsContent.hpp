#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/agents/MCPInstallSnippets.hpp"
#include "QuorvanePresentation/content/settings/SettingsSectionParts.hpp"
#include "QuorvanePresentation/projections/AccountReadCopy.hpp"

// What the enrolled MCP clients view says: its fixed texts, each client's detail line and
// actions, when "Enroll…" may be pressed, and which host a rotation writes for. Pure.
namespace quorvane {

struct ClientEnrollmentSettingsContent {
    ClientEnrollmentSettingsContent() = delete;

    static constexpr std::string_view title = "Enrolled MCP clients";
    static constexpr std::string_view intro =
        "An enrolled client is named in every approval prompt, so you can tell which agent is "
        "asking. Enrollment does not approve anything: every action still asks you, in a "
        "Quorvane prompt on this computer's screen that Activity & Approvals lists while it "
        "waits.";
    static constexpr std::string_view namePlaceholder =
        "Client name, for example \u201CClaude Code \u2014 api repo\u201D";
    static constexpr std::string_view emptyList =
        "No clients are enrolled. Every MCP client is anonymous and gets per-action approval "
        "only.";
    // A client enrolled with a snippet: a standing grant never rests on its credential, and
    // it becomes no other kind of client, so the label says what holds rather than what to
    // wait for.
    static constexpr std::string_view pausedLabel = "Auto-allow off: asks every time";
    static constexpr std::string_view pausedExplanation =
        "This client's credential is one another process on this computer could replay, so no "
        "standing grant may rest on it and every action it asks for waits for you. An agent "
        "that pairs itself with Quorvane, with a code you type, can be given auto-allow.";
    static constexpr std::string_view revokedLabel = "Revoked";
    static constexpr std::string_view grantHint =
        "Opens the scope and duration sheet. Creating a grant needs the approval sheet and "
        "macOS authentication.";
    static constexpr std::string_view rotateHint =
        "Issues a new snippet once and invalidates the old credential";
    static constexpr std::string_view revokeHint =
        "Asks first, then ends this client for good without touching any other";
    // The confirmation a revocation waits for, as the token page's does: it cannot be
    // undone, and it says what it does.
    static SettingsConfirmationWords revokeDialog(const std::string& name);
    // Revoked clients stay recorded, so that a revoked credential is recognised when it is
    // presented again; the list keeps them folded under one button, counted apart.
    // "Show 2 revoked clients" or "Hide the revoked client".
    static std::string revokedToggle(std::size_t count, bool shown);

    struct Row {
        UUID id;
        std::string name;
        std::string detail;
        std::optional<std::string> installPathHint;
        bool active = false;
        // Active clients only: the paused label, or the grant button, then rotate; revoke
        // always.
        bool showsPaused = false;
        bool showsGrant = false;
        bool showsRotate = false;
        std::string pausedAccessibleName;
        std::string grantAccessibleName;
        std::string rotateAccessibleName;
        std::string revokeAccessibleName;
        friend bool operator==(const Row&, const Row&) = default;
    };

    // "[<host> · ]Paired|Enrolled <date>[ · <identification>][ · rotated <date>][ · revoked
    // <date>]".
    static std::string detail(const EnrolledClient& client, const AccountTextSetting& setting = {});
    static Row row(const EnrolledClient& client, bool hasWorkspace,
                   const AccountTextSetting& setting = {});
    // The host whose title is the client's host label exactly; Claude Code otherwise.
    static MCPInstallSnippet::Host host(const EnrolledClient& client);
    // A name with something left once blanks and line breaks are trimmed.
    static bool enrollEnabled(std::string_view name);
    // What enrolling `typed` keeps of a name longer than a client's name is kept: "A client's
    // name is kept to its first 64 characters, so this one is enrolled as “…”."; none for a
    // name kept whole.
    static std::optional<std::string> nameCutNote(std::string_view typed);
    // The grant hint in this build's words.
    static std::string grantHintText();
};

}  // namespace quorvane
