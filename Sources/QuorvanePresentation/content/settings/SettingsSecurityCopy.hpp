#pragma once

#include <string_view>

namespace quorvane {

// The wording of signing this computer out, shared by the account menu's confirmation and the
// security section. It names exactly what a sign-out does: this build cannot promise the
// account-side revoke, so the sentence never states one.
namespace SettingsSecurityCopy {

inline constexpr std::string_view signOutConfirmation =
    "Signing out clears this computer's device session and returns Quorvane to its sign-in screen. "
    "The vault, projects and provider keys on this computer stay.";

}  // namespace SettingsSecurityCopy

}  // namespace quorvane
