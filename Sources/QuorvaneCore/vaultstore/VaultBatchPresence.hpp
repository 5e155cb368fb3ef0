#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vault/VaultRecordEnvelope.hpp"
#include "QuorvaneCore/vaultsync/VaultHead.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// One stored credential value: the keychain account that holds it and the version of
// the credential.
struct ValueSubject {
    std::string keychainAccount;
    std::optional<platform::UUID> credentialVersion;

    // The sealed record of that value.
    VaultRecordSubject recordSubject() const;

    friend bool operator==(const ValueSubject&, const ValueSubject&) = default;
    friend auto operator<=>(const ValueSubject&, const ValueSubject&) = default;
};

// One keychain account read as a whole.
struct KeychainSubject {
    std::string account;

    friend bool operator==(const KeychainSubject&, const KeychainSubject&) = default;
    friend auto operator<=>(const KeychainSubject&, const KeychainSubject&) = default;
};

// One vault, named for its content key.
struct VaultSubject {
    platform::UUID vaultID;

    friend bool operator==(const VaultSubject&, const VaultSubject&) = default;
    friend auto operator<=>(const VaultSubject&, const VaultSubject&) = default;
};

// One thing a flow declares it will open.
class PresenceSubject {
  public:
    enum class Kind { value, keychain, vault };
    static constexpr std::array<Kind, 3> allKinds = {Kind::value, Kind::keychain, Kind::vault};
    // "value", "keychain", "vault".
    static const std::string& rawValue(Kind kind) noexcept;
    // Exactly those three texts.
    static std::optional<Kind> kindFrom(std::string_view rawValue) noexcept;

    static PresenceSubject value(ValueSubject subject) {
        return PresenceSubject(std::move(subject));
    }
    static PresenceSubject keychain(KeychainSubject subject) {
        return PresenceSubject(std::move(subject));
    }
    static PresenceSubject vault(VaultSubject subject) { return PresenceSubject(subject); }

    Kind kind() const noexcept { return static_cast<Kind>(payload_.index()); }

    friend bool operator==(const PresenceSubject&, const PresenceSubject&) = default;
    friend auto operator<=>(const PresenceSubject&, const PresenceSubject&) = default;

  private:
    using Payload = std::variant<ValueSubject, KeychainSubject, VaultSubject>;
    template <class Subject>
    explicit PresenceSubject(Subject subject) : payload_(std::move(subject)) {}

    Payload payload_;
};

using PresenceSubjects = std::set<PresenceSubject>;

// What a bulk operation is doing while it opens keys: its name, the kinds of subject it
// may open and the sentence the owner is asked with.
class BatchFlow {
  public:
    enum class Case { pair, rekey, recoveryKit, export_, migrationChunk, transcode, metadataPlane };

    static BatchFlow pair(std::string deviceName);
    static BatchFlow rekey(std::string vaultName);
    static BatchFlow recoveryKit(std::string vaultName);
    static BatchFlow export_(std::filesystem::path destination);
    static BatchFlow migrationChunk(std::int64_t from, std::int64_t to, std::int64_t total,
                                    std::string vaultName);
    static BatchFlow transcode(std::int64_t queued);
    // The vaults' display names.
    static BatchFlow metadataPlane(std::vector<std::string> vaults);

    // The seven names, in case order.
    static const std::vector<std::string>& allFlowNames();

    Case flowCase() const noexcept { return case_; }
    const std::string& name() const noexcept;
    std::set<PresenceSubject::Kind> admissibleKinds() const;
    // The sentence shown when the owner is asked; some flows show their own numbers
    // rather than the count.
    std::string reason(std::int64_t subjectCount) const;

    friend bool operator==(const BatchFlow&, const BatchFlow&) = default;

  private:
    explicit BatchFlow(Case flowCase) : case_(flowCase) {}

    Case case_;
    std::string text_;
    std::filesystem::path destination_;
    std::int64_t from_ = 0;
    std::int64_t to_ = 0;
    std::int64_t total_ = 0;
    std::vector<std::string> vaults_;
};

