/*
 * Works out which program launched a connecting process and turns that into an identity that can
 * be hashed, shown and stored. AgentOriginReader::read goes from the peer to its parent, collects
 * the parent's folder and its signature or executable path, then checks that the parent is still
 * the same process. The raw results pass through the AgentOrigin constructor, which keeps texts
 * that meet its limits and otherwise falls back to an unknown client or no folder. From the kept
 * values come the digest fields, the display texts and the hashes. Process facts and signatures
 * arrive through two interfaces, with shared system instances as the defaults.
 */
#include "QuorvaneCore/agents/AgentOrigin.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

namespace text = platform::text;
using Strength = AgentIdentificationStrength;

// Holds owning strings, not views, because rawValue and sentence return references to std::string
// that must stay valid after the call.
struct StrengthTexts {
    std::string raw;
    std::string sentence;
};

// Rows stand in the order of the enumerators, since lookups use the enumerator's number as the
// index: codeSignature is 0, fileLocation 1, none 2. Reordering either side alone would attach the
// wrong texts.
const std::array<StrengthTexts, 3>& strengthTexts() {
    static const std::array<StrengthTexts, 3> texts = {{
        {"code-signature", "Identified by its code signature."},
        {"file-location",
         "Identified by its file location only: any program that runs as that file in that "
         "folder is the same agent."},
        {"none",
         "Not identified. It is served anonymously, with every action approved here, and it "
         "cannot be paired."},
    }};
    return texts;
}

constexpr std::string_view kUnknownClientLine = "An unidentified program";
constexpr std::string_view kUnknownFolderLine = "an unknown folder";
constexpr std::string_view kUnknownSuggestedName = "Agent";
// Fills a digest field that has no value, so that each kind of client yields the same number of
// fields.
constexpr std::string_view kNone = "none";
// U+2014 EM DASH between spaces.
constexpr std::string_view kNameSeparator = " \xE2\x80\x94 ";
// A mask, not a whole value: flags of 0x3 match because 0x3 & 0x2 is non-zero, while 0x1 does not.
constexpr std::uint32_t kAdHocSignatureFlag = 0x2;

// Hosts named by their signing identifier. The table only names; a known host is
// identified exactly as strongly as any other signed host.
std::optional<std::string_view> knownName(std::string_view identifier) {
    static constexpr std::pair<std::string_view, std::string_view> known[] = {
        {"com.anthropic.claudefordesktop", "Claude"},
        {"com.anthropic.claude-code", "Claude Code"},
        {"claude", "Claude Code"},
        {"com.todesktop.230313mzl4w4u92", "Cursor"},
        {"com.microsoft.VSCode", "Visual Studio Code"},
        {"com.exafunction.windsurf", "Windsurf"},
        {"dev.zed.Zed", "Zed"},
    };
    // The comparison is exact and case-sensitive; an identifier that differs in one letter gets no
    // known name and callers fall back to the identifier itself.
    for (const auto& [id, name] : known) {
        if (id == identifier) {
            return name;
        }
    }
    return std::nullopt;
}

// A text fit for an origin: not empty, well-formed UTF-8, no control, format or
// line-break character, and at most `maxBytes` bytes. A text that fails is rejected
// whole, never trimmed.
bool bounded(std::string_view value, std::size_t maxBytes) {
    // The length test comes before the scans, so an oversized text is refused without being read
    // through. The limit counts bytes, not characters.
    return !value.empty() && value.size() <= maxBytes && text::isValidUTF8(value) &&
           !text::containsControl(value) && !text::containsLineBreak(value);
}

