#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuorvaneCore/account/AccountAPITokens.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/disclosure/ConcealedPasteboard.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"

// The owner's account API tokens as the settings window lists, issues and revokes them:
// the row values with their display lines, the draft of a new token with the rules that
// decide whether it may be sent, the failure vocabulary every token operation answers in,
// and the source those operations go through. A new token's value travels only as a
// OneTimeSecret, which can reach a clipboard once.
namespace quorvane {

// One token, and one listing of the account's tokens in the service's order, as the
// account service reports them: the account client's own records.
using AccountAPIToken = APITokenRecord;
using AccountTokenListing = APITokenListing;

// The lines the settings window shows of a token and of a listing.
namespace api_token_lines {

// "<prefix> · <scopes> · created <date> · never used|last used <date> ·
// no expiry|expires <date>", dates in `locale` and `timeZone` (empty: the process's).
std::string fact(const APITokenRecord& token, std::string_view locale = {},
                 std::string_view timeZone = {});
// "Created on the <createdBy> · <state word in lower case>".
std::string provenance(const APITokenRecord& token);
// The tokens made before two-factor was enabled that are active: refused by the service
// though neither revoked nor expired.
std::vector<APITokenRecord> refusedForMfa(const APITokenListing& listing);
// The sentence below the list; absent when no active token is refused.
std::optional<std::string> predatesMfaSummary(const APITokenListing& listing,
                                              std::string_view locale = {},
                                              std::string_view timeZone = {});

}  // namespace api_token_lines

// The owner's choice for a new token. The name is kept exactly as typed.
struct APITokenDraft {
    std::string name;
    std::set<APITokenScope> scopes;
    APITokenExpiry expiry = APITokenExpiry::days90;

    // Empty name, account:read, 90 days.
    static APITokenDraft defaultDraft();

    // The sentence of the first rule the draft breaks; absent when it may be sent.
    std::optional<std::string> validate() const;
    // The scopes in scope order, as a request and a record list them.
    std::vector<APITokenScope> orderedScopes() const;
    static bool looksLikeASecret(std::string_view text);

    friend bool operator==(const APITokenDraft&, const APITokenDraft&) = default;
};

// How a scope is offered to the owner: its title beside the routes it opens.
struct APITokenScopeTitles {
    APITokenScopeTitles() = delete;
    static const std::string& title(APITokenScope scope) noexcept;
};

// Why a token operation did not succeed, with the sentence the owner sees (every case but
// notLinked carries one). Equal when the case and the sentence are.
class APITokenFailure {
  public:
    enum class Case {
        sessionEnded,
        routeRefused,
        predatesMfa,
        deviceLinkPredatesMfa,
        scopeNotMintable,
        notIssuedByCaller,
        accountDeletionPending,
        invalid,
        failed,
        notLinked,
    };

    static constexpr std::string_view notLinkedSentence =
        "This computer is not linked to a Quorvane account. Link it under Security to manage API "
        "tokens from here.";
    static constexpr std::string_view sessionEndedSentence =
        "This computer's device session was refused, so it has been signed out. Link this computer "
        "again under Security.";

    static constexpr std::string_view listRoute = "GET /api/tokens";
    static constexpr std::string_view createRoute = "POST /api/tokens";
    static constexpr std::string_view revokeRoute = "DELETE /api/tokens/:id";

    APITokenFailure(Case kind, std::string sentence)
        : case_(kind), sentence_(std::move(sentence)) {}
    static APITokenFailure notLinked() { return APITokenFailure(Case::notLinked, {}); }
    static APITokenFailure invalid(std::string sentence) {
        return APITokenFailure(Case::invalid, std::move(sentence));
    }
    static APITokenFailure failed(std::string sentence) {
        return APITokenFailure(Case::failed, std::move(sentence));
    }

    // The failure shown for an error of the account client on `route`.
    static APITokenFailure from(const APITokenError& error, std::string_view route);

    Case kind() const noexcept { return case_; }
    std::string message() const;

    friend bool operator==(const APITokenFailure&, const APITokenFailure&) = default;

  private:
    Case case_;
    std::string sentence_;
};

template <class T>
using APITokenResult = std::variant<T, APITokenFailure>;

// A new token's secret value, which can be written onto a clipboard once. Each call may
// block briefly; all are safe from any thread, and of two racing spends exactly one gets
// the value.
class OneTimeSecret {
  public:
    virtual ~OneTimeSecret() = default;
    // Writes the value as concealed text and answers the change count after the write.
    // Throws APITokenError::valueAlreadyConsumed once spent or discarded, and the
    // pasteboard's own error when the write fails, which spends the value too.
    virtual std::int64_t spend(ConcealedPasteboard& pasteboard) = 0;
    virtual bool isLive() = 0;
    virtual void discard() = 0;
};

// The value the account client handed back with a new token.
class DeviceOneTimeSecret final : public OneTimeSecret {
  public:
    explicit DeviceOneTimeSecret(std::shared_ptr<OneTimeTokenValue> handle)
        : handle_(std::move(handle)) {}
    std::int64_t spend(ConcealedPasteboard& pasteboard) override;
    bool isLive() override;
    void discard() override;

  private:
    std::shared_ptr<OneTimeTokenValue> handle_;
};

// A value given as text, for the development fixtures.
class InMemoryOneTimeSecret final : public OneTimeSecret {
  public:
    explicit InMemoryOneTimeSecret(std::string_view text);
    std::int64_t spend(ConcealedPasteboard& pasteboard) override;
    bool isLive() override;
    void discard() override;

  private:
    std::mutex mutex_;
    std::optional<VaultSecret> secret_;
};

// What a successful issue returns: the record and its one-time value.
struct IssuedToken {
    AccountAPIToken token;
    std::shared_ptr<OneTimeSecret> value;
};

struct RevokedTokenOutcome {
    std::string id;
    std::vector<RevokedTokenSummary> alsoRevoked;

    friend bool operator==(const RevokedTokenOutcome&, const RevokedTokenOutcome&) = default;
};

// Where the token operations go. None throws: each answers its value or a failure. Each
// call blocks while the service is asked, so the window runs them on its background runner.
class AccountTokenSource {
  public:
    virtual ~AccountTokenSource() = default;
    virtual APITokenResult<AccountTokenListing> list() = 0;
    virtual APITokenResult<IssuedToken> create(const APITokenDraft& draft) = 0;
    virtual APITokenResult<RevokedTokenOutcome> revoke(const std::string& id) = 0;
};

// The operations over this computer's device session on the shared account client.
class DeviceSessionTokenSource final : public AccountTokenSource {
  public:
    explicit DeviceSessionTokenSource(std::shared_ptr<DeviceAccount> client)
        : client_(std::move(client)) {}
    APITokenResult<AccountTokenListing> list() override;
    APITokenResult<IssuedToken> create(const APITokenDraft& draft) override;
    APITokenResult<RevokedTokenOutcome> revoke(const std::string& id) override;

  private:
    std::shared_ptr<DeviceAccount> client_;
};

}  // namespace quorvane
