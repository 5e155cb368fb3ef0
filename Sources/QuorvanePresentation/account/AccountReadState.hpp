#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "QuorvanePresentation/account/AccountLiveReads.hpp"

namespace quorvane {

// A read this build cannot perform: the route or component it needs, what the owner is
// missing and why. Equal when all three fields are.
struct AccountRouteGap {
    std::string route;
    std::string statement;
    std::optional<std::string> because;

    // "<statement>: <because, or 'this build cannot read it'>. Manage it on the web for now."
    std::string sentence() const {
        return statement + ": " + because.value_or("this build cannot read it") +
               ". Manage it on the web for now.";
    }

    // The gaps and the routes this build claims it cannot reach: none, so every account
    // read is reachable.
    static const std::vector<AccountRouteGap>& all() {
        static const std::vector<AccountRouteGap> gaps;
        return gaps;
    }
    static const std::vector<std::string>& unreachableRoutes() {
        static const std::vector<std::string> routes;
        return routes;
    }
    // Every account route this build reaches: the token routes and the account reads.
    static const std::vector<std::string>& reachableRoutes() {
        static const std::vector<std::string> routes{
            "GET /api/tokens",      "DELETE /api/tokens/:id",      "POST /api/tokens",
            "GET /api/account",     "GET /api/devices",            "GET /api/account/connections",
            "GET /api/referrals/me", "GET /api/activity",          "GET /api/mfa/status",
            "GET /api/account/deletion-request"};
        return routes;
    }

    friend bool operator==(const AccountRouteGap&, const AccountRouteGap&) = default;
};

// The state of one account-backed read. The five refusals (unavailable, sessionEnded,
// routeRefused, accountDeletionPending, failed) each carry the words the card shows and are
// never mistaken for a value, so a refused read is not drawn as an empty account.
template <class T>
class AccountReadState {
  public:
    enum class Case {
        value,
        unavailable,
        sessionEnded,
        routeRefused,
        accountDeletionPending,
        failed,
        loading,
        signedOut,
    };

    static AccountReadState of(T value) { return AccountReadState(Case::value, std::move(value)); }
    static AccountReadState unavailable(AccountRouteGap gap) {
        return AccountReadState(Case::unavailable, std::move(gap));
    }
    static AccountReadState sessionEnded(std::string sentence) {
        return AccountReadState(Case::sessionEnded, std::move(sentence));
    }
    static AccountReadState routeRefused(std::string sentence) {
        return AccountReadState(Case::routeRefused, std::move(sentence));
    }
    static AccountReadState accountDeletionPending(std::string sentence) {
        return AccountReadState(Case::accountDeletionPending, std::move(sentence));
    }
    static AccountReadState failed(std::string sentence) {
        return AccountReadState(Case::failed, std::move(sentence));
    }
    static AccountReadState loading() { return AccountReadState(Case::loading, std::monostate{}); }
    static AccountReadState signedOut() {
        return AccountReadState(Case::signedOut, std::monostate{});
    }

    // The state a read's answer puts its card in: a predating credential fails with its
    // sentence, and a Mac without a session reads as signed out, never as a refusal.
    static AccountReadState from(AccountReadResult<T> result) {
        if (T* value = std::get_if<T>(&result)) {
            return of(std::move(*value));
        }
        const AccountReadFailure& failure = std::get<AccountReadFailure>(result);
        const std::string sentence = failure.sentence().value_or(std::string());
        switch (failure.kind()) {
            case AccountReadFailure::Case::sessionEnded:
                return sessionEnded(sentence);
            case AccountReadFailure::Case::routeRefused:
                return routeRefused(sentence);
            case AccountReadFailure::Case::accountDeletionPending:
                return accountDeletionPending(sentence);
            case AccountReadFailure::Case::predatesMfa:
            case AccountReadFailure::Case::failed:
                return failed(sentence);
            case AccountReadFailure::Case::notLinked:
                break;
        }
        return signedOut();
    }

    Case kind() const noexcept { return case_; }
    // The value of the value case, otherwise null.
    const T* value() const noexcept { return std::get_if<T>(&payload_); }
    const AccountRouteGap* gap() const noexcept { return std::get_if<AccountRouteGap>(&payload_); }
    bool isRefusal() const noexcept {
        return case_ != Case::value && case_ != Case::loading && case_ != Case::signedOut;
    }
    // The words a refusal shows (the gap's sentence for unavailable); absent otherwise.
    std::optional<std::string> sentence() const {
        if (const auto* gap = this->gap()) {
            return gap->sentence();
        }
        if (const auto* text = std::get_if<std::string>(&payload_)) {
            return *text;
        }
        return std::nullopt;
    }

    friend bool operator==(const AccountReadState&, const AccountReadState&) = default;

  private:
    // The text is a refusal's sentence; a read's value is a record, never a bare text.
    using Payload = std::variant<std::monostate, T, AccountRouteGap, std::string>;

    template <class P>
    AccountReadState(Case kind, P payload) : case_(kind) {
        payload_.template emplace<P>(std::move(payload));
    }

    Case case_;
    Payload payload_;
};

}  // namespace quorvane