// The whole text matches ^[A-Z0-9]{10}$.
bool isTeamIdentifier(std::string_view team) {
    if (team.size() != 10) {
        return false;
    }
    // Explicit ranges keep the test independent of the locale and refuse lower-case letters and
    // non-ASCII bytes.
    for (char c : team) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

bool isAbsoluteBounded(const std::string& path) {
    // bounded() must come first: it refuses an empty text, on which front() would be undefined.
    return bounded(path, AgentOrigin::maximumPathBytes) && path.front() == '/';
}

// The final component of a path, trailing slashes ignored; "/" for the root.
std::string lastPathComponent(std::string_view path) {
    // Stopping at one character keeps the root intact. "/srv/shop//" shrinks to "/srv/shop" and
    // yields "shop"; "//" shrinks to "/" and is returned as such.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path == "/") {
        return "/";
    }
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The last non-empty component of a dotted identifier, or the identifier itself when it
// has none (one made only of dots).
std::string lastIdentifierComponent(std::string_view identifier) {
    std::string_view rest = identifier;
    // Trailing dots go first so that the component found is not empty: "com.example.tool.."
    // becomes "com.example.tool" and yields "tool", while "..." leaves nothing and is returned
    // whole.
    while (!rest.empty() && rest.back() == '.') {
        rest.remove_suffix(1);
    }
    if (rest.empty()) {
        return std::string(identifier);
    }
    const auto dot = rest.rfind('.');
    return std::string(dot == std::string_view::npos ? rest : rest.substr(dot + 1));
}

// The bytes up to the first NUL as UTF-8, ill-formed sequences replaced by U+FFFD.
std::string decodedSystemText(std::string_view bytes) {
    const auto nul = bytes.find('\0');
    if (nul != std::string_view::npos) {
        bytes = bytes.substr(0, nul);
    }
    // Well-formed text is returned byte for byte; only ill-formed text takes the ICU round trip.
    // Replacement can lengthen it, as U+FFFD takes three bytes, so the length limits are applied
    // later, to the decoded text.
    if (text::isValidUTF8(bytes)) {
        return std::string(bytes);
    }
    std::string decoded;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
        .toUTF8String(decoded);
    return decoded;
}

// The user's home directory, without trailing slashes: $HOME when it is absolute,
// else the password database's entry.
std::string homeDirectory() {
    // Stays empty when neither source gives an absolute path; folderLine then shows the folder
    // unabbreviated.
    std::string home;
    if (const char* value = std::getenv("HOME"); value != nullptr && value[0] == '/') {
        home = value;
    } else {
        std::vector<char> buffer(1024);
        passwd entry{};
        passwd* result = nullptr;
        // ERANGE means the buffer was too small for the entry. It doubles from 1024 bytes up to 1
        // MiB, and if that is still too small the loop ends with a null result and no home is
        // taken from the database.
        while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE &&
               buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            result = nullptr;
        }
        if (result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/') {
            // pw_dir points into the local buffer, so the text must be copied before the buffer
            // goes out of scope.
            home = result->pw_dir;
        }
    }
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    return home;
}

// Earlier start time, seconds first.
bool startedBefore(const AgentProcessStatus& a, const AgentProcessStatus& b) {
    // Pairs compare the first member and then the second, so 10 s 900000 µs is earlier than 11 s 5
    // µs. Equal times are not earlier.
    return std::pair(a.startSeconds, a.startMicroseconds) <
           std::pair(b.startSeconds, b.startMicroseconds);
}

bool sameStart(const AgentProcessStatus& a, const AgentProcessStatus& b) {
    return a.startSeconds == b.startSeconds && a.startMicroseconds == b.startMicroseconds;
}

}  // namespace

// --- Identification strength -------------------------------------------------

const std::string& rawValue(AgentIdentificationStrength strength) noexcept {
    return strengthTexts()[static_cast<std::size_t>(strength)].raw;
}

// The inverse of rawValue: the index of the matching row is the enumerator's number.
std::optional<AgentIdentificationStrength> agentIdentificationStrengthFromRawValue(
    std::string_view value) noexcept {
    const auto& texts = strengthTexts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].raw == value) {
            return static_cast<AgentIdentificationStrength>(i);
        }
    }
    return std::nullopt;
}

const std::string& sentence(AgentIdentificationStrength strength) noexcept {
    return strengthTexts()[static_cast<std::size_t>(strength)].sentence;
}

void to_json(nlohmann::json& json, AgentIdentificationStrength value) {
    json = rawValue(value);
}

// A value that is not a string and a string that is not known end in the same error, and the
// target is left unchanged in both cases.
void from_json(const nlohmann::json& json, AgentIdentificationStrength& value) {
    if (json.is_string()) {
        if (auto strength =
                agentIdentificationStrengthFromRawValue(json.get_ref<const std::string&>())) {
            value = *strength;
            return;
        }
    }
    throw DecodingError(
        "An identification strength must be \"code-signature\", \"file-location\" or "
        "\"none\".");
}

// --- Clients and origins -------------------------------------------------------

AgentClient AgentClient::signed_(std::string teamID, std::string identifier) {
    // Nothing is checked here; the limits on team and identifier are enforced when the client is
    // given to an AgentOrigin.
    return AgentClient(Kind::signed_, std::move(teamID), std::move(identifier));
}

