#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quorvane {

// How well an agent host could be identified. The raw value is what enrolled-client
// rows and client identities carry; the sentence explains the strength to the owner.
enum class AgentIdentificationStrength { codeSignature, fileLocation, none };

const std::string& rawValue(AgentIdentificationStrength strength) noexcept;
// Absent for any text that is not one of the three raw values.
std::optional<AgentIdentificationStrength> agentIdentificationStrengthFromRawValue(
    std::string_view text) noexcept;
const std::string& sentence(AgentIdentificationStrength strength) noexcept;
// As the raw value; decoding any other value throws DecodingError.
void to_json(nlohmann::json& json, AgentIdentificationStrength value);
void from_json(const nlohmann::json& json, AgentIdentificationStrength& value);

// One running agent host process: its pid and its start time. The start time tells a
// restarted host, or an unrelated process that later got the same pid, from this one.
struct HostInstance {
    std::int32_t pid = 0;
    // Whole seconds since 1970-01-01 UTC, and the microseconds part of the same time.
    std::uint64_t startSeconds = 0;
    std::uint64_t startMicroseconds = 0;

    friend bool operator==(const HostInstance&, const HostInstance&) = default;
};

// Who the agent host is, as far as it could be verified: a code signature, else the
// executable file, else nothing.
class AgentClient {
  public:
    enum class Kind { signed_, unsigned_, unknown };

    // A valid, non-ad-hoc code signature's team and signing identifier.
    static AgentClient signed_(std::string teamID, std::string identifier);
    // The absolute path of the executable file.
    static AgentClient unsigned_(std::string path);
    static AgentClient unknown();

    Kind kind() const noexcept { return kind_; }
    // signed_: the team; empty otherwise.
    const std::string& teamID() const noexcept { return first_; }
    // signed_: the signing identifier; empty otherwise.
    const std::string& identifier() const noexcept { return second_; }
    // unsigned_: the executable path; empty otherwise.
    const std::string& path() const noexcept { return first_; }

    AgentIdentificationStrength strength() const noexcept;

    friend bool operator==(const AgentClient&, const AgentClient&) = default;

  private:
    AgentClient(Kind kind, std::string first, std::string second)
        : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

    Kind kind_;
    std::string first_;
    std::string second_;
};

// The identity of an agent host independent of any one run: its client and the folder
// it works in. The digest is the key a pairing is stored under; the texts name the
// agent to the owner. The only constructor downgrades whatever breaks the invariants,
// so an origin never claims more than its texts can carry.
class AgentOrigin {
  public:
    static constexpr std::size_t maximumPathBytes = 1024;
    static constexpr std::size_t maximumIdentifierBytes = 255;
    static constexpr std::string_view domainTag = "quorvane.agent.origin.v1";

    // A signed client whose team is not ten of A-Z and 0-9, or whose identifier is
    // empty, longer than 255 bytes or holds a control or line-break character, becomes
    // unknown; so does an unsigned client whose path is not absolute, longer than 1024
    // bytes or holds such a character. A folder that fails the same test as a path is
    // dropped. Texts are never trimmed.
    AgentOrigin(AgentClient client, std::optional<std::string> folder);

    const AgentClient& client() const noexcept { return client_; }
    const std::optional<std::string>& folder() const noexcept { return folder_; }

    AgentIdentificationStrength strength() const noexcept { return client_.strength(); }
    bool canPair() const noexcept { return strength() != AgentIdentificationStrength::none; }

    // The six texts of the digest: the tag, the kind, team or "none", identifier or path
    // or "none", "folder", and the folder or "none". No count follows the tag.
    std::vector<std::string> canonicalFields() const;
    // 64 lower-case hexadecimal digits: the canonical digest of canonicalFields().
    std::string digest() const;

    // The name offered when pairing, as "editor — shop".
    std::string suggestedName() const;
    // "Claude Code (team ABCDE12345)", an executable's path, or "An unidentified program".
    std::string clientLine() const;
    // The folder with the user's home written as "~", or "an unknown folder".
    std::string folderLine() const;
    // The same against a given home directory.
    std::string folderLine(std::string_view homeDirectory) const;

