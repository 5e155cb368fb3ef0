#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

struct RemoteSASInputs;

// Where the running program's shipped resources lie: the directory of its executables,
// beside the bundle settings. An installed program is an application bundle; the build
// tree's own executable directory is not, so a development run reads the source tree.
struct RemoteSASBundle {
    std::filesystem::path location;

    // The directory of /proc/self/exe.
    static RemoteSASBundle main();
    // `name`.`extension` inside the bundle, when that file exists.
    std::optional<std::filesystem::path> resource(std::string_view name,
                                                  std::string_view extension) const;
};

// The 2048 words both screens of a pairing ceremony draw their six words from. The list's
// exact bytes are pinned: one different word would make every ceremony show words that
// do not match, for a reason neither screen could tell.
class RemoteSASWordlist {
  public:
    static constexpr std::size_t wordCount = 2048;
    static constexpr std::size_t sasWordCount = 6;
    static constexpr std::size_t bitsPerWord = 11;
    static constexpr std::size_t sasBitCount = 66;
    static constexpr std::string_view sha256 =
        "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda";
    static constexpr std::string_view repositoryRelativePath =
        "contracts/remote-approvals/sas-wordlist.txt";
    static constexpr std::string_view environmentKey = "QUORVANE_SAS_WORDLIST";
    // A list file is some 13 kB; anything past this is not one and is not read further.
    static constexpr std::size_t maximumFileBytes = 1 << 20;

    using Environment = std::map<std::string, std::string>;

    struct RuntimeSource {
        enum class Case { bundleResource, repositoryFile, none };
        Case kind = Case::none;
        std::filesystem::path location;

        friend bool operator==(const RuntimeSource&, const RuntimeSource&) = default;
    };

    // Throws QuorvaneError::storage at the first list rule that fails.
    explicit RemoteSASWordlist(std::vector<std::string> words);

    // The pin first, then UTF-8, then the list rules.
    static RemoteSASWordlist parse(platform::ByteView bytes);
    static RemoteSASWordlist load(const std::filesystem::path& location);
    static bool isBundledApp(const RemoteSASBundle& bundle);
    static RuntimeSource resolveRuntimeSource(const RemoteSASBundle& bundle,
                                              const Environment& environment);
    static std::filesystem::path repositoryFileURL();
    // Absent when no list is found or the one found is refused.
    static std::optional<RemoteSASWordlist> loadForRuntime(const RemoteSASBundle& bundle,
                                                           const Environment& environment);
    // The process's own environment.
    static Environment processEnvironment();

    const std::vector<std::string>& words() const { return words_; }
    std::array<std::string, sasWordCount> words(const RemoteSASInputs& inputs) const;
    // At least 9 bytes; bits 0 to 65, most significant bit of byte 0 first.
    std::array<std::string, sasWordCount> words(platform::ByteView digestBytes) const;
    static std::array<std::size_t, sasWordCount> indices(platform::ByteView digestBytes);

  private:
    std::vector<std::string> words_;
};

}  // namespace quorvane