// Handed to a flow's body: the identity of the flow it may open keys in.
struct BatchToken {
    platform::UUID flowID;

    friend bool operator==(const BatchToken&, const BatchToken&) = default;
};

// One successful owner check. Invalidating it ends the operating system's
// authentication context it came with; a second invalidation does nothing more.
class EvaluatedPresence {
  public:
    explicit EvaluatedPresence(std::shared_ptr<platform::AuthenticationContext> handle);
    EvaluatedPresence(const EvaluatedPresence&) = delete;
    EvaluatedPresence& operator=(const EvaluatedPresence&) = delete;

    bool isValid() const;
    void invalidate();

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<platform::AuthenticationContext> handle_;
    bool valid_ = true;
};

// Why a key was not opened inside a flow. Its description is its owner sentence: the
// flow and kind it names are the system's own names.
class BatchPresenceRefusal : public OwnerFacingError {
  public:
    enum class Case {
        subjectKindNotAdmissibleForFlow,
        ceilingExpired,
        notInThisFlow,
        subjectNotInSet,
        presenceDenied,
        flowAlreadyLive,
    };

    static BatchPresenceRefusal subjectKindNotAdmissibleForFlow(std::string flow, std::string kind);
    // Always carries the ceiling, not the time that passed.
    static BatchPresenceRefusal ceilingExpired(double after);
    static BatchPresenceRefusal notInThisFlow();
    static BatchPresenceRefusal subjectNotInSet();
    static BatchPresenceRefusal presenceDenied();
    // A flow started while another one is live: refused before the owner is asked, so
    // no flow ever takes over another's approval.
    static BatchPresenceRefusal flowAlreadyLive();

    Case errorCase() const noexcept { return case_; }
    const std::string& flow() const noexcept { return flow_; }
    const std::string& kind() const noexcept { return kind_; }
    double after() const noexcept { return after_; }
    const std::string& errorDescription() const noexcept { return ownerSentence(); }

    friend bool operator==(const BatchPresenceRefusal& a, const BatchPresenceRefusal& b) noexcept {
        return a.case_ == b.case_ && a.flow_ == b.flow_ && a.kind_ == b.kind_ &&
               a.after_ == b.after_;
    }

  private:
    BatchPresenceRefusal(Case errorCase, std::string flow, std::string kind, double after);

    Case case_;
    std::string flow_;
    std::string kind_;
    double after_ = 0;
};

// Asks the owner to prove presence. Blocks until the owner has answered; returns a valid
// presence or throws.
class PresenceEvaluating {
  public:
    virtual ~PresenceEvaluating() = default;
    virtual std::shared_ptr<EvaluatedPresence> evaluate(const std::string& reason) = 0;
};

// Turns a subject and a proof of presence into the bytes of one key, which the caller
// owns.
class VaultKeyCustody {
  public:
    virtual ~VaultKeyCustody() = default;
    virtual VaultSecret itemKey(const ValueSubject& subject, const EvaluatedPresence& presence) = 0;
    virtual VaultSecret keychainValue(const KeychainSubject& subject,
                                      const EvaluatedPresence& presence) = 0;
    // The symmetric key the vault's sealed records are sealed and opened under.
    virtual VaultSecret vaultContentKey(const VaultSubject& subject,
                                        const EvaluatedPresence& presence) = 0;
};

// Runs bulk operations inside one owner check: the operation declares up front what it
// will open and what it is doing, the owner is asked once, and for the next 30 seconds
// exactly those keys may be opened through the flow's token. When the body returns or
// throws, the flow ends and its presence is invalidated.
//
// One flow is live at a time: a second one, nested or from another thread, is refused
// before its owner check, so one flow's approval is never taken over or ended by
// another. The lock guards only the live flow; it is never held while the owner is
// asked, while a body runs or while the custody is called. Shared by reference; usable
// from any thread.
class VaultBatchPresence {
  public:
    static constexpr double ceiling = 30;

