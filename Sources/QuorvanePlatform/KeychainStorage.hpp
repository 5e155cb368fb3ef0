#pragma once

// How the keychain and the owner keyring keep their files: inside directories
// opened by descriptor (never through a link, only the effective user's, 0700),
// every key and item file written 0600 through a temporary of the keychain's own
// naming, and every write sweeping the temporaries a writer that died left behind.
// Internal to the platform layer.

#include <filesystem>
#include <string>

#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/Keychain.hpp"

namespace quorvane::platform::keychain_storage {

// Serialises creation of the device key and every write of the owner key file.
inline constexpr const char* keysLockName = "keys.lock";
// Serialises every write to one access group's directory.
inline constexpr const char* groupLockName = "keychain.lock";

// Temporaries of keychain writes are ".keychain-" + 16 hex digits + ".tmp".
inline constexpr const char* temporaryPrefix = ".keychain-";
inline constexpr const char* temporarySuffix = ".tmp";

// The root directory; with `create`, made (with its missing parents) first.
files::Directory openRoot(const std::filesystem::path& root, bool create);

// Options for a key or item file write: a fresh keychain temporary, the file
// 0600 whatever it was before, and stale keychain temporaries swept first. Only
// for writers that hold the directory's lock.
files::ReplaceOptions privateFileOptions();

// Removes stale keychain temporaries from a directory whose lock the caller holds.
void sweepTemporaries(const files::Directory& directory);

// The status a refused or failed file operation answers with: `missing` when the
// file or directory is not there, `decode` for a file larger than its kind may
// be, the generic I/O status otherwise.
KeychainStatus statusFor(const FileError& error, KeychainStatus missing);

}  // namespace quorvane::platform::keychain_storage
