#include "QuorvanePresentation/copy/PlatformWording.hpp"

#include <array>

namespace quorvane {

namespace {

constexpr std::array entries{
    // The keyboard shortcuts sheet lists the shell's bindings, which on Linux hold Ctrl.
    PlatformWordingEntry{"Keyboard shortcuts", "\u23181", "Ctrl+1"},
    PlatformWordingEntry{"Keyboard shortcuts", "\u23182", "Ctrl+2"},
    PlatformWordingEntry{"Keyboard shortcuts", "\u23183", "Ctrl+3"},
    PlatformWordingEntry{"Keyboard shortcuts", "\u2318K", "Ctrl+K"},
    // The grant sheet: the owner confirms a grant, and re-arms it after a restart, with the
    // Quorvane passphrase.
    PlatformWordingEntry{"Grant creation sheet",
                         "Next: Quorvane shows the approval sheet and asks macOS to confirm it is "
                         "you. Both are required.",
                         "Next: Quorvane shows the approval prompt and asks for your Quorvane "
                         "passphrase to confirm it is you. Both are required."},
    PlatformWordingEntry{"Grant creation sheet",
                         "A grant lasts 1 day, 2 days or 7 days. There is no custom value: a "
                         "free-form interval is one typo away from a grant nobody remembers "
                         "making. A grant survives a restart only as metadata \u2014 the first "
                         "matching action afterwards takes one macOS authentication and re-arms "
                         "the window.",
                         "A grant lasts 1 day, 2 days or 7 days. There is no custom value: a "
                         "free-form interval is one typo away from a grant nobody remembers "
                         "making. A grant survives a restart only as metadata \u2014 the first "
                         "matching action afterwards takes one Quorvane passphrase entry and "
                         "re-arms the window."},
    // The search palette's hints end with the binding that opens it.
    PlatformWordingEntry{"Global search", "\u2318K", "Ctrl+K"},
    // The page header's search field names the window's binding for its search command.
    PlatformWordingEntry{"Page header", "\u2318K", "Ctrl+K"},
    // The credential is kept in this build's own encrypted keychain, not the system's.
    PlatformWordingEntry{"Connect panel",
                         "The credential stays on this Mac in the Data Protection Keychain, and "
                         "Quorvane uses it only for the operations you allow.",
                         "The credential stays on this computer in the encrypted local keychain, and "
                         "Quorvane uses it only for the operations you allow."},
    // A minted token's value is likewise kept in this build's own encrypted keychain.
    PlatformWordingEntry{"Provisioning", "Its value has never left your Keychain.",
                         "Its value has never left the encrypted local keychain."},
    // The creation sheet: the new token goes into this build's encrypted local keychain,
    // and the owner confirms with the Quorvane passphrase, not the operating system.
    PlatformWordingEntry{"Provisioning creation sheet",
                         "The new token's value is shown to Cloudflare once and written straight "
                         "into your Keychain as a protected vault item. Quorvane never returns it "
                         "to the MCP client, never writes it to a receipt, and never puts it in a "
                         "log.",
                         "The new token's value is shown to Cloudflare once and written straight "
                         "into the encrypted local keychain as a protected vault item. Quorvane "
                         "never returns it to the MCP client, never writes it to a receipt, and "
                         "never puts it in a log."},
    PlatformWordingEntry{"Provisioning creation sheet",
                         "Next: Quorvane shows the creation approval sheet with the request "
                         "digest, then asks macOS to confirm it is you. Both are required, and "
                         "refusing either creates nothing.",
                         "Next: Quorvane shows the creation approval prompt with the request "
                         "digest, then asks for your Quorvane passphrase. Both are required, and "
                         "refusing either creates nothing."},
    // Revoking a created token asks for the Quorvane passphrase, not the operating system.
    PlatformWordingEntry{"Provisioned resource row",
                         "Asks for confirmation, then for your approval and your macOS "
                         "authentication.",
                         "Asks for confirmation, then for your approval and your Quorvane "
                         "passphrase."},
    // The values of created resources are kept in this build's encrypted local keychain.
    PlatformWordingEntry{"Environment resources section",
                         "Quorvane created the resources above and holds their values in your "
                         "Keychain. Revoking asks the provider to stop accepting the credential, "
                         "and once the provider confirms, Quorvane deletes that resource's "
                         "protected value from this Mac and keeps the value-free record for "
                         "audit. A row that says the value could not be deleted still has one "
                         "here.",
                         "Quorvane created the resources above and holds their values in the "
                         "encrypted local keychain. Revoking asks the provider to stop accepting "
                         "the credential, and once the provider confirms, Quorvane deletes that "
                         "resource's protected value from this computer and keeps the value-free "
                         "record for audit. A row that says the value could not be deleted still "
                         "has one here."},
    PlatformWordingEntry{"Resource operation sheet",
                         "Approved on this Mac and receipted. The provider credential stays in "
                         "the Keychain and is never returned to the agent.",
                         "Approved on this computer and receipted. The provider credential stays in "
                         "the encrypted local keychain and is never returned to the agent."},
    // The enforced row that opens every compiled template's checklist. The templates live
    // below this module, so they carry the Linux text themselves; the row keeps the design's.
    PlatformWordingEntry{"Project templates",
                         "Every credential stays in this Mac's Keychain and reaches a provider "
                         "only through an approved, receipted operation.",
                         "Every credential stays in this computer's encrypted local keychain and "
                         "reaches a provider only through an approved, receipted operation."},
    // The connect panel's own texts: the credential goes to this build's encrypted local
    // keychain and is read back behind the Quorvane passphrase, not the system's keychain
    // behind user presence.
    PlatformWordingEntry{"Connect panel",
                         "The new value replaces the old one in the Keychain. Bindings and "
                         "allowed operations are unchanged.",
                         "The new value replaces the old one in the encrypted local keychain. "
                         "Bindings and allowed operations are unchanged."},
    PlatformWordingEntry{"Connect panel",
                         "The value goes straight to the Data Protection Keychain behind user "
                         "presence. It is never shown again, never logged, and never returned "
                         "through MCP.",
                         "The value goes straight to the encrypted local keychain, read back "
                         "only behind your Quorvane passphrase. It is never shown again, never "
                         "logged, and never returned through MCP."},
    PlatformWordingEntry{"Connect panel",
                         "Nothing is read here. The value stays in the Keychain and is unlocked "
                         "only when a verification or an approved action needs it.",
                         "Nothing is read here. The value stays in the encrypted local keychain "
                         "and is unlocked only when a verification or an approved action needs "
                         "it."},
    // Stealth mode: X11 and Wayland let no program keep its windows out of screen
    // captures, so the switch stores its choice and forgets cached grant secrets, and the
    // home page's stealth card says what it did, and that capture is not blocked, rather
    // than promise it.
    PlatformWordingEntry{"Home page", "On \u2014 screen capture blocked",
                         "On \u2014 secrets locked, capture not blocked"},
    // The vault page's first tile: items live in the encrypted local keychain.
    PlatformWordingEntry{"Vault page", "Saved as user-presence-protected Keychain records",
                         "Saved as protected records in the encrypted local keychain"},
    // Settings summaries: the keychain is this build's encrypted local one, which the broker
    // service holds, not the system's.
    PlatformWordingEntry{"Settings",
                         "Where this Mac keeps your vaults, and who holds the Keychain.",
                         "Where this computer keeps your vaults, and who holds the encrypted local "
                         "keychain."},
    PlatformWordingEntry{"Settings",
                         "What this Mac reports as connected. The report carries a provider name, "
                         "your label, a short principal hint and a verification time \u2014 never "
                         "a credential, a Keychain reference or a resource identifier.",
                         "What this computer reports as connected. The report carries a provider name, "
                         "your label, a short principal hint and a verification time \u2014 never "
                         "a credential, a keychain reference or a resource identifier."},
    // The settings pages' custody facts: values live in the encrypted local keychain, held
    // by the broker, and are read after the Quorvane passphrase; a separate broker is this
    // build's broker service, reached over a local socket; the faces are Inter's.
    PlatformWordingEntry{"Settings",
                         "v1's variable-weight ramp is collapsed onto the three static faces "
                         "macOS can render.",
                         "Text is set in Inter, in its regular, medium and semibold "
                         "weights."},
    // The MCP setup note says in words what the agent's requests ask of the owner.
    PlatformWordingEntry{"Settings",
                         "Metadata requests require native approval. Provider credential actions "
                         "also require macOS authentication.",
                         "An agent that asks to read your projects and bindings waits for your "
                         "approval in a Quorvane prompt on this computer; one that asks to act "
                         "with a provider credential also needs your Quorvane passphrase."},
    PlatformWordingEntry{"Settings",
                         "Each run still asks for a local approval that names the resolved "
                         "command, and one macOS user-presence prompt per variable. An "
                         "authorization is permission to ask, not a standing grant.",
                         "Each run still asks for a local approval that names the resolved "
                         "command, and for the Quorvane passphrase. An authorization is "
                         "permission to ask, not a standing grant."},
    PlatformWordingEntry{"Settings",
                         "Data Protection Keychain, one protected item per secret field",
                         "Encrypted local keychain, one protected item per secret field"},
    PlatformWordingEntry{"Settings",
                         "A value is read only behind a macOS user-presence prompt, and is never "
                         "written to the metadata file.",
                         "A value is read only after the Quorvane passphrase, and is never "
                         "written to the metadata file."},
    PlatformWordingEntry{"Settings",
                         "Nested XPC service (the app does not hold agent-facing custody)",
                         "A separate broker service under its own account: it holds the "
                         "credentials and makes every request agents ask for"},
    PlatformWordingEntry{"Settings",
                         "In-process (this build does not ship the nested XPC service)",
                         "In the window's own process, with no separate broker service"},
    PlatformWordingEntry{"Settings",
                         "From this bundle's QuorvaneBrokerTransport, written by "
                         "Scripts/build-app.",
                         "Set when this build was made."},
    PlatformWordingEntry{"Settings",
                         "The metadata file holds records \u2014 labels, providers, projects, "
                         "bindings and opaque Keychain account names. It holds no credential "
                         "value and no hash of one.",
                         "The metadata file holds records \u2014 labels, providers, projects, "
                         "bindings and opaque keychain account names. It holds no credential "
                         "value and no hash of one."},
    PlatformWordingEntry{"Settings",
                         "Opens the scope and duration sheet. Creating a grant needs the approval "
                         "sheet and macOS authentication.",
                         "Opens the scope and duration sheet. Creating a grant needs the approval "
                         "prompt and the Quorvane passphrase."},
    PlatformWordingEntry{"Settings", "Reading this Mac's link state from the Keychain\u2026",
                         "Reading this computer's link state from the encrypted local keychain\u2026"},
    PlatformWordingEntry{"Settings",
                         "The device session and its key fingerprint are held in the Keychain on "
                         "this Mac. Nothing is being asked of the control plane.",
                         "The device session and its key fingerprint are held in the encrypted "
                         "local keychain on this computer. Nothing is being asked of the account "
                         "service."},
    PlatformWordingEntry{"Settings",
                         "A credential value, a Keychain reference, a vault item id, a project, an "
                         "environment, a binding or a provider resource identifier is never part "
                         "of the report.",
                         "A credential value, a keychain reference, a vault item id, a project, an "
                         "environment, a binding or a provider resource identifier is never part "
                         "of the report."},
    PlatformWordingEntry{"Settings",
                         "The account email this Mac holds comes from the link handshake and is "
                         "read from the Keychain, not from the network.",
                         "The account email this computer holds comes from the link handshake and is "
                         "read from the encrypted local keychain, not from the network."},
    PlatformWordingEntry{"Settings",
                         "Support is handled on the web, where your account is. Nothing you send "
                         "from there carries a credential, a vault item or a Keychain reference.",
                         "Support is handled on the web, where your account is. Nothing you send "
                         "from there carries a credential, a vault item or a keychain reference."},
    PlatformWordingEntry{"Settings", "Every reveal and copy asks macOS for user presence",
                         "Every reveal and copy asks for the Quorvane passphrase"},
    PlatformWordingEntry{"Settings",
                         "A copied value is concealed on the clipboard and cleared after ",
                         "A copied value is marked on the clipboard as a password manager's and "
                         "cleared after "},
    // The lock of cached grant secrets: a grant re-arms with the Quorvane passphrase here.
    PlatformWordingEntry{"Workspace status",
                         "Cached grant secrets and the carried authentication were dropped. "
                         "Every live grant re-arms with one macOS authentication on its next "
                         "matching action.",
                         "Cached grant secrets and the carried authentication were dropped. "
                         "Every live grant re-arms with one Quorvane passphrase entry on its "
                         "next matching action."},
    // A created provider token is stored in this build's own encrypted keychain.
    PlatformWordingEntry{"Workspace status", "The value went straight to your Keychain;",
                         "The value went straight to your encrypted local keychain;"},
    // A protected value's deletion: this build's keychain is its own encrypted local one,
    // which deletes the value itself rather than leaving it to the operating system.
    PlatformWordingEntry{"Removal confirmation", "Keychain behavior is controlled by macOS.",
                         "The value is removed from Quorvane's encrypted local keychain."},
    // Typed items: a secret field is a record of this build's encrypted local keychain,
    // read back behind the Quorvane passphrase, and no window here is kept out of screen
    // captures, so the picker's help says how a value is shown instead.
    PlatformWordingEntry{"Type picker",
                         "Every value below is written straight into a Keychain record that "
                         "requires user presence, one record per field. Quorvane never displays "
                         "a value except in a window screen capture cannot read, never returns "
                         "one through MCP, and never writes one to a file.",
                         "Every value below is written straight into a record of the encrypted "
                         "local keychain, one record per field, read back only after you enter "
                         "the Quorvane passphrase. Quorvane never displays a value except in a "
                         "reveal window that blanks as soon as it loses focus (capture "
                         "exclusion is not available here), never returns one through MCP, and "
                         "never writes one to a file."},
    PlatformWordingEntry{"Add secret sheet",
                         "A field marked secret becomes its own Keychain record that requires "
                         "user presence. A field that is not marked secret is ordinary metadata: "
                         "it is stored as text, it is shown on the item, and it is never "
                         "revealed or copied behind an authentication.",
                         "A field marked secret becomes its own record in the encrypted local "
                         "keychain, read back only after you enter the Quorvane passphrase. A "
                         "field that is not marked secret is ordinary metadata: it is stored as "
                         "text, it is shown on the item, and it is never revealed or copied "
                         "behind an authentication."},
    PlatformWordingEntry{"Add secret sheet",
                         "Secret fields require your presence; other fields are visible "
                         "metadata.",
                         "Secret fields need the Quorvane passphrase to be read again; other "
                         "fields are visible metadata."},
    PlatformWordingEntry{"Add secret sheet",
                         "A secret field is written to its own Keychain record that requires "
                         "user presence",
                         "A secret field is written to its own record in the encrypted local "
                         "keychain, read back only with the Quorvane passphrase"},
    // Concealed clipboard types do not exist here: a one-time value is marked as a password
    // manager's, which the desktop's clipboard managers leave out of their history.
    PlatformWordingEntry{"Issued token sheet",
                         "Copied as concealed text. The clipboard is cleared in ",
                         "Copied and marked as a password manager's, so clipboard managers do "
                         "not keep it. The clipboard is cleared in "},
    // The token sheets: this build keeps nothing in the system's keychain, and a copied
    // value is marked as a password manager's rather than as a concealed type.
    PlatformWordingEntry{"New token sheet",
                         "The value is shown once, here, and never again \u2014 Quorvane stores "
                         "only its SHA-256. It is never written to this Mac's Keychain, "
                         "metadata, receipts or logs.",
                         "The value is shown once, here, and never again \u2014 Quorvane stores "
                         "only its SHA-256. It is never written to this computer's encrypted local "
                         "keychain, metadata, receipts or logs."},
    PlatformWordingEntry{"Issued token sheet",
                         "The value is never drawn on screen. Copy puts it straight on the "
                         "clipboard as concealed text, under a ",
                         "The value is never drawn on screen. Copy puts it straight on the "
                         "clipboard, marked as a password manager's, under a "},
    PlatformWordingEntry{"New secret sheet",
                         "Nothing here is written to a log, a file or the pasteboard.",
                         "Nothing here is written to a log, a file or the clipboard."},
    PlatformWordingEntry{"Enrolled MCP clients",
                         "The snippet is on the clipboard as concealed text for ",
                         "The snippet is on the clipboard, marked as a password manager's, for "},
    // The reveal windows: no window here can be kept out of screen captures, so their notes
    // say so rather than promise black captures, and a file the window cannot draw is
    // Quorvane's limit, not the operating system's.
    PlatformWordingEntry{"Reveal window",
                         "This value is shown once and is erased from memory when the timer runs "
                         "out. Screenshots and screen recordings of this window are black.",
                         "This value is shown once and is erased from memory when the timer runs "
                         "out. Capture exclusion is not available here, so a screenshot or screen "
                         "recording can show this window."},
    PlatformWordingEntry{"Reveal window",
                         "This attachment is shown once and is erased from memory when the timer "
                         "runs out. Screenshots and screen recordings of this window are black.",
                         "This attachment is shown once and is erased from memory when the timer "
                         "runs out. Capture exclusion is not available here, so a screenshot or "
                         "screen recording can show this window."},
    PlatformWordingEntry{"Reveal window",
                         "This file is sealed and was opened, but macOS cannot draw it. Quorvane "
                         "does not show a key or certificate file as text. It was erased from "
                         "memory when this window closed.",
                         "This file is sealed and was opened, but Quorvane cannot draw it. "
                         "Quorvane does not show a key or certificate file as text. It was erased "
                         "from memory when this window closed."},
    // The secret detail sheet: the owner confirms with the Quorvane passphrase, the sealed
    // files' key is a record of the encrypted local keychain, a copy is marked as a password
    // manager's, and the reveal window can be captured.
    PlatformWordingEntry{"Secret detail sheet",
                         "Each file is sealed with AES-256-GCM under a key this vault keeps in a "
                         "Keychain record that requires user presence. Nothing is decoded until "
                         "you show it, and it is shown only in a window screen capture cannot "
                         "read.",
                         "Each file is sealed with AES-256-GCM under a key this vault keeps in the "
                         "encrypted local keychain. Nothing is decoded until you show it; capture "
                         "exclusion is not available here, so a screenshot can show the window it "
                         "opens in."},
    PlatformWordingEntry{"Secret detail sheet",
                         "Another disclosure is waiting on macOS authentication.",
                         "Another disclosure is waiting for your Quorvane passphrase."},
    PlatformWordingEntry{"Secret detail sheet",
                         "Asks macOS to confirm it is you, then shows this field once for 20 "
                         "seconds in a window screenshots cannot capture",
                         "Asks for your Quorvane passphrase, then shows this field once for 20 "
                         "seconds; capture exclusion is not available here, so a screenshot can "
                         "show it"},
    PlatformWordingEntry{"Secret detail sheet",
                         "Asks macOS to confirm it is you, then puts this field on the clipboard "
                         "as concealed for 45 seconds and clears it again",
                         "Asks for your Quorvane passphrase, then puts this field on the clipboard, "
                         "marked as a password manager's, for 45 seconds and clears it again"},
    PlatformWordingEntry{"Secret detail sheet",
                         "Asks macOS to confirm it is you, then shows the file once for 20 "
                         "seconds in a window screenshots cannot capture",
                         "Asks for your Quorvane passphrase, then shows the file once for 20 "
                         "seconds; capture exclusion is not available here, so a screenshot can "
                         "show it"},
    // The import sheet: every value goes into this build's encrypted local keychain, which
    // opens with the Quorvane passphrase, and a revealed image sits in an ordinary window,
    // since X11 and Wayland keep no window out of screen captures.
    PlatformWordingEntry{"Import sheet",
                         ": its value goes straight into a Keychain record that requires user "
                         "presence, under a fresh opaque account. The preview below never shows "
                         "a value, and Quorvane keeps no copy of the file.",
                         ": its value goes straight into a passphrase-protected record of the "
                         "encrypted local keychain, under a fresh opaque account. The preview "
                         "below never shows a value, and Quorvane keeps no copy of the file."},
    PlatformWordingEntry{"Import sheet",
                         ". Each value is a separate user-presence Keychain record; no plaintext "
                         "was kept.",
                         ". Each value is a separate passphrase-protected record in the "
                         "encrypted local keychain; no plaintext was kept."},
    PlatformWordingEntry{"Import sheet",
                         ". The file is sealed with AES-256-GCM under a key this vault keeps in a "
                         "Keychain record that requires user presence, and is shown again only "
                         "after you authenticate, in a window screen capture cannot read.",
                         ". The file is sealed with AES-256-GCM under a key this vault keeps in a "
                         "passphrase-protected record of the encrypted local keychain, and is "
                         "shown again only after you authenticate. Capture exclusion is not "
                         "available here, so a screen capture can read the window that shows "
                         "it."},
    // Each operation of a binding asks for the Quorvane passphrase when it runs.
    PlatformWordingEntry{"Binding builder",
                         "Every one of those still raises a native approval and a macOS "
                         "user-presence prompt at the moment it runs. A binding is permission "
                         "to ask, not a standing grant.",
                         "Every one of those still asks for your approval in a Quorvane prompt "
                         "and your Quorvane passphrase at the moment it runs. A binding is "
                         "permission to ask, not a standing grant."},
    // A run asks for the Quorvane passphrase once for all of its variables.
    PlatformWordingEntry{"Runtime delivery",
                         "Each run still asks for a local approval that names the resolved "
                         "command, and one macOS user-presence prompt per variable. An "
                         "authorization is permission to ask, not a standing grant.",
                         "Each run still asks for a local approval that names the resolved "
                         "command, and one Quorvane passphrase entry that unlocks its variables. "
                         "An authorization is permission to ask, not a standing grant."},
    PlatformWordingEntry{"Runtime delivery",
                         "Save a protected item in Vault first. Runtime delivery reads an existing "
                         "Keychain item; it never accepts a value typed here.",
                         "Save a protected item in Vault first. Runtime delivery reads an existing "
                         "item of the encrypted local keychain; it never accepts a value typed "
                         "here."},
    // The vault item row: a disclosure asks for the Quorvane passphrase, the reveal window
    // can be captured, and a copy is marked as a password manager's rather than concealed.
    PlatformWordingEntry{"Vault item row",
                         "Another disclosure is waiting on macOS authentication.",
                         "Another disclosure is waiting for your Quorvane passphrase."},
    PlatformWordingEntry{"Vault item row",
                         "Asks macOS to confirm it is you, then shows the value once for 20 "
                         "seconds in a window screenshots cannot capture",
                         "Asks for your Quorvane passphrase, then shows the value once for 20 "
                         "seconds; capture exclusion is not available here, so a screenshot can "
                         "show it"},
    PlatformWordingEntry{"Vault item row",
                         "Asks macOS to confirm it is you, then puts the value on the clipboard "
                         "as concealed for 45 seconds and clears it again",
                         "Asks for your Quorvane passphrase, then puts the value on the clipboard, "
                         "marked as a password manager's, for 45 seconds and clears it again"},
    // The vault canvas: values live in the encrypted local keychain and each use asks for
    // the Quorvane passphrase; there is no Touch ID here.
    PlatformWordingEntry{"Vault canvas",
                         "Values are saved only as user-presence-protected Keychain records. "
                         "Vaults and folders are metadata: filing an item never changes what may "
                         "be done with its value.",
                         "Values are saved only as passphrase-protected records of the encrypted "
                         "local keychain. Vaults and folders are metadata: filing an item never "
                         "changes what may be done with its value."},
    PlatformWordingEntry{"Vault canvas",
                         "Locked by macOS. Every value here requires user presence \u2014 Touch "
                         "ID or your password \u2014 at the moment it is used, and there is no "
                         "unlock that keeps it open.",
                         "Locked by the encrypted local keychain. Every value here requires your "
                         "Quorvane passphrase at the moment it is used, and there is no unlock "
                         "that keeps it open."},
    PlatformWordingEntry{"Vault canvas", "Save a value as a protected Keychain record in ",
                         "Save a value as a protected record of the encrypted local keychain "
                         "in "},
    // Deleting a vault moves its items' records only; this build's keychain is its own
    // encrypted local one, and nothing is read from it.
    PlatformWordingEntry{"Delete vault sheet",
                         "Items land at the root of the destination vault, because their folders "
                         "do not exist there. Nothing is read from the Keychain and no value "
                         "changes.",
                         "Items land at the root of the destination vault, because their folders "
                         "do not exist there. Nothing is read from the encrypted local keychain "
                         "and no value changes."},
    // Editing an item relabels it; its record in the encrypted local keychain stays as it is.
    PlatformWordingEntry{"Edit item sheet",
                         "This changes how the item is labelled and filed. It does not touch the "
                         "Keychain record, the stored value or its credential version, and "
                         "Quorvane still cannot display the value.",
                         "This changes how the item is labelled and filed. It does not touch its "
                         "record in the encrypted local keychain, the stored value or its "
                         "credential version, and Quorvane still cannot display the value."},
    // The vault's first-run card and its import or export chooser: values live in this
    // build's encrypted local keychain behind the Quorvane passphrase, not in records the
    // operating system unlocks with the owner's presence.
    PlatformWordingEntry{"Vault first-run card",
                         "Nothing has been created on this Mac yet. Every value you save becomes "
                         "its own Keychain record that macOS unlocks with your presence \u2014 "
                         "there is no passphrase to set, and nothing to write down.",
                         "Nothing has been created on this computer yet. Every value you save becomes "
                         "its own record in the encrypted local keychain, read back only after "
                         "you enter the Quorvane passphrase \u2014 nothing else to set up, and "
                         "nothing to write down."},
    // The provider page's steps and storage help: the credential goes into this build's
    // encrypted local keychain, read back only after the Quorvane passphrase.
    PlatformWordingEntry{"Provider page",
                         "The value goes straight to the Data Protection Keychain behind user "
                         "presence. It is never shown again.",
                         "The value goes straight to the encrypted local keychain, read back only "
                         "after you enter the Quorvane passphrase. It is never shown again."},
    PlatformWordingEntry{"Provider page",
                         "The value is held in the Data Protection Keychain behind user presence. "
                         "Quorvane never returns it through MCP, a receipt, a log or a URL.",
                         "The value is held in the encrypted local keychain, read back only after "
                         "you enter the Quorvane passphrase. Quorvane never returns it through "
                         "MCP, a receipt, a log or a URL."},
    // The connected page's connection tab: re-verification reads the credential after the
    // Quorvane passphrase, and disconnecting leaves it in this build's own keychain.
    PlatformWordingEntry{"Connected provider page",
                         "Re-verification reads the protected item, which asks macOS for your "
                         "presence.",
                         "Re-verification reads the protected item, which asks for the Quorvane "
                         "passphrase."},
    PlatformWordingEntry{"Connected provider page", "stays in your Keychain and can be reused.",
                         "stays in the encrypted local keychain and can be reused."},
    PlatformWordingEntry{"Import or export chooser",
                         "Not built in this version: nothing in Quorvane can read a value "
                         "without you at the OS prompt, so there is no file to write.",
                         "Not available: nothing in Quorvane can read a value without you "
                         "entering the Quorvane passphrase, so there is no file to write."},
    // The project overview's resource revocation: the owner confirms with the passphrase.
    PlatformWordingEntry{"Project overview",
                         "Quorvane asks for your approval and your macOS authentication, then "
                         "asks the provider. A provider that does not confirm the deletion leaves "
                         "this record live and says so. When it does confirm, the protected value "
                         "is deleted from this Mac and the value-free record stays for audit.",
                         "Quorvane asks for your approval and your Quorvane passphrase, then asks "
                         "the provider. A provider that does not confirm the deletion leaves this "
                         "record live and says so. When it does confirm, the protected value is "
                         "deleted from this computer and the value-free record stays for audit."},
    // Remote connect: this build has no hardware key store (no Secure Enclave) and keeps
    // no software stand-in, so the key-agreement key's status lines say what really
    // happens; the reference item lives in the broker's group of the encrypted local
    // keychain, which only a signed or entitled build names.
    PlatformWordingEntry{"Remote connect key status",
                         "kex: no Secure Enclave on this Mac \u2014 there is no software fallback, "
                         "and remote connect cannot run here",
                         "kex: no hardware key store on this computer \u2014 there is no software "
                         "fallback, and remote connect cannot run here"},
    PlatformWordingEntry{"Remote connect key status", " in the Secure Enclave, thumbprint ",
                         " in the hardware key store, thumbprint "},
    PlatformWordingEntry{"Remote connect key status",
                         "this build carries no provisioning-profile-backed keychain-access-groups "
                         "entitlement, so it cannot open the Data Protection Keychain at all "
                         "(platform fact 5). Persisting and reloading an Enclave key is a "
                         "signed-build gate (platform fact 6); nothing here fakes one.",
                         "this build is neither signed nor entitled to name its keychain access "
                         "group, so it cannot keep a key reference in the broker's keychain group "
                         "at all. Persisting and reloading a hardware-held key is a signed-build "
                         "gate; nothing here fakes one."},
    PlatformWordingEntry{"Remote connect key status",
                         "Could not create the Secure Enclave access control for the device "
                         "key-agreement key.",
                         "Could not create the hardware key store's access control for the device "
                         "key-agreement key."},
    // Remote connect refusals: presence comes from logind, and a session it cannot read
    // refuses as a locked one does; the credential goes to the encrypted local keychain.
    PlatformWordingEntry{"Remote connect outcome",
                         "This Mac is locked, so it cannot complete a connection that needs your "
                         "presence. Unlock it and try again.",
                         "This computer is locked, asleep or its session could not be read, so it "
                         "cannot complete a connection that needs your presence. Unlock it and "
                         "try again."},
    PlatformWordingEntry{"Remote connect outcome",
                         "The provider refused the credential. It has been deleted from the "
                         "Keychain.",
                         "The provider refused the credential. It has been deleted from the "
                         "encrypted local keychain."},
    PlatformWordingEntry{"Remote connect outcome",
                         "The provider refused the credential, and it could not be deleted from "
                         "the Keychain: it is still stored on this Mac.",
                         "The provider refused the credential, and it could not be deleted from "
                         "the encrypted local keychain: it is still stored on this computer."},
    PlatformWordingEntry{"Remote connect outcome",
                         "The credential could not be stored in the Keychain. Nothing was kept.",
                         "The credential could not be stored in the encrypted local keychain. "
                         "Nothing was kept."},
    // Phone approvals: the pairing records live with the broker beside this build's own
    // encrypted keychain.
    PlatformWordingEntry{"Paired phones card",
                         "The pairing records live with the broker, beside the Keychain. Nothing "
                         "is being asked of your account.",
                         "The pairing records live with the broker, beside the encrypted local "
                         "keychain. Nothing is being asked of your account."},
    // The pairing ceremony: a real pairing would confirm with the Quorvane passphrase;
    // there is no Touch ID here.
    PlatformWordingEntry{"Pairing ceremony",
                         "In a real pairing this is where this Mac takes Touch ID and writes its "
                         "pin record. This build shows the ceremony and writes nothing.",
                         "In a real pairing this is where this computer asks for your Quorvane "
                         "passphrase and writes its pin record. This build shows the ceremony and "
                         "writes nothing."},
    PlatformWordingEntry{"Pairing ceremony",
                         "In a real pairing this Mac now takes Touch ID and writes its pin "
                         "record, and the phone writes its own.",
                         "In a real pairing this computer now asks for your Quorvane passphrase and "
                         "writes its pin record, and the phone writes its own."},
    // The owner approves in a Quorvane prompt of its own on this computer's screen, not in a
    // sheet of the window: each text that names it says prompt. These are written so where
    // they stand; the rows keep the design's words beside them.
    PlatformWordingEntry{"Settings sections",
                         "Which agents are named on an approval sheet, and which may act without "
                         "one.",
                         "Which agents are named in an approval prompt, and which may act without "
                         "one."},
    PlatformWordingEntry{"Activity", "Waiting for your decision in the approval sheet.",
                         "Waiting for your decision in the approval prompt."},
    PlatformWordingEntry{"Activity",
                         "A grant skips the approval sheet for actions it already covers, and "
                         "nothing else: every one of them is still re-validated and still writes "
                         "a receipt naming the grant.",
                         "A grant skips the approval prompt for actions it already covers, and "
                         "nothing else: every one of them is still re-validated and still writes "
                         "a receipt naming the grant."},
    PlatformWordingEntry{"Agents landing",
                         "No auto-allow grant is running. Every agent request takes the approval "
                         "sheet.",
                         "No auto-allow grant is running. Every agent request takes an approval "
                         "prompt."},
    PlatformWordingEntry{"New project sheet",
                         " already exists. Two projects with the same name would be "
                         "indistinguishable on an approval sheet.",
                         " already exists. Two projects with the same name would be "
                         "indistinguishable in an approval prompt."},
    PlatformWordingEntry{"MCP setup card",
                         "An enrolled client is named on every approval sheet. It authorizes "
                         "nothing on its own.",
                         "An enrolled client is named in every approval prompt. It authorizes "
                         "nothing on its own."},
    PlatformWordingEntry{"Rotation sheet",
                         "Each destination raises its own approval sheet naming its own "
                         "destination.",
                         "Each destination raises its own approval prompt naming its own "
                         "destination."},
    PlatformWordingEntry{"Deliver credential sheet",
                         "Quorvane raises its own approval sheet next, naming this exact "
                         "destination. Nothing is read from your vault and nothing is sent until "
                         "you approve it there.",
                         "Quorvane raises its own approval prompt next, naming this exact "
                         "destination. Nothing is read from your vault and nothing is sent until "
                         "you approve it there."},
    PlatformWordingEntry{"Settings",
                         "Enrol the MCP host under Enrolled clients to have it named on every "
                         "approval sheet, and to get the exact file to write for Claude Code, "
                         "Codex, Cursor or OpenCode.",
                         "Enroll the MCP host under Enrolled clients to have it named in every "
                         "approval prompt, and to get the exact file to write for Claude Code, "
                         "Codex, Cursor or OpenCode."},
    PlatformWordingEntry{"Settings",
                         "Unenrolled clients still work; they are simply unnamed on the approval "
                         "sheet.",
                         "Unenrolled clients still work; they are simply unnamed in the approval "
                         "prompt."},
    PlatformWordingEntry{"Settings",
                         "An enrolled client is named on every approval sheet, so you can tell "
                         "which agent is asking.",
                         "An enrolled client is named in every approval prompt, so you can tell "
                         "which agent is asking."},
    PlatformWordingEntry{"Settings",
                         "An enrolled client is a name on an approval sheet.",
                         "An enrolled client is a name in an approval prompt."},
    PlatformWordingEntry{"Settings",
                         "An unenrolled client still works and still gets per-action approval; "
                         "it is simply unnamed on the sheet.",
                         "An unenrolled client still works and still gets per-action approval; "
                         "it is simply unnamed in the prompt."},
    PlatformWordingEntry{"Settings",
                         " was revoked. Its credential no longer names it on any approval sheet.",
                         " was revoked. Its credential no longer names it in any approval "
                         "prompt."},
    PlatformWordingEntry{"Install snippet",
                         "The credential names this client on every approval sheet.",
                         "The credential names this client in every approval prompt."},
    PlatformWordingEntry{"Binding from a resource",
                         "Next: Quorvane shows the approval sheet naming this binding. Nothing is "
                         "written until you approve it there.",
                         "Next: Quorvane shows the approval prompt naming this binding. Nothing is "
                         "written until you approve it there."},
    PlatformWordingEntry{"Provisioning creation sheet",
                         "They are not secrets and they appear on the approval sheet.",
                         "They are not secrets and they appear in the approval prompt."},
    PlatformWordingEntry{"Resources module",
                         "Quorvane raises its own approval sheet naming the exact scope and the "
                         "operations the binding will allow. Nothing is widened beyond the reads "
                         "this scope needs unless the sheet says so, and no provider is contacted "
                         "by the binding itself.",
                         "Quorvane raises its own approval prompt naming the exact scope and the "
                         "operations the binding will allow. Nothing is widened beyond the reads "
                         "this scope needs unless the prompt says so, and no provider is contacted "
                         "by the binding itself."},
    PlatformWordingEntry{"Pairing prompt",
                         "Type the pairing code your agent showed you. The sheet does not show "
                         "it,",
                         "Type the pairing code your agent showed you. This prompt does not show "
                         "it,"},
    PlatformWordingEntry{"Run command line help",
                         "One variable carries one field, the approval sheet says which",
                         "One variable carries one field, the approval prompt says which"},
};

}  // namespace

std::span<const PlatformWordingEntry> PlatformWording::all() {
    return entries;
}

std::string_view PlatformWording::text(std::string_view where, std::string_view original) {
    for (const PlatformWordingEntry& entry : entries) {
        if (entry.where == where && entry.original == original) {
            return entry.text;
        }
    }
    return original;
}

}  // namespace quorvane
