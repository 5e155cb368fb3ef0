#pragma once

#include <array>
#include <string>
#include <string_view>

// The titles of the rows the owner's prompts state their facts on, and of the lines their
// texts open with ("Project: …" on a passphrase prompt, "Request digest: …" below an
// approval's facts).
namespace quorvane {

// Every title a prompt writes a row or a line with, and those the window's sheets name
// outside names beside ("Connection", "Project / environment"). A prompt writes a row only
// with a PromptRowTitle, which is made only from this table, and distinctName keeps each
// title of it out of the names it shows: no name can imitate a row, since a row's title is
// one of these.
// clang-format off
inline constexpr auto promptRowTitles = std::to_array<std::string_view>({
    // Who asks, and what the request goes through.
    "Action", "Client", "Identification", "Your connection", "Connection", "Project",
    "Environment", "Environments", "Project / environment", "Projects", "This agent",
    // The credential, as the broker verified it.
    "Account", "Credential", "Fingerprint", "Provider evidence",
    // What a verification changes of what the broker recorded for a connection.
    "Change", "Verified before", "Points at now", "Also verified for",
    // The request itself, and its turn.
    "Request code", "Request digest", "Grant digest", "Attempts left",
    // What it does, and where.
    "Resource", "Exact resource id", "Scope", "Duration", "Operation", "On", "Target",
    "Destination", "From", "Vault item", "Policy template", "Saved in your vault as",
    "Provider account", "Permission", "Effect", "Production environments", "Auto-allow",
    // What a command runs as and with.
    "Command", "Command SHA-256", "Interpreter (#! line)", "Script", "Working directory",
    "Arguments", "Variable", "Variables", "Folder",
});
// clang-format on

// One title of that table, as a row is written with it. It is made from a literal as the
// program is built, and a title the table lacks does not compile: a row can only be
// written with a title distinctName keeps out of names.
class PromptRowTitle {
  public:
    consteval PromptRowTitle(const char* title) : title_(listed(title)) {}

    constexpr std::string_view text() const noexcept { return title_; }

    // "Title: value", a line of a prompt's text.
    std::string line(std::string_view value) const {
        std::string written(title_);
        written += ": ";
        written += value;
        return written;
    }

  private:
    static consteval std::string_view listed(std::string_view title) {
        for (const std::string_view known : promptRowTitles) {
            if (known == title) {
                return known;
            }
        }
        // Reached only while building: the title is none of the table's.
        throw "a prompt's row title must be one of promptRowTitles";
    }

    std::string_view title_;
};

}  // namespace quorvane