    friend bool operator==(const AgentOrigin&, const AgentOrigin&) = default;

  private:
    AgentClient client_;
    std::optional<std::string> folder_;
};

// The origin of one broker connection: who the host is and which running process.
struct AgentConnectionOrigin {
    AgentOrigin origin;
    // Absent when no host was established.
    std::optional<HostInstance> host;

    // What every failed read gives: an unknown client without folder, and no host.
    static AgentConnectionOrigin unknown();

    friend bool operator==(const AgentConnectionOrigin&, const AgentConnectionOrigin&) = default;
};

// What one process tells about itself: its parent and when it started.
struct AgentProcessStatus {
    std::int32_t parentPID = 0;
    std::uint64_t startSeconds = 0;
    std::uint64_t startMicroseconds = 0;
};

// The facts of a running process the origin reader needs from the operating system.
// A seam so that races and odd processes can be played out in tests.
class AgentProcessSource {
  public:
    virtual ~AgentProcessSource() = default;
    // Absent when there is no such process or it cannot be read.
    virtual std::optional<AgentProcessStatus> status(std::int32_t pid) = 0;
    // The raw bytes of the current directory and the executable path; absent when they
    // cannot be read.
    virtual std::optional<std::string> currentDirectory(std::int32_t pid) = 0;
    virtual std::optional<std::string> executablePath(std::int32_t pid) = 0;
};

// The processes of this system, read from /proc.
class SystemAgentProcesses final : public AgentProcessSource {
  public:
    static SystemAgentProcesses& shared();

    std::optional<AgentProcessStatus> status(std::int32_t pid) override;
    std::optional<std::string> currentDirectory(std::int32_t pid) override;
    std::optional<std::string> executablePath(std::int32_t pid) override;
};

// What the code-signing services say about a running process's code.
struct CodeSigningInformation {
    // The signing flags, when given as an unsigned 32-bit number; bit 0x2 marks an
    // ad-hoc signature.
    std::optional<std::uint32_t> flags;
    std::optional<std::string> teamIdentifier;
    std::optional<std::string> identifier;
};

// Asks for the signing information of a process's running code. Answers absent when
// the process has no code object, its signature does not check as valid, or no
// information can be had.
class CodeSignatureSource {
  public:
    virtual ~CodeSignatureSource() = default;
    virtual std::optional<CodeSigningInformation> signingInformation(std::int32_t pid) = 0;
};

// Executables on this platform carry no code signature the system checks, so every
// host is known by its file location.
class UnsignedCodeSignatures final : public CodeSignatureSource {
  public:
    static UnsignedCodeSignatures& shared();
    std::optional<CodeSigningInformation> signingInformation(std::int32_t pid) override;
};

// Reads who is behind a broker connection: the parent of the connecting process, that
// is the agent host that launched the MCP server. It never fails; whatever cannot be
// verified lowers the result, down to AgentConnectionOrigin::unknown().
struct AgentOriginReader {
    AgentOriginReader() = delete;

    static AgentConnectionOrigin read(std::int32_t peer);
    static AgentConnectionOrigin read(std::int32_t peer, AgentProcessSource& processes,
                                      CodeSignatureSource& signatures);

    // Whether a process with that pid runs now and started exactly then.
    static bool isRunning(const HostInstance& host);
    static bool isRunning(const HostInstance& host, AgentProcessSource& processes);

    // The signed client that a process's signing information supports, or absent for a
    // missing, invalid or ad-hoc signature and one without team or identifier.
    static std::optional<AgentClient> signature(std::int32_t pid, CodeSignatureSource& signatures);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::HostInstance> {
    std::size_t operator()(const quorvane::HostInstance& host) const noexcept;
};

template <>
struct std::hash<quorvane::AgentClient> {
    std::size_t operator()(const quorvane::AgentClient& client) const noexcept;
};

template <>
struct std::hash<quorvane::AgentOrigin> {
    std::size_t operator()(const quorvane::AgentOrigin& origin) const noexcept;
};

template <>
struct std::hash<quorvane::AgentConnectionOrigin> {
    std::size_t operator()(const quorvane::AgentConnectionOrigin& origin) const noexcept;
};
