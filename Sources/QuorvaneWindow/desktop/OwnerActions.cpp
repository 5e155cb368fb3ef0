/*
 * Lets the passphrase typed at one prompt of an owner action answer that action's later prompts. A
 * prompt wrapper looks up the token current on entry, tries the stored answer, and otherwise asks
 * the wrapped prompt and stores what was entered. The action starts with begin and lasts until its
 * Scope ends it or its time runs out. The list of actions is shared between threads, and one mutex
 * guards it.
 */
#include "QuorvaneWindow/desktop/OwnerActions.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"

namespace quorvane::desktop {

namespace owner_actions {

// The owner's prompt with the action's memory in front of it.
class ActionPrompt final : public platform::OwnerPrompt {
  public:
    ActionPrompt(std::shared_ptr<platform::OwnerPrompt> inner, OwnerActions& actions)
        : inner_(std::move(inner)), actions_(actions) {}

    bool isAvailable() const override { return inner_ != nullptr && inner_->isAvailable(); }
    Answer askPassphrase(const std::string& reason) override { return ask(reason, nullptr); }
    Answer askPassphraseUntilWithdrawn(const std::string& reason,
                                       const platform::PromptWithdrawal& withdrawal) override {
        return ask(reason, &withdrawal);
    }

  private:
    Answer ask(const std::string& reason, const platform::PromptWithdrawal* withdrawal) {
        // Read once, before the owner is asked, so that the lookup and the later storing use the
        // same token.
        const std::optional<std::string> action = platform::PromptForOwnerAction::current();
        if (auto kept = actions_.answerFor(reason, action)) {
            return {Outcome::entered, std::move(*kept)};
        }
        if (inner_ == nullptr) {
            return {};
        }
        Answer answer = withdrawal != nullptr ? inner_->askPassphraseUntilWithdrawn(reason, *withdrawal)
                                              : inner_->askPassphrase(reason);
        // Only an entered passphrase is kept. If the action ended or ran out while the prompt was
        // up, typed finds no action and stores nothing, but the caller still gets the answer.
        if (answer.outcome == Outcome::entered) {
            actions_.typed(reason, answer.passphrase.view(), action);
        }
        return answer;
    }

    std::shared_ptr<platform::OwnerPrompt> inner_;
    OwnerActions& actions_;
};

}  // namespace owner_actions

OwnerActions::Scope::Scope(Scope&& other) noexcept
    : actions_(std::exchange(other.actions_, nullptr)),
      id_(other.id_),
      token_(std::exchange(other.token_, std::string())) {}

OwnerActions::Scope& OwnerActions::Scope::operator=(Scope&& other) noexcept {
    if (this != &other) {
        // The action held so far must end before its id is overwritten, or it would stay listed
        // until it ran out. The self-assignment check keeps a scope from ending its own action
        // here.
        end();
        actions_ = std::exchange(other.actions_, nullptr);
        id_ = other.id_;
        token_ = std::exchange(other.token_, std::string());
    }
    return *this;
}

OwnerActions::Scope::~Scope() {
    end();
}

void OwnerActions::Scope::end() {
    if (actions_ != nullptr) {
        // The pointer is cleared as it is used, so ending twice, or destroying a moved-from scope,
        // does nothing.
        std::exchange(actions_, nullptr)->end(id_);
    }
    token_.clear();
}

OwnerActions::OwnerActions(std::function<Clock::time_point()> now) : now_(std::move(now)) {
    // The clock is called with the mutex held, so a supplied one must not call back into this
    // object.
    if (!now_) {
        now_ = [] { return Clock::now(); };
    }
}

OwnerActions& OwnerActions::shared() {
    static OwnerActions actions;
    return actions;
}

OwnerActions::Scope OwnerActions::begin() {
    std::string token = platform::crypto::hex(platform::crypto::randomBytes(
        16, "Quorvane could not draw the random name of an owner action."));
    std::lock_guard lock(mutex_);
    Action action;
    action.id = ++next_;
    action.token = token;
    action.until = now_() + longest;
    actions_.push_back(std::move(action));
    // The lock is still held here, so next_ is still this action's id.
    return Scope(this, next_, std::move(token));
}

void OwnerActions::end(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // The passphrase's buffer wipes itself as it goes.
    std::erase_if(actions_, [id](const Action& action) { return action.id == id; });
}

// Drops every action that has run out, not just the named one: begun at 0 s, an action is gone at
// exactly 120 s. The pointer returned is good only while the mutex stays held, since adding or
// erasing actions can move them.
OwnerActions::Action* OwnerActions::owning(const std::optional<std::string>& token) {
    const auto now = now_();
    std::erase_if(actions_, [now](const Action& action) { return action.until <= now; });
    if (!token || token->empty()) {
        return nullptr;
    }
    for (Action& action : actions_) {
        if (action.token == *token || (!action.serviceToken.empty() && action.serviceToken == *token)) {
            return &action;
        }
    }
    return nullptr;
}

std::string OwnerActions::serviceToken(const std::string& local) {
    std::lock_guard lock(mutex_);
    for (const Action& action : actions_) {
        if (!local.empty() && action.token == local) {
            return action.serviceToken;
        }
    }
    return {};
}

void OwnerActions::adoptServiceToken(const std::string& local, const std::string& service) {
    std::lock_guard lock(mutex_);
    for (Action& action : actions_) {
        if (!local.empty() && action.token == local) {
            action.serviceToken = service;
        }
    }
}

std::optional<platform::SecureBytes> OwnerActions::answerFor(
    const std::string& question, const std::optional<std::string>& token) {
    std::lock_guard lock(mutex_);
    Action* action = owning(token);
    if (action == nullptr || !action->passphrase || action->answered.contains(question)) {
        return std::nullopt;
    }
    // Marked under the same lock as the check, so two threads asking the same question cannot both
    // get the stored answer. Example: A is typed, B is answered from it, and B asked again goes to
    // the owner.
    action->answered.insert(question);
    return platform::SecureBytes(action->passphrase->view());
}

void OwnerActions::typed(const std::string& question, platform::ByteView passphrase,
                        const std::optional<std::string>& token) {
    std::lock_guard lock(mutex_);
    if (Action* action = owning(token)) {
        // Replaces any earlier passphrase but leaves the answered questions marked, so only
        // questions new to the action get the new one.
        action->passphrase.emplace(passphrase);
        action->answered.insert(question);
    }
}

// The result keeps a reference to actions, which must outlive it.
std::shared_ptr<platform::OwnerPrompt> OwnerActions::prompt(
    std::shared_ptr<platform::OwnerPrompt> inner, OwnerActions& actions) {
    return std::make_shared<owner_actions::ActionPrompt>(std::move(inner), actions);
}

}  // namespace quorvane::desktop
