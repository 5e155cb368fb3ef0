#include "QuorvanePlatform/ServiceAccount.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#ifndef QUORVANE_SERVICE_DATA_ROOT
#define QUORVANE_SERVICE_DATA_ROOT "/var/lib/quorvane"
#endif
#ifndef QUORVANE_SERVICE_RUNTIME_ROOT
#define QUORVANE_SERVICE_RUNTIME_ROOT "/run/quorvane"
#endif
#ifndef QUORVANE_SERVICE_INSTALL_DIRECTORY
#define QUORVANE_SERVICE_INSTALL_DIRECTORY "/usr/local/libexec/quorvane"
#endif

namespace quorvane::platform {

namespace {

// Set once by takeOwnerIdentity; read by every AccountFileScope. No value is the
// owner's uid: -1 is no user.
std::atomic<long long> adoptedAccount{-1};

thread_local int scopeDepth = 0;

// The data directory the caller of a set-user-ID start named, and the variable that named
// it, until it is adopted.
struct CallersDataHome {
    std::string directory;
    std::string setBy;
};
CallersDataHome& callersDataHome() {
    static CallersDataHome named;
    return named;
}

// The data directory the service holds open once it adopted one: the name it works
// through (/proc/self/fd/N) and the path that descriptor was resolved to when it was
// opened. Set once, before any worker thread runs, and never changed.
struct HeldDataHome {
    std::string workingName;
    std::string resolved;
    std::string setBy;
};

// Where the descriptor's directory is now, which a rename since it was opened changes;
// empty when the kernel cannot say.
std::string resolvedNow(const std::string& workingName) {
    std::vector<char> resolved(PATH_MAX + 1, '\0');
    const ssize_t length = ::readlink(workingName.c_str(), resolved.data(), PATH_MAX);
    if (length <= 0 || resolved[0] != '/') {
        return {};
    }
    return std::string(resolved.data(), static_cast<std::size_t>(length));
}
HeldDataHome& heldDataHome() {
    static HeldDataHome held;
    return held;
}

// Opens `named` as the owner (this process's effective user by now) and keeps it open:
// only a directory the owner owns, checked on the descriptor itself. Returns false and
// holds nothing otherwise.
bool holdDataHome(const std::string& named) {
    const int descriptor = ::open(named.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    struct stat info {};
    const std::string workingName = "/proc/self/fd/" + std::to_string(descriptor);
    std::string resolved = resolvedNow(workingName);
    if (::fstat(descriptor, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        resolved.empty()) {
        ::close(descriptor);
        return false;
    }
    heldDataHome() = {workingName, std::move(resolved), {}};
    return true;
}

// setfsuid answers the previous file user whether or not it changed anything; an id the
// kernel cannot take changes nothing, so asking with one reads the current value.
uid_t currentFileUser() noexcept {
    return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
}

}  // namespace

std::optional<ServiceAccount::Identity> ServiceAccount::lookup() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(1024);
    const std::string account(name);
    int status = 0;
    while ((status = ::getpwnam_r(account.c_str(), &entry, buffer.data(), buffer.size(),
                                  &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0 || found == nullptr) {
        return std::nullopt;
    }
    return Identity{found->pw_uid, found->pw_gid};
}

std::filesystem::path ServiceAccount::dataRoot() {
    return QUORVANE_SERVICE_DATA_ROOT;
}

std::filesystem::path ServiceAccount::runtimeRoot() {
    return QUORVANE_SERVICE_RUNTIME_ROOT;
}

std::filesystem::path ServiceAccount::dataDirectory(uid_t owner) {
    return dataRoot() / std::to_string(owner);
}

std::filesystem::path ServiceAccount::runtimeDirectory(uid_t owner) {
    return runtimeRoot() / std::to_string(owner);
}

std::filesystem::path ServiceAccount::keychainRoot(uid_t owner) {
    return dataDirectory(owner) / "keychain";
}

std::filesystem::path ServiceAccount::installDirectory() {
    return QUORVANE_SERVICE_INSTALL_DIRECTORY;
}

std::filesystem::path ServiceAccount::installedService() {
    return installDirectory() / "quorvane-broker-service";
}

bool ServiceIdentity::secureExecution() {
    return ::getauxval(AT_SECURE) != 0;
}

void ServiceIdentity::replaceCallersEnvironment() {
    if (!secureExecution()) {
        return;
    }
    std::string home = "/";
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(1024);
    int status = 0;
    while ((status = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (status == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        home = found->pw_dir;
    }
    // Only where the owner's document lies is taken from the caller, and only as a path;
    // whether it is used is decided once the service runs as the owner.
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* callersHome = std::getenv("HOME");
    CallersDataHome named;
    if (data != nullptr && data[0] == '/') {
        named = {data, "XDG_DATA_HOME"};
    } else if (callersHome != nullptr && callersHome[0] == '/') {
        named = {(std::filesystem::path(callersHome) / ".local" / "share").string(), "HOME"};
    }
    if (named.directory.size() < PATH_MAX) {
        callersDataHome() = std::move(named);
    }
    ::clearenv();
    ::setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (std::filesystem::path(home) / ".local" / "share").c_str(), 1);
}

void ServiceIdentity::adoptCallersDataHome() {
    const CallersDataHome named = std::exchange(callersDataHome(), CallersDataHome());
    if (!accountUser() || !heldDataHome().workingName.empty()) {
        return;
    }
    // As the owner, with the owner's own rights to look: a directory that is theirs, held
    // from here on. Else the password entry's, held as well where it is there already (a
    // new owner's is made, by its path, when the first document is written).
    const char* fixed = std::getenv("XDG_DATA_HOME");
    if (!named.directory.empty() && holdDataHome(named.directory)) {
        heldDataHome().setBy = named.setBy;
    } else if (fixed == nullptr || fixed[0] != '/' || !holdDataHome(fixed)) {
        return;
    }
    ::setenv("XDG_DATA_HOME", heldDataHome().workingName.c_str(), 1);
}

std::string ServiceIdentity::dataHomeSetBy() {
    return heldDataHome().setBy;
}

std::string ServiceIdentity::described(std::string text) {
    const HeldDataHome& held = heldDataHome();
    if (held.workingName.empty()) {
        return text;
    }
    // Where the directory is as this is said: the descriptor follows it through renames,
    // and the path it had when it was opened may now be another directory's.
    std::string resolved = resolvedNow(held.workingName);
    if (resolved.empty()) {
        resolved = held.resolved;
    }
    std::size_t at = 0;
    while ((at = text.find(held.workingName, at)) != std::string::npos) {
        const std::size_t end = at + held.workingName.size();
        // /proc/self/fd/1 is not the start of /proc/self/fd/12.
        if (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            at = end;
            continue;
        }
        text.replace(at, held.workingName.size(), resolved);
        at += resolved.size();
    }
    return text;
}

bool ServiceIdentity::startedSetUserID() {
    // AT_SECURE is what the kernel decided at exec; uids that differ say the same for a
    // process that has not switched yet.
    return ::getauxval(AT_SECURE) != 0 && ::getuid() != ::geteuid();
}

uid_t ServiceIdentity::owner() {
    return ::getuid();
}

void ServiceIdentity::takeOwnerIdentity(const ServiceAccount::Identity& account) {
    const uid_t real = ::getuid();
    if (::geteuid() != account.uid) {
        throw ServiceIdentityError(
            "The broker service does not run as the quorvane account (effective uid " +
            std::to_string(::geteuid()) + ", the account's is " + std::to_string(account.uid) +
            ").");
    }
    // The account stays the saved user, so a thread may take it as its file user again.
    if (::setresuid(real, real, account.uid) != 0) {
        throw ServiceIdentityError("The broker service could not take its owner's identity: " +
                                   std::string(std::strerror(errno)) + ".");
    }
    uid_t r = 0;
    uid_t e = 0;
    uid_t s = 0;
    if (::getresuid(&r, &e, &s) != 0 || r != real || e != real || s != account.uid) {
        throw ServiceIdentityError("The broker service's identities are not the ones it set.");
    }
    adoptedAccount.store(static_cast<long long>(account.uid));
}

std::optional<uid_t> ServiceIdentity::accountUser() {
    const long long account = adoptedAccount.load();
    if (account < 0) {
        return std::nullopt;
    }
    return static_cast<uid_t>(account);
}

AccountFileScope::AccountFileScope() {
    const auto account = ServiceIdentity::accountUser();
    if (!account) {
        return;
    }
    if (scopeDepth++ == 0) {
        ::setfsuid(*account);
        if (currentFileUser() != *account) {
            // Without the account's identity the keychain's directories refuse to open
            // (they belong to the account), so going on is safe; nothing is written as
            // the wrong user.
            scopeDepth = 0;
        }
    }
}

AccountFileScope::~AccountFileScope() {
    if (scopeDepth == 0) {
        return;
    }
    if (--scopeDepth == 0) {
        ::setfsuid(::geteuid());
    }
}

uid_t fileUserOfThisThread() noexcept {
    return currentFileUser();
}

files::Directory openAccountDirectory(const std::filesystem::path& path, uid_t owner,
                                      bool create, mode_t mode) {
    files::Directory::Demands demands;
    demands.owner = owner;
    demands.searchableMode = mode;
    return files::Directory::openPrivate(path, create, demands);
}

}  // namespace quorvane::platform
