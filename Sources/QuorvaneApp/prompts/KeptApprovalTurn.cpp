#include "QuorvaneApp/prompts/KeptApprovalTurn.hpp"

#include <memory>
#include <utility>

#include "QuorvanePlatform/PromptTurn.hpp"

namespace quorvane {

namespace {

thread_local KeptApprovalTurn::Scope* standing = nullptr;

}  // namespace

KeptApprovalTurn::Scope::Scope() : outer_(standing) {
    standing = this;
}

KeptApprovalTurn::Scope::~Scope() {
    standing = outer_;
}

bool KeptApprovalTurn::keep(platform::HeldPromptTurn& turn) {
    if (standing == nullptr || !turn.prompt().given() || turn.lapsed()) {
        return false;
    }
    platform::PromptTurn goesOn = turn.prompt();
    goesOn.follows = platform::PromptTurn::Follows::itsApproval;
    auto approvals = std::make_shared<platform::HeldPromptTurn>(std::move(turn));
    // The approval's lapse is the next prompt's: whoever takes the turn hears of it.
    auto lapse = std::make_shared<platform::PromptLapse>();
    approvals->onLapse([lapse] { lapse->lapse(); });
    standing->kept_.emplace(
        std::move(goesOn), [approvals](bool approved) { approvals->end(approved); },
        std::move(lapse));
    return true;
}

std::optional<platform::HeldPromptTurn> KeptApprovalTurn::take() {
    if (standing == nullptr || !standing->kept_) {
        return std::nullopt;
    }
    std::optional<platform::HeldPromptTurn> kept = std::exchange(standing->kept_, std::nullopt);
    if (kept->lapsed()) {
        // Taken back while nothing showed on it: the prompt waits for a turn of its own.
        return std::nullopt;
    }
    return kept;
}

}  // namespace quorvane