AgentClient AgentClient::unsigned_(std::string path) {
    // The path is stored in the same slot that holds a signed client's team, so check kind()
    // before reading either one.
    return AgentClient(Kind::unsigned_, std::move(path), {});
}

AgentClient AgentClient::unknown() {
    return AgentClient(Kind::unknown, {}, {});
}

AgentIdentificationStrength AgentClient::strength() const noexcept {
    switch (kind_) {
        case Kind::signed_:
            return Strength::codeSignature;
        case Kind::unsigned_:
            return Strength::fileLocation;
        case Kind::unknown:
            break;
    }
    return Strength::none;
}

// Starts from the unknown client and replaces it only once the given one passes, so a failed check
// needs no handling of its own. Client and folder are judged separately: a refused folder does not
// weaken the client, and a refused client does not remove the folder.
AgentOrigin::AgentOrigin(AgentClient client, std::optional<std::string> folder)
    : client_(AgentClient::unknown()) {
    switch (client.kind()) {
        case AgentClient::Kind::signed_:
            if (isTeamIdentifier(client.teamID()) &&
                bounded(client.identifier(), maximumIdentifierBytes)) {
                client_ = std::move(client);
            }
            break;
        case AgentClient::Kind::unsigned_:
            if (isAbsoluteBounded(client.path())) {
                client_ = std::move(client);
            }
            break;
        case AgentClient::Kind::unknown:
            break;
    }
    if (folder && isAbsoluteBounded(*folder)) {
        folder_ = std::move(folder);
    }
}

// The texts and their order feed the digest under which pairings are stored. Changing any of them
// changes the digests, and bindings made earlier would no longer be found. An unsigned client at
// "/opt/tool" in "/srv/shop" gives the tag, "unsigned", "none", "/opt/tool", "folder",
// "/srv/shop".
std::vector<std::string> AgentOrigin::canonicalFields() const {
    std::vector<std::string> fields;
    fields.reserve(6);
    fields.emplace_back(domainTag);
    switch (client_.kind()) {
        case AgentClient::Kind::signed_:
            fields.emplace_back("signed");
            fields.push_back(client_.teamID());
            fields.push_back(client_.identifier());
            break;
        case AgentClient::Kind::unsigned_:
            fields.emplace_back("unsigned");
            fields.emplace_back(kNone);
            fields.push_back(client_.path());
            break;
        case AgentClient::Kind::unknown:
            fields.emplace_back("unknown");
            fields.emplace_back(kNone);
            fields.emplace_back(kNone);
            break;
    }
    fields.emplace_back("folder");
    // A kept folder starts with "/", so it can't be confused with the word used for an absent one.
    fields.push_back(folder_ ? *folder_ : std::string(kNone));
    return fields;
}

std::string AgentOrigin::digest() const {
    return CanonicalDigest::hex(canonicalFields());
}

// Identifier "dev.zed.Zed" in folder "/srv/shop" gives "Zed — shop". An identifier outside the
// table is cut to its last component, so "com.example.tool" gives "tool".
std::string AgentOrigin::suggestedName() const {
    std::string name;
    switch (client_.kind()) {
        case AgentClient::Kind::signed_:
            if (auto known = knownName(client_.identifier())) {
                name = *known;
            } else {
                name = lastIdentifierComponent(client_.identifier());
            }
            break;
        case AgentClient::Kind::unsigned_:
            name = lastPathComponent(client_.path());
            break;
        case AgentClient::Kind::unknown:
            name = kUnknownSuggestedName;
            break;
    }
    // The root has no component of its own to name, so it adds nothing, just like an absent
    // folder.
    if (folder_ && *folder_ != "/") {
        name += kNameSeparator;
        name += lastPathComponent(*folder_);
    }
    return name;
}

std::string AgentOrigin::clientLine() const {
    switch (client_.kind()) {
        case AgentClient::Kind::signed_: {
            auto known = knownName(client_.identifier());
            // Unlike suggestedName, an identifier without a known name is shown whole, so the
            // owner sees "com.example.tool (team ABCDE12345)" and not just "tool".
            std::string line = known ? std::string(*known) : client_.identifier();
            return line + " (team " + client_.teamID() + ")";
        }
        case AgentClient::Kind::unsigned_:
            return client_.path();
        case AgentClient::Kind::unknown:
            break;
    }
    return std::string(kUnknownClientLine);
}

std::string AgentOrigin::folderLine() const {
    return folderLine(homeDirectory());
}