    VaultBatchPresence(std::shared_ptr<PresenceEvaluating> evaluator,
                       std::shared_ptr<VaultKeyCustody> custody,
                       std::shared_ptr<const MonotonicClock> monotonic);
    VaultBatchPresence(const VaultBatchPresence&) = delete;
    VaultBatchPresence& operator=(const VaultBatchPresence&) = delete;

    // Runs `body(token)` inside one flow and returns what it returns. A subject of a
    // kind the flow does not admit, a refused owner check or a live flow end the call
    // before the body runs; the body's own error ends the flow and passes through.
    template <class Body>
    auto withBatchPresence(const PresenceSubjects& subjects, const BatchFlow& flow, Body&& body)
        -> std::invoke_result_t<Body&, const BatchToken&> {
        const BatchToken token = beginFlow(subjects, flow);
        FlowEnd end(*this, token);
        return body(token);
    }

    // One flow per chunk of `elements` (a chunk size below 2 counts as 1), each with its
    // own owner check over that chunk's subjects; returns every element's result in
    // order. No elements ask nothing. Any failure discards the results gathered so far.
    template <class Element, class MakeSubject, class Body>
    auto withChunkedBatchPresence(const std::vector<Element>& elements, const BatchFlow& flow,
                                  std::int64_t chunkSize, MakeSubject&& makeSubject, Body&& body)
        -> std::vector<std::invoke_result_t<Body&, const BatchToken&, const Element&>> {
        using Result = std::invoke_result_t<Body&, const BatchToken&, const Element&>;
        const std::size_t size = chunkSize < 2 ? 1 : static_cast<std::size_t>(chunkSize);
        std::vector<Result> results;
        results.reserve(elements.size());
        for (std::size_t start = 0; start < elements.size(); start += size) {
            const std::size_t end = std::min(elements.size(), start + size);
            PresenceSubjects subjects;
            for (std::size_t index = start; index < end; ++index) {
                subjects.insert(makeSubject(elements[index]));
            }
            withBatchPresence(subjects, flow, [&](const BatchToken& token) {
                for (std::size_t index = start; index < end; ++index) {
                    results.push_back(body(token, elements[index]));
                }
            });
        }
        return results;
    }

    // Key openings inside a live flow: the presence check, then the custody, whose
    // result or error passes through.
    VaultSecret openItemKey(const BatchToken& token, const ValueSubject& subject);
    VaultSecret readKeychainAccount(const BatchToken& token, const KeychainSubject& account);
    VaultSecret openVaultContentKey(const BatchToken& token, const VaultSubject& vault);

    // One item key outside any flow, with its own owner check whose presence is
    // invalidated as soon as the custody has answered.
    VaultSecret openItemKeyOnce(const ValueSubject& subject, const std::string& reason);

  private:
    struct LiveFlow {
        platform::UUID id;
        BatchFlow flow;
        PresenceSubjects subjects;
        std::shared_ptr<EvaluatedPresence> presence;
        double deadline = 0;
    };

    class FlowEnd {
      public:
        FlowEnd(VaultBatchPresence& owner, BatchToken token) : owner_(owner), token_(token) {}
        FlowEnd(const FlowEnd&) = delete;
        FlowEnd& operator=(const FlowEnd&) = delete;
        ~FlowEnd() { owner_.endFlow(token_); }

      private:
        VaultBatchPresence& owner_;
        BatchToken token_;
    };

    BatchToken beginFlow(const PresenceSubjects& subjects, const BatchFlow& flow);
    void endFlow(const BatchToken& token) noexcept;
    std::shared_ptr<EvaluatedPresence> check(const BatchToken& token,
                                             const PresenceSubject& subject);

    std::shared_ptr<PresenceEvaluating> evaluator_;
    std::shared_ptr<VaultKeyCustody> custody_;
    std::shared_ptr<const MonotonicClock> monotonic_;
    std::mutex mutex_;
    std::optional<LiveFlow> live_;
};

}  // namespace quorvane
