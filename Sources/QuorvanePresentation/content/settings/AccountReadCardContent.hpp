#pragma once

#include <functional>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>

#include "QuorvanePresentation/account/AccountReadState.hpp"

// What the card of one account read shows for each state of the read: the value's rows, or
// an empty state that names what happened, carries the model's sentence and, for a session
// that ended, a Mac that is not linked, a refused route or a pending deletion, offers the
// one way on. No state leaves the card blank.
namespace quorvane {

struct AccountReadCardContent {
    enum class Action { none, openSecurity, openOnWeb };

    struct EmptyState {
        std::string title;
        std::string message;
        Action action = Action::none;
        friend bool operator==(const EmptyState&, const EmptyState&) = default;
    };

    // The value's rows (unpadded, since fact rows carry their own inset), or an empty state
    // (padded by 16).
    struct Body {
        bool rendersRows = false;
        std::optional<EmptyState> emptyState;
        friend bool operator==(const Body&, const Body&) = default;
    };

    static constexpr std::string_view openSecurityTitle = "Open Security";
    static constexpr std::string_view openOnWebTitle = "Open on the web \u2197";

    static constexpr std::string_view unavailableTitle = "This is not readable from here";
    static constexpr std::string_view sessionEndedTitle = "This computer was signed out";
    static constexpr std::string_view routeRefusedTitle =
        "That route does not accept this computer's session";
    static constexpr std::string_view deletionPendingTitle =
        "This account has a pending deletion request";
    static constexpr std::string_view failedTitle = "This could not be read";
    static constexpr std::string_view loadingTitle = "Reading this from your account\u2026";
    static constexpr std::string_view loadingMessage =
        "This computer is asking your account service, proving who it is with its own device key. "
        "Nothing is being sent.";
    static constexpr std::string_view signedOutTitle = "This computer is not linked to an account";
    static constexpr std::string_view signedOutMessage =
        "There is nothing to read until it is. Link it under Security; your local vault stays "
        "separate either way.";

    static std::string actionTitle(Action action) {
        switch (action) {
            case Action::openSecurity:
                return std::string(openSecurityTitle);
            case Action::openOnWeb:
                return std::string(openOnWebTitle);
            case Action::none:
                break;
        }
        return {};
    }

    // A collection is empty when it has no elements; any other value never is.
    template <class T>
    static bool isEmptyByDefault(const T& value) {
        if constexpr (std::ranges::range<T>) {
            return std::ranges::empty(value);
        } else {
            return false;
        }
    }

    // `isEmpty` is asked only when an empty title is given; none means the default test.
    template <class T>
    static Body body(const AccountReadState<T>& state, const std::optional<std::string>& emptyTitle,
                     const std::string& emptyMessage,
                     const std::function<bool(const T&)>& isEmpty = {}) {
        using Case = typename AccountReadState<T>::Case;
        const auto empty = [](std::string_view title, std::string message, Action action) {
            return Body{false, EmptyState{std::string(title), std::move(message), action}};
        };
        const std::string sentence = state.sentence().value_or(std::string());
        switch (state.kind()) {
            case Case::value: {
                const T& value = *state.value();
                if (emptyTitle && (isEmpty ? isEmpty(value) : isEmptyByDefault(value))) {
                    return empty(*emptyTitle, emptyMessage, Action::none);
                }
                return Body{true, std::nullopt};
            }
            case Case::unavailable:
                return empty(unavailableTitle, sentence, Action::none);
            case Case::sessionEnded:
                return empty(sessionEndedTitle, sentence, Action::openSecurity);
            case Case::routeRefused:
                return empty(routeRefusedTitle, sentence, Action::openOnWeb);
            case Case::accountDeletionPending:
                return empty(deletionPendingTitle, sentence, Action::openOnWeb);
            case Case::failed:
                return empty(failedTitle, sentence, Action::none);
            case Case::loading:
                return empty(loadingTitle, std::string(loadingMessage), Action::none);
            case Case::signedOut:
                break;
        }
        return empty(signedOutTitle, std::string(signedOutMessage), Action::openSecurity);
    }
};

}  // namespace quorvane