std::string AgentOrigin::folderLine(std::string_view home) const {
    if (!folder_) {
        return std::string(kUnknownFolderLine);
    }
    const std::string& folder = *folder_;
    // An empty home would count as a prefix of any path and turn "/srv" into "~/srv", so it is
    // excluded first.
    if (!home.empty()) {
        if (folder == home) {
            return "~";
        }
        // The slash test makes the match end at a component boundary. With home "/home/dev",
        // "/home/dev/shop" becomes "~/shop", but "/home/developer" stays as it is because the byte
        // after the prefix is "e".
        if (folder.size() > home.size() && folder.compare(0, home.size(), home) == 0 &&
            folder[home.size()] == '/') {
            return std::string("~").append(folder, home.size());
        }
    }
    return folder;
}

AgentConnectionOrigin AgentConnectionOrigin::unknown() {
    return {AgentOrigin(AgentClient::unknown(), std::nullopt), std::nullopt};
}

// --- The operating system's processes ------------------------------------------

SystemAgentProcesses& SystemAgentProcesses::shared() {
    static SystemAgentProcesses instance;
    return instance;
}

std::optional<AgentProcessStatus> SystemAgentProcesses::status(std::int32_t pid) {
    const auto snapshot = platform::readProcess(pid);
    // A negative start time counts as unreadable; converted to unsigned it would become a huge,
    // false time.
    if (!snapshot || snapshot->startTimeMicroseconds < 0) {
        return std::nullopt;
    }
    const auto micros = static_cast<std::uint64_t>(snapshot->startTimeMicroseconds);
    // Splits one count of microseconds into two parts: 1700000000250000 becomes 1700000000 seconds
    // and 250000 microseconds.
    return AgentProcessStatus{static_cast<std::int32_t>(snapshot->parentPID), micros / 1'000'000,
                              micros % 1'000'000};
}

std::optional<std::string> SystemAgentProcesses::currentDirectory(std::int32_t pid) {
    // Takes a snapshot of its own, so this answer and an earlier status() may describe different
    // processes if the pid was reused between them. That is why read() compares start times again
    // at the end.
    auto snapshot = platform::readProcess(pid);
    if (!snapshot || snapshot->workingDirectory.empty()) {
        return std::nullopt;
    }
    return std::move(snapshot->workingDirectory);
}

std::optional<std::string> SystemAgentProcesses::executablePath(std::int32_t pid) {
    auto snapshot = platform::readProcess(pid);
    if (!snapshot || snapshot->executablePath.empty()) {
        return std::nullopt;
    }
    return std::move(snapshot->executablePath);
}

UnsignedCodeSignatures& UnsignedCodeSignatures::shared() {
    static UnsignedCodeSignatures instance;
    return instance;
}

std::optional<CodeSigningInformation> UnsignedCodeSignatures::signingInformation(std::int32_t) {
    return std::nullopt;
}

// --- Reading a connection's origin ---------------------------------------------

AgentConnectionOrigin AgentOriginReader::read(std::int32_t peer) {
    return read(peer, SystemAgentProcesses::shared(), UnsignedCodeSignatures::shared());
}

AgentConnectionOrigin AgentOriginReader::read(std::int32_t peer, AgentProcessSource& processes,
                                              CodeSignatureSource& signatures) {
    // Refuses zero, negative numbers and pid 1 before the process source is asked.
    if (peer < 2) {
        return AgentConnectionOrigin::unknown();
    }
    const auto peerStatus = processes.status(peer);
    if (!peerStatus) {
        return AgentConnectionOrigin::unknown();
    }
    // The agent host is the process that launched the peer. A peer whose parent is
    // init or the kernel has no host.
    const std::int32_t host = peerStatus->parentPID;
    if (host < 2) {
        return AgentConnectionOrigin::unknown();
    }
    // Must be read before the host's folder, signature and path: its start time is checked against
    // the peer's now and is the reference for the final check that those facts belong to one
    // process.
    const auto hostStatus = processes.status(host);
    if (!hostStatus) {
        return AgentConnectionOrigin::unknown();
    }
    // A peer that started before the process now holding its parent's pid has lost its
    // real parent.
    if (startedBefore(*peerStatus, *hostStatus)) {
        return AgentConnectionOrigin::unknown();
    }

    std::optional<std::string> folder;
    // A folder that can't be read does not end the read; the origin simply has none.
    if (auto directory = processes.currentDirectory(host)) {
        std::string decoded = decodedSystemText(*directory);
        if (!decoded.empty()) {
            folder = std::move(decoded);
        }
    }

    std::optional<AgentClient> client = signature(host, signatures);
    // The path is used only when signature() gives no client. If the path is missing or empty too,
    // the client is unknown, yet the folder and host instance are still reported.
    if (!client) {
        auto path = processes.executablePath(host);
        std::string decoded = path ? decodedSystemText(*path) : std::string();
        client = decoded.empty() ? AgentClient::unknown() : AgentClient::unsigned_(decoded);
    }

    // The host must still be the same process: if it ended meanwhile, its pid may now
    // name another program, and everything read may be that program's.
    const auto again = processes.status(host);
    // Comparing the pid alone would not do, since a reused pid looks the same; the start time
    // tells the two processes apart.
    if (!again || !sameStart(*again, *hostStatus)) {
        return AgentConnectionOrigin::unknown();
    }
    return {AgentOrigin(std::move(*client), std::move(folder)),
            HostInstance{host, hostStatus->startSeconds, hostStatus->startMicroseconds}};
}

