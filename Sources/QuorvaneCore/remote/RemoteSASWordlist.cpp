/*
 * Loads a pinned word list and turns a pairing digest into the words that both screens show. At
 * run time a source is chosen first, then the file is read, its hash compared, its lines split,
 * and the list rules applied by the constructor. A refusal along that path is thrown as a storage
 * error, which the runtime loader turns into an empty result. Digest bits index straight into the
 * list, so the position of a word matters as much as its spelling.
 */
#include "QuorvaneCore/remote/RemoteSASWordlist.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <system_error>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Text.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

// Set by the build for this file alone: the repository root and the build tree's
// executable directory.
#ifndef QUORVANE_SOURCE_ROOT
#define QUORVANE_SOURCE_ROOT ""
#endif
#ifndef QUORVANE_BUILD_EXECUTABLE_DIRECTORY
#define QUORVANE_BUILD_EXECUTABLE_DIRECTORY ""
#endif

namespace quorvane {

namespace sas_wordlist_detail {

[[noreturn]] void refuse(std::string message) { throw QuorvaneError::storage(std::move(message)); }

// Line breaks are not counted, so a path that ends in a newline keeps it after trimming.
bool isHorizontalSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string trimmedHorizontally(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isHorizontalSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isHorizontalSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Resolves symbolic links in the part of the path that exists and tolerates a missing tail, so two
// spellings of one directory compare equal. If that fails, the path is only tidied as text.
std::filesystem::path normalised(const std::filesystem::path& path) {
    std::error_code ignored;
    auto canonical = std::filesystem::weakly_canonical(path, ignored);
    return ignored ? path.lexically_normal() : canonical;
}

}  // namespace sas_wordlist_detail

namespace swd = sas_wordlist_detail;

RemoteSASBundle RemoteSASBundle::main() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // On failure the location is empty, which resource() and isBundledApp() both take as having no
    // bundle.
    return {error ? std::filesystem::path() : executable.parent_path()};
}

std::optional<std::filesystem::path> RemoteSASBundle::resource(std::string_view name,
                                                               std::string_view extension) const {
    if (location.empty()) {
        return std::nullopt;
    }
    auto path = location / (std::string(name) + "." + std::string(extension));
    std::error_code error;
    // The overload with an error code does not throw for file system errors, so a path that cannot
    // be examined counts as missing.
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    return path;
}

RemoteSASWordlist::RemoteSASWordlist(std::vector<std::string> words) {
    // An 11-bit index runs from 0 to 2047, so exactly 2048 words let words() look one up without a
    // bounds check.
    if (words.size() != wordCount) {
        swd::refuse("The SAS word list must hold exactly " + std::to_string(wordCount) +
                    " words; this one holds " + std::to_string(words.size()) + ".");
    }
    if (std::set<std::string>(words.begin(), words.end()).size() != words.size()) {
        swd::refuse("The SAS word list repeats a word.");
    }
    // Equal neighbours would pass this test, but repeats are already refused, so the order is
    // strictly ascending by byte value.
    if (!std::is_sorted(words.begin(), words.end())) {
        swd::refuse("The SAS word list is not in sorted order.");
    }
    for (const auto& word : words) {
        if (word.empty() || word.size() > 8 ||
            !std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
            swd::refuse("The SAS word list carries a word that is not lower-case ASCII letters.");
        }
    }
    std::set<std::string> prefixes;
    for (const auto& word : words) {
        // A shorter word counts whole, as substr stops at its end. "candle" and "candy" would
        // clash on "cand".
        if (!prefixes.insert(word.substr(0, 4)).second) {
            swd::refuse("The SAS word list is not four-character prefix-unique.");
        }
    }
    words_ = std::move(words);
}

RemoteSASWordlist RemoteSASWordlist::parse(platform::ByteView bytes) {
    const std::string digest = platform::crypto::sha256Hex(bytes);
    // Checked before the bytes are interpreted, so the later checks can fail only if the pinned
    // list itself breaks a rule. Changing the list therefore means changing the pin with it.
    if (digest != sha256) {
        swd::refuse("The SAS word list's SHA-256 is " + digest + "; this build pins " +
                    std::string(sha256) +
                    ". One divergent word makes every pairing ceremony show mismatched words for "
                    "a reason neither screen can diagnose.");
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!platform::text::isValidUTF8(text)) {
        swd::refuse("The SAS word list is not UTF-8.");
    }
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            break;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    // A final newline leaves one empty piece: "a\nb\n" splits into "a", "b" and "", and the last
    // is dropped. Only one is removed, so a blank line elsewhere stays and the list is refused.
    if (!pieces.empty() && pieces.back().empty()) {
        pieces.pop_back();
    }
    return RemoteSASWordlist(std::move(pieces));
}

RemoteSASWordlist RemoteSASWordlist::load(const std::filesystem::path& location) {
    std::ifstream file(location, std::ios::binary);
    std::error_code error;
    // On Linux a directory can be opened as a stream and fail only when read, so it is tested
    // separately.
    if (!file || std::filesystem::is_directory(location, error)) {
        swd::refuse("The SAS word list is not at " + location.string() + ".");
    }
    // One byte past the limit, so an oversized file is cut at 1048577 bytes and then refused by
    // its hash.
    platform::Bytes bytes(maximumFileBytes + 1);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Reaching the end before the buffer is full sets the fail and end flags, which is normal
    // here; only a bad stream is an error.
    if (file.bad()) {
        swd::refuse("The SAS word list is not at " + location.string() + ".");
    }
    // The unread tail of the buffer is zeros and would change the hash if it were kept.
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return parse(bytes);
}

bool RemoteSASWordlist::isBundledApp(const RemoteSASBundle& bundle) {
    const std::filesystem::path buildTree = QUORVANE_BUILD_EXECUTABLE_DIRECTORY;
    if (bundle.location.empty()) {
        return false;
    }
    // With no build tree configured, a bundle with a location counts as an installed app.
    return buildTree.empty() || swd::normalised(bundle.location) != swd::normalised(buildTree);
}

RemoteSASWordlist::RuntimeSource RemoteSASWordlist::resolveRuntimeSource(
    const RemoteSASBundle& bundle, const Environment& environment) {
    using Case = RuntimeSource::Case;
    // A list beside the executable wins even in a development run.
    if (auto resource = bundle.resource("sas-wordlist", "txt")) {
        return {Case::bundleResource, *resource};
    }
    // An installed app without its list stops here, so neither the environment nor the source tree
    // can supply one.
    if (isBundledApp(bundle)) {
        return {Case::none, {}};
    }
    if (auto it = environment.find(std::string(environmentKey)); it != environment.end()) {
        // A variable that is set but blank falls through to the source tree's file.
        if (auto path = swd::trimmedHorizontally(it->second); !path.empty()) {
            return {Case::repositoryFile, path};
        }
    }
    return {Case::repositoryFile, repositoryFileURL()};
}

std::filesystem::path RemoteSASWordlist::repositoryFileURL() {
    return std::filesystem::path(QUORVANE_SOURCE_ROOT) / std::string(repositoryRelativePath);
}

std::optional<RemoteSASWordlist> RemoteSASWordlist::loadForRuntime(const RemoteSASBundle& bundle,
                                                                   const Environment& environment) {
    const auto source = resolveRuntimeSource(bundle, environment);
    if (source.kind == RuntimeSource::Case::none) {
        return std::nullopt;
    }
    try {
        // Only QuorvaneError becomes an empty result; other exceptions, such as std::bad_alloc,
        // reach the caller.
        return load(source.location);
    } catch (const QuorvaneError&) {
        return std::nullopt;
    }
}

RemoteSASWordlist::Environment RemoteSASWordlist::processEnvironment() {
    Environment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view pair(*entry);
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos) {
            // Splits at the first equals sign, so "A=b=c" gives the value "b=c". If a name occurs
            // twice, emplace keeps the first.
            environment.emplace(pair.substr(0, equals), pair.substr(equals + 1));
        }
    }
    return environment;
}

