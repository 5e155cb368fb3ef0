#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

namespace quorvane::desktop {

// One owner action, one passphrase. A single press of a button may need the owner's
// passphrase at several steps (saving a credential, then reading it back to verify it with
// its provider, deleting the one it replaced), each asked where it runs: in this process or
// in the broker service. While such an action is under way, the passphrase the owner typed
// at its first prompt answers its later prompts, each once, and is wiped when the action
// ends, or at the latest after `longest`.
//
// A prompt belongs to an action only by the action's token, never by its words: a step the
// window runs goes under the token (platform::PromptForOwnerAction) only where its prompt
// names exactly what the action saved or read (the save itself, the deletion of the item
// the action replaced, read when it began, where the save's prompt named it so); a step the
// broker service runs has the token back from the service with its prompt only when that
// prompt tells nothing but what the action wrote. Any prompt without the token (an agent's
// request meanwhile, a deletion no answered prompt named) is put to the owner. A question
// asked again with the same words means the answer was refused: it goes to the owner, whose
// new answer stands for the rest of the action. Thread-safe: the steps ask from any thread.
class OwnerActions {
  public:
    static constexpr std::chrono::seconds longest{120};

    // Ends its action when it goes. Move-only.
    class Scope {
      public:
        Scope() = default;
        Scope(Scope&& other) noexcept;
        Scope& operator=(Scope&& other) noexcept;
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

        bool active() const { return actions_ != nullptr; }
        // What names this action to the broker service: random, and known only to this
        // process and the service it hands it to. Empty once the action ended.
        const std::string& token() const { return token_; }
        void end();

      private:
        friend class OwnerActions;
        Scope(OwnerActions* actions, std::uint64_t id, std::string token)
            : actions_(actions), id_(id), token_(std::move(token)) {}
        OwnerActions* actions_ = nullptr;
        std::uint64_t id_ = 0;
        std::string token_;
    };

    using Clock = std::chrono::steady_clock;

    explicit OwnerActions(std::function<Clock::time_point()> now = {});
    // The process's actions, which the window's passphrase prompt consults.
    static OwnerActions& shared();

    // Starts an action; its prompts are those that come with its token.
    Scope begin();

    // The passphrase an action under way holds for `question`, once; none when the owner is
    // to be asked. `action` is the token the prompt came with, if any.
    std::optional<platform::SecureBytes> answerFor(
        const std::string& question, const std::optional<std::string>& action = std::nullopt);
    // The token the broker service drew for the action this process names `local`, once the
    // service was asked for one (its verification's prompt comes back with it); empty before.
    std::string serviceToken(const std::string& local);
    // The service's token for that action: a prompt that comes with it is the action's too.
    void adoptServiceToken(const std::string& local, const std::string& service);
    // What the owner typed when asked `question`.
    void typed(const std::string& question, platform::ByteView passphrase,
               const std::optional<std::string>& action = std::nullopt);

    // `inner`, answering from `actions` first and telling it what the owner typed.
    static std::shared_ptr<platform::OwnerPrompt> prompt(
        std::shared_ptr<platform::OwnerPrompt> inner, OwnerActions& actions = shared());

  private:
    struct Action {
        std::uint64_t id = 0;
        std::string token;
        // The broker service's own token for the action, once it drew one.
        std::string serviceToken;
        Clock::time_point until;
        std::optional<platform::SecureBytes> passphrase;
        // The questions answered in this action, by the owner or from the passphrase.
        std::set<std::string> answered;
    };

    void end(std::uint64_t id);
    // The action under way the prompt's token names; none without a token. The caller
    // holds the mutex.
    Action* owning(const std::optional<std::string>& action);

    std::function<Clock::time_point()> now_;
    std::mutex mutex_;
    std::vector<Action> actions_;
    std::uint64_t next_ = 0;
};

}  // namespace quorvane::desktop