std::optional<AgentClient> AgentOriginReader::signature(std::int32_t pid,
                                                        CodeSignatureSource& signatures) {
    const auto information = signatures.signingInformation(pid);
    if (!information) {
        return std::nullopt;
    }
    // Absent flags do not count as ad hoc; the answer then depends on the team and identifier
    // below.
    if (information->flags && (*information->flags & kAdHocSignatureFlag) != 0) {
        return std::nullopt;
    }
    if (!information->teamIdentifier || !information->identifier) {
        return std::nullopt;
    }
    // Presence is all that was tested. A malformed team still yields a client here, so read() does
    // not try the path, and AgentOrigin then makes the client unknown.
    return AgentClient::signed_(*information->teamIdentifier, *information->identifier);
}

bool AgentOriginReader::isRunning(const HostInstance& host) {
    return isRunning(host, SystemAgentProcesses::shared());
}

bool AgentOriginReader::isRunning(const HostInstance& host, AgentProcessSource& processes) {
    // An ended or unreadable process gives no status and counts as not running; a reused pid fails
    // on the start time.
    const auto status = processes.status(host.pid);
    return status && status->startSeconds == host.startSeconds &&
           status->startMicroseconds == host.startMicroseconds;
}

}  // namespace quorvane

// Combines the fields that operator== compares, as unordered containers need: equal values must
// hash alike.
std::size_t std::hash<quorvane::HostInstance>::operator()(
    const quorvane::HostInstance& host) const noexcept {
    std::size_t seed = std::hash<std::int32_t>{}(host.pid);
    quorvane::recordjson::hashCombine(seed, std::hash<std::uint64_t>{}(host.startSeconds));
    quorvane::recordjson::hashCombine(seed, std::hash<std::uint64_t>{}(host.startMicroseconds));
    return seed;
}

std::size_t std::hash<quorvane::AgentClient>::operator()(
    const quorvane::AgentClient& client) const noexcept {
    std::size_t seed = std::hash<int>{}(static_cast<int>(client.kind()));
    // For an unsigned client teamID() returns the stored path, so the path takes part in the hash
    // although path() is not called. The kind hashed first helps keep clients with the same texts
    // apart.
    quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(client.teamID()));
    quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(client.identifier()));
    return seed;
}

std::size_t std::hash<quorvane::AgentOrigin>::operator()(
    const quorvane::AgentOrigin& origin) const noexcept {
    std::size_t seed = std::hash<quorvane::AgentClient>{}(origin.client());
    // Adding 1 sets a folder whose hash is 0 apart from an absent folder, which contributes 0. A
    // remaining collision is harmless, as equality decides.
    quorvane::recordjson::hashCombine(
        seed, origin.folder() ? std::hash<std::string>{}(*origin.folder()) + 1 : 0);
    return seed;
}

std::size_t std::hash<quorvane::AgentConnectionOrigin>::operator()(
    const quorvane::AgentConnectionOrigin& origin) const noexcept {
    std::size_t seed = std::hash<quorvane::AgentOrigin>{}(origin.origin);
    // Two connections from the same origin but different runs of the host are unequal, so the host
    // instance is mixed in as well, with the same offset for an absent one.
    quorvane::recordjson::hashCombine(
        seed, origin.host ? std::hash<quorvane::HostInstance>{}(*origin.host) + 1 : 0);
    return seed;
}