std::array<std::size_t, RemoteSASWordlist::sasWordCount> RemoteSASWordlist::indices(
    platform::ByteView digest) {
    std::array<std::size_t, sasWordCount> result{};
    // Six words of 11 bits need 66 bits; 8 bytes hold 64, so a ninth is needed and its last six
    // bits go unused.
    if (digest.size() < 9) {
        throw QuorvaneError::invalidInput("A pairing digest is at least 9 bytes.");
    }
    for (std::size_t i = 0; i < sasWordCount; ++i) {
        std::size_t value = 0;
        for (std::size_t k = bitsPerWord * i; k < bitsPerWord * (i + 1); ++k) {
            // Appends bit k to the right of the value. For bytes FF E0 00, bits 0 to 10 are all
            // ones and give 2047, and bits 11 to 21 are zeros and give 0.
            value = (value << 1) | ((digest[k / 8] >> (7 - k % 8)) & 1u);
        }
        result[i] = value;
    }
    return result;
}

std::array<std::string, RemoteSASWordlist::sasWordCount> RemoteSASWordlist::words(
    platform::ByteView digest) const {
    std::array<std::string, sasWordCount> shown;
    const auto at = indices(digest);
    for (std::size_t i = 0; i < sasWordCount; ++i) {
        shown[i] = words_[at[i]];
    }
    return shown;
}

std::array<std::string, RemoteSASWordlist::sasWordCount> RemoteSASWordlist::words(
    const RemoteSASInputs& inputs) const {
    // Yields 32 bytes, of which indices() uses the first nine. Both screens must encode the same
    // fields in the same order to reach the same words.
    const auto digest =
        platform::crypto::sha256(CanonicalDigest::encode(RemoteApprovalDigests::sasFields(inputs)));
    return words(platform::ByteView(digest.data(), digest.size()));
}

}  // namespace quorvane
