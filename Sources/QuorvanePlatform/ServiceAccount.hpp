#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "QuorvanePlatform/Files.hpp"

// The broker service's own system account: the stand-in for the keychain daemon and the
// code-signing check of the service. No process of the owner's user, agents among them,
// can read the account's files, bind its socket or attach to a process running as it, so
// the keys the broker holds stay out of their reach.
//
// The service executable is installed owned by the account and set-user-ID to it. Started
// by any process of the owner, it runs with the owner as its real user and the account as
// its effective and saved user, in the kernel's secure-execution mode (no preloaded
// libraries, not dumpable). While it still runs as the account it opens its data and
// socket directories and binds its sockets; then it takes the owner as its effective user,
// keeping the account as the saved one, so the owner's metadata and receipts are written
// as the owner's. The keychain's files are opened under an AccountFileScope, which gives
// only the calling thread the account's file identity for the scope's length: the owner's
// files and the account's are never open under one identity at once, and no process-wide
// switch races between worker threads.
namespace quorvane::platform {

struct ServiceAccount {
    ServiceAccount() = delete;

    static constexpr std::string_view name = "quorvane";

    // What an owner is told when the account or the service is not installed.
    static constexpr std::string_view installInstruction =
        "Install it as root from the Quorvane source folder with scripts/install-account and "
        "the build folder (sudo -k scripts/install-account build): it creates the quorvane "
        "system account and its directories, and installs quorvane-broker-service owned by "
        "that account and set-user-ID to it, in a folder only root can change.";

    struct Identity {
        uid_t uid = 0;
        gid_t gid = 0;
    };

    // The account as the user database has it; absent when there is none.
    static std::optional<Identity> lookup();

    // The fixed layout, chosen when the program is built: the account's data root
    // (/var/lib/quorvane), holding one directory per owner (mode 0700, the account's) with
    // that owner's keychain, and its runtime root (/run/quorvane), holding one socket
    // directory per owner (the account's, searchable by all, writable by the account alone).
    static std::filesystem::path dataRoot();
    static std::filesystem::path runtimeRoot();
    static std::filesystem::path dataDirectory(uid_t owner);
    static std::filesystem::path runtimeDirectory(uid_t owner);
    static std::filesystem::path keychainRoot(uid_t owner);
    // Where the service is installed for the account (/usr/local/libexec/quorvane): a
    // folder of root's that nobody else can write, so that no process of a user can swap
    // the executable or put files beside it. Fixed when the program is built.
    static std::filesystem::path installDirectory();
    static std::filesystem::path installedService();
};

// Why the service cannot take up, or give up, the identities it needs.
class ServiceIdentityError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Which identity this process holds. Ordinary processes, and a service that runs as its
// owner (a development build without the account), never change anything here.
struct ServiceIdentity {
    ServiceIdentity() = delete;

    // True when this process was started set-user-ID: its effective user is not its real
    // one. Read before anything switches.
    static bool startedSetUserID();
    // True when the kernel started this process in secure-execution mode (set-user-ID,
    // set-group-ID or with capabilities): whoever started it is not to be trusted with
    // anything it runs on, so it honours no variable and no settings file.
    static bool secureExecution();
    // In secure execution: replaces the whole environment the caller handed over with
    // a fixed one made from the real user's password entry (PATH, LANG=C.UTF-8, HOME
    // and XDG_DATA_HOME under it), before anything reads a variable. Nothing elsewhere.
    // The data directory the caller's variables name (XDG_DATA_HOME, or HOME's
    // .local/share) is kept aside for adoptCallersDataHome.
    static void replaceCallersEnvironment();
    // Called once the service runs as its owner: makes the caller's data directory this
    // process's XDG_DATA_HOME when it is a directory the owner owns, so the service keeps
    // the owner's document and receipts where the owner's own programs do. The service
    // writes there as the owner, so it moves no boundary; anything else (none named, not
    // a directory, another's) leaves the password entry's.
    // The directory taken is resolved and held open once, and the process works through
    // that descriptor (XDG_DATA_HOME becomes /proc/self/fd/N): a link on the way to it,
    // turned or renamed later, no longer changes which directory the service reads and
    // writes in. What the service says names the directory by the path it has then.
    static void adoptCallersDataHome();
    // `text` (a path, a message) with the held data directory named by the path it has
    // now (a rename since it was opened moves it), as a person or a client reads it;
    // unchanged where none is held.
    static std::string described(std::string text);
    // The caller's variable that named the data directory taken (XDG_DATA_HOME or HOME);
    // empty where the password entry's home is used.
    static std::string dataHomeSetBy();
    // The user the service serves: this process's real user.
    static uid_t owner();

    // Called once by a service started set-user-ID, after its directories and sockets are
    // in place: checks that the effective user is the account, then makes the owner the
    // real and effective user and the account the saved one. Throws
    // ServiceIdentityError when the effective user is not the account or the switch fails.
    static void takeOwnerIdentity(const ServiceAccount::Identity& account);
    // The account's uid once takeOwnerIdentity succeeded; absent in every other process.
    static std::optional<uid_t> accountUser();
};

// For its lifetime, file operations of the calling thread act as the account (the thread's
// file system user), in a process that took the owner's identity; nothing anywhere else.
// Scopes nest. The thread's file identity is the owner's again when the outermost ends.
class AccountFileScope {
  public:
    AccountFileScope();
    ~AccountFileScope();
    AccountFileScope(const AccountFileScope&) = delete;
    AccountFileScope& operator=(const AccountFileScope&) = delete;
};

// The user this thread's file operations act as (its file system user): whom the private
// directories it opens must belong to when the caller names nobody else.
uid_t fileUserOfThisThread() noexcept;

// Opens a directory of the account that others may search but never write (the service's
// per-owner socket directory and the roots above the per-owner directories). With
// `create`, a missing last component is made with `mode`. Refuses (FileError) a link, an
// entry that is not a directory, a directory of another user than `owner`, and one that
// its group or others may write to; never loosens or repairs anything.
files::Directory openAccountDirectory(const std::filesystem::path& path, uid_t owner,
                                      bool create, mode_t mode);

}  // namespace quorvane::platform
