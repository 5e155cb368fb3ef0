// The sign-in gate held to its rules without the network, the keychain or a browser: no
// phase but signed in shows the workspace, only the return this computer minted is taken, the
// sign-in URL stays on the pinned origin, the state machine moves as it must over the
// development source, refused returns are audited once per ceremony, the second-factor
// offer is made once and blocks nothing, the fixture routes are development-only, and the
// texts keep their promises.
#include <QtCore/QObject>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneWindow/selfcheck/SelfCheckText.hpp"
#include "QuorvaneWindow/workspace/SignInModel.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/DeviceLinkReturn.hpp"
#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Cancellation.hpp"
#include "QuorvanePlatform/URLComponents.hpp"
#include "QuorvanePresentation/account/DeviceLinkStates.hpp"
#include "QuorvanePresentation/development/SignInFixtures.hpp"
#include "QuorvanePresentation/account/SignInGate.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

namespace quorvane {

namespace {

using namespace selfcheck_text;

constexpr std::string_view signInSuite = "BL-113 sign in at launch";
// Lower case is the canonical form here; its upper-cased copy is used below as an id that must be
// refused.
constexpr std::string_view ownID = "3f2b4c16-9d2e-4a71-8b0c-6f5e4d3c2b1a";
constexpr std::string_view otherID = "00000000-0000-4000-8000-000000000001";
// Two groups of four joined by a hyphen. The invalid codes further down are mostly small
// departures from this shape.
constexpr std::string_view sampleUserCode = "R9TW-H5JC";
constexpr std::string_view deviceName = "Tovi's MacBook Pro";

// For findings that leave the rest of the step meaningful. Where later lines would dereference the
// value or make no sense without it, need is used instead.
void verify(bool holds, std::string_view message) {
    AppSelfTests::check(holds, signInSuite, message);
}

void need(bool holds, std::string_view message) {
    AppSelfTests::require(holds, signInSuite, message);
}

// --- Plain renderings for failure messages --------------------------------------------

std::string phaseText(const SignInPhase& phase) {
    // The last branch takes every alternative that is not named above it, so a phase added later
    // would be printed as signedIn until it gets a branch of its own.
    return std::visit(
        [](const auto& state) -> std::string {
            using T = std::decay_t<decltype(state)>;
            if constexpr (std::is_same_v<T, SignInPhase::WaitingForBrowser>) {
                return "waitingForBrowser(" + state.deviceName + ")";
            } else if constexpr (std::is_same_v<T, SignInPhase::Refused>) {
                return "refused(" + state.reason + ")";
            } else if constexpr (std::is_same_v<T, SignInPhase::RateLimited>) {
                // A missing retry hint is printed as such and not as zero, because the checks
                // treat the two differently.
                return state.retryAfterSeconds
                           ? "rateLimited(" + std::to_string(*state.retryAfterSeconds) + ")"
                           : std::string("rateLimited(nil)");
            } else if constexpr (std::is_same_v<T, SignInPhase::Checking>) {
                return "checking";
            } else if constexpr (std::is_same_v<T, SignInPhase::SignedOut>) {
                return "signedOut";
            } else if constexpr (std::is_same_v<T, SignInPhase::Expired>) {
                return "expired";
            } else if constexpr (std::is_same_v<T, SignInPhase::Offline>) {
                return "offline";
            } else {
                return "signedIn";
            }
        },
        phase.state);
}

// An exception_ptr does not reveal its type, so the error is thrown again and sorted by handler.
// Something that is neither an account error nor a std::exception leaves this function as it came.
std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AccountClientError& account) {
        // The enumerator's number is the index, so the names must stay in the order of the
        // enumeration and grow with it. With at() a number past the twelfth name throws instead of
        // reading beyond the array.
        static constexpr std::array<std::string_view, 12> names = {
            "rateLimited",       "unexpectedLinkReturn", "accountStorageUnavailable",
            "accountNotLinked",  "authorizationPending", "authorizationExpired",
            "authorizationRevoked", "serviceUnavailable", "networkUnavailable",
            "invalidResponse",   "cancelled",            "authorizationConsumed"};
        return std::string(names.at(static_cast<std::size_t>(account.errorCase())));
    } catch (const std::exception& other) {
        return other.what();
    }
}

template <class Error>
std::exception_ptr thrown(Error error) {
    // The pointer holds an object of the static type Error. Passing errors as their concrete type
    // is therefore what lets later handlers tell an account error from a cancellation or a system
    // error.
    return std::make_exception_ptr(std::move(error));
}

// Compares the case alone and ignores what it carries, such as a reason or a retry time. Checks
// that care about the content compare whole phases with == instead.
bool isPhase(const SignInPhase& phase, SignInPhaseCase kind) { return caseOf(phase) == kind; }

// The model's reason for an error, computed as the model computes it.
std::string publicReason(const std::exception_ptr& error) { return SignInRules::displaySentence(error); }

// --- Doubles ---------------------------------------------------------------------------

// The URLs a model asked the browser to open.
class OpenedURLBox {
  public:
    // Both methods take lock_, so recording and reading may happen on different threads.
    void record(const std::string& url) {
        std::lock_guard guard(lock_);
        storage_.push_back(url);
    }
    std::vector<std::string> urls() const {
        std::lock_guard guard(lock_);
        // Returns a copy made under the lock, so the caller can walk it while further URLs are
        // recorded.
        return storage_;
    }

  private:
    // Mutable because urls() is const and still has to lock.
    mutable std::mutex lock_;
    std::vector<std::string> storage_;
};

// The audit store's stand-in: keeps every event, never fails.
class RecordingAudit final : public AuditPersisting {
  public:
    // Events are kept in the order they arrive, without merging equal ones. The number stored is
    // thus the number of writes the model made, which the once-per-ceremony checks depend on.
    void append(const AuditEvent& event) override {
        std::lock_guard guard(lock_);
        events_.push_back(event);
    }
    std::vector<AuditEvent> events() const {
        std::lock_guard guard(lock_);
        return events_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<AuditEvent> events_;
};

// The result tells the model whether the browser opened. These two cover both answers for steps
// that do not look at the URL.
bool opens(const std::string&) { return true; }
bool refusesToOpen(const std::string&) { return false; }

// How long an operation of the model may take before the checks judge what it left.
constexpr auto operationBound = std::chrono::seconds(10);

// Serves the event loop until `done` holds (within the bound), then a little longer while
// the model still changes, so continuations queued behind the one awaited land too. The
// checks then judge what the model shows; a bound that passes is judged the same way.
void settleUntil(const SignInModel& model, const std::function<bool()>& done) {
    int changes = 0;
    // The slot writes to a local through a reference and has no receiver object to end it, so it
    // must be disconnected before this function returns.
    const QMetaObject::Connection counting =
        QObject::connect(&model, &SignInModel::changed, [&changes] { ++changes; });
    // One deadline covers both loops, so the quiet period cannot extend the wait past the bound by
    // more than the slice being served.
    const auto deadline = std::chrono::steady_clock::now() + operationBound;
    // The condition is tested before any events are served. If it already holds, this loop does
    // nothing and only the quiet period below runs.
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        AppSelfTests::serveFor(std::chrono::milliseconds(10));
    }
    int seen = changes;
    // Asks for five slices of 10 ms in a row without a change, about 50 ms. A change seen in the
    // fourth slice sets the count back to zero, so five more quiet slices are needed after it.
    for (int quiet = 0; quiet < 5 && std::chrono::steady_clock::now() < deadline;) {
        AppSelfTests::serveFor(std::chrono::milliseconds(10));
        if (changes != seen) {
            seen = changes;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    QObject::disconnect(counting);
}

// Runs `operation` and settles until the model has changed at least once since.
void settleAfter(SignInModel& model, const std::function<void()>& operation) {
    // The counter is connected before the operation runs, so a change signalled during the call
    // itself counts too. An operation that signals nothing costs the full bound and then returns
    // normally; the checks after it decide.
    int changes = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&model, &SignInModel::changed, [&changes] { ++changes; });
    operation();
    settleUntil(model, [&changes] { return changes > 0; });
    QObject::disconnect(counting);
}

// The sign-in's link task ran to its end, whatever it ended in.
void settleSignIn(SignInModel& model) {
    // True at once when no sign-in is running, so this belongs after signIn, never before it.
    settleUntil(model, [&model] { return !model.isSigningIn(); });
}

// The audit double holds at least `count` events, or the bound passed.
void settleAudit(const SignInModel& model, const RecordingAudit& audit, std::size_t count) {
    // Waits for "at least", not "exactly". The quiet period in settleUntil gives surplus events a
    // chance to arrive, and the caller then compares the exact number.
    settleUntil(model, [&] { return audit.events().size() >= count; });
}

// Nearly every model goes through this first, since a new one stands in the checking phase until
// its link has been looked up. It returns once the model has called back.
void checked(SignInModel& model) {
    AppSelfTests::awaitDone([&](std::function<void()> done) { model.check(std::move(done)); },
                            signInSuite, "checking the link");
}

// With linked set, a check ends signed in; without it, signed out. With waitsForever set, a
// started sign-in stays in the browser phase until a return or a cancel ends it; otherwise it
// completes by itself. The source is shared so that a test can still set a failure on it.
std::shared_ptr<SignInFixtureSource> fixture(bool linked, bool secondFactor, bool waitsForever) {
    auto source = std::make_shared<SignInFixtureSource>();
    source->linked = linked;
    source->secondFactor = secondFactor;
    source->waitsForever = waitsForever;
    return source;
}

}  // namespace

// Each step builds its own models, stores and values, so none relies on what an earlier one left.
void SignInContracts::run() {
    theRouteWalk();
    theReturnURL();
    theSignInURL();
    theStateMachine();
    theEnrolmentOffer();
    theFixtureRouteIsDevelopmentOnly();
    theCopy();
}

void SignInContracts::theRouteWalk() {
    // A fixed instant is enough, since the phase is only asked whether it shows the workspace and
    // nothing here waits for the expiry.
    const Date expiry = Date(std::chrono::seconds(1'789'000'000));
    // Phases that carry a value appear with different contents, so the answer cannot hang on one
    // particular reason or on a retry time being present. A new phase has to be added to this list
    // by hand.
    const std::vector<SignInPhase> closed{
        SignInPhase::checking(),
        SignInPhase::signedOut(),
        SignInPhase::waitingForBrowser(std::string(deviceName), expiry),
        SignInPhase::refused("The sign-in was refused. Nothing was linked."),
        SignInPhase::refused("anything at all"),
        SignInPhase::expired(),
        SignInPhase::offline(),
        SignInPhase::rateLimited(std::nullopt),
        SignInPhase::rateLimited(3540.0),
    };
    for (const SignInPhase& phase : closed) {
        verify(!phase.showsWorkspace(),
               "a signed-out app reached the workspace in phase " + phaseText(phase));
    }
    verify(SignInPhase::signedIn().showsWorkspace(), "a linked computer could not reach the workspace");

    using Refusal = DeviceLinkReturn::Refusal;
    // Besides account errors the list holds a cancellation and a system error. Those two reach the
    // part of failurePhase that deals with foreign exceptions, which must keep the workspace
    // closed as well.
    const std::vector<std::exception_ptr> errors{
        thrown(AccountClientError::accountNotLinked()),
        thrown(AccountClientError::authorizationPending()),
        thrown(AccountClientError::authorizationExpired()),
        thrown(AccountClientError::authorizationRevoked()),
        thrown(AccountClientError::serviceUnavailable()),
        thrown(AccountClientError::networkUnavailable()),
        thrown(AccountClientError::invalidResponse()),
        thrown(AccountClientError::cancelled()),
        thrown(AccountClientError::authorizationConsumed()),
        thrown(AccountClientError::rateLimited(std::nullopt)),
        thrown(AccountClientError::rateLimited(120.0)),
        thrown(AccountClientError::unexpectedLinkReturn(Refusal::malformed)),
        thrown(AccountClientError::unexpectedLinkReturn(Refusal::unknownAuthorization)),
        thrown(AccountClientError::unexpectedLinkReturn(Refusal::noPendingLink)),
        thrown(platform::CancellationError()),
        thrown(std::system_error(std::error_code(1, std::generic_category()))),
    };
    for (const std::exception_ptr& error : errors) {
        verify(!SignInRules::failurePhase(error).showsWorkspace(),
               "a failure opened the workspace: " + errorText(error));
    }

    // Wraps the error as an exception_ptr first, because that is the form in which failurePhase
    // receives it.
    const auto phaseOf = [](AccountClientError error) {
        return SignInRules::failurePhase(thrown(std::move(error)));
    };
    verify(isPhase(phaseOf(AccountClientError::authorizationExpired()), SignInPhaseCase::expired),
           "an expired authorization did not read as expired");
    verify(isPhase(phaseOf(AccountClientError::networkUnavailable()), SignInPhaseCase::offline),
           "an unreachable service did not read as offline");
    // Two different errors share the offline phase: a service that cannot be reached and one that
    // is not available.
    verify(isPhase(phaseOf(AccountClientError::serviceUnavailable()), SignInPhaseCase::offline),
           "an unconfigured service did not read as offline");
    // Compared as a whole phase, so the sentence is held to its exact wording along with the case.
    verify(phaseOf(AccountClientError::authorizationRevoked()) ==
               SignInPhase::refused("The sign-in was refused. Nothing was linked."),
           "a denied link did not read as refused");
    // No hint has to stay no hint. Turned into zero, it would read as a wait that is already over.
    verify(phaseOf(AccountClientError::rateLimited(std::nullopt)) == SignInPhase::rateLimited(std::nullopt),
           "a busy creation budget with no retry hint did not read as rate limited");
    verify(phaseOf(AccountClientError::rateLimited(120.0)) == SignInPhase::rateLimited(120.0),
           "a busy creation budget with a retry hint did not read as rate limited");
    verify(!isPhase(phaseOf(AccountClientError::rateLimited(std::nullopt)), SignInPhaseCase::offline),
           "a busy creation budget was folded into the offline card");
    // The seconds pass through unrounded. Turning them into minutes is left to the text, where
    // theCopy expects 59 minutes for this same value.
    verify(phaseOf(AccountClientError::rateLimited(3540.0)) == SignInPhase::rateLimited(3540.0),
           "the retry interval was lost between the error and the phase");
}

void SignInContracts::theReturnURL() {
    using Refusal = DeviceLinkReturn::Refusal;
    using Accepted = DeviceLinkReturn::Accepted;
    const std::string own(ownID);
    const std::string other(otherID);
    // The builder returns no value for an id it does not accept, hence the need before the
    // dereference.
    const std::optional<std::string> plain = DeviceLinkReturn::url(own);
    need(plain.has_value(), "the computer could not build its own return URL");
    // The expected URL is written out in full, so a change to the scheme, the host or the path
    // cannot pass by changing the builder and the reader together.
    verify(*plain == "quorvane://link/3f2b4c16-9d2e-4a71-8b0c-6f5e4d3c2b1a",
           "the return URL is not the documented shape: " + *plain);
    // The second argument is the id of the link now in flight, or none. The result is either an
    // Accepted or the reason for the refusal, which lets one comparison check both the outcome and
    // its cause.
    const auto resolves = [](const std::string& url, std::optional<std::string> pending) {
        return DeviceLinkReturn::resolve(url, pending);
    };
    verify(resolves(*plain, own) == DeviceLinkReturn::Resolution(Accepted{own, std::nullopt, std::nullopt}),
           "the app refused the return URL it minted");
    // The URL is the same well-formed one each time and only the pending id changes. Another id
    // gives unknownAuthorization and no id gives noPendingLink, so the two cases stay
    // distinguishable.
    verify(resolves(*plain, other) == DeviceLinkReturn::Resolution(Refusal::unknownAuthorization),
           "a return URL for another authorization was accepted");
    verify(resolves(*plain, std::nullopt) == DeviceLinkReturn::Resolution(Refusal::noPendingLink),
           "a return URL was accepted with no link in flight");

    const std::string p = "quorvane://link/3f2b4c16-9d2e-4a71-8b0c-6f5e4d3c2b1a?proof=";
    // The accepted proof lengths run from 43 to 128 characters, both ends included. These two
    // strings sit on the ends; 42 and 129 appear among the near misses below.
    const std::string shortProof(43, 'A');
    const std::string longProof(128, 'b');
    const std::string withProof = p + shortProof;
    need(platform::URLComponents::parse(withProof).has_value(),
         "the proof-bearing return URL could not be built");
    verify(resolves(withProof, own) == DeviceLinkReturn::Resolution(Accepted{own, shortProof, std::nullopt}),
           "the app refused the return URL carrying its own approval");
    // Unlike resolve, accepted is given no pending id. It judges the shape alone and reports which
    // authorization the URL names, leaving the comparison with the pending link to a later step.
    const std::optional<Accepted> forwarded = DeviceLinkReturn::accepted(withProof);
    verify(forwarded && forwarded->authorizationID == own,
           "the URL handler stopped forwarding a proof-bearing return");
    verify(resolves(withProof, other) == DeviceLinkReturn::Resolution(Refusal::unknownAuthorization),
           "a proof-bearing return for another authorization was accepted");
    verify(resolves(withProof, std::nullopt) == DeviceLinkReturn::Resolution(Refusal::noPendingLink),
           "a proof-bearing return was accepted with no link in flight");
    const std::optional<Accepted> longest = DeviceLinkReturn::accepted(p + longProof);
    verify(longest && longest->proof == longProof, "the longest documented proof was refused");

    const std::string q = "quorvane://link/3f2b4c16-9d2e-4a71-8b0c-6f5e4d3c2b1a";
    const std::string a42(42, 'A');
    const std::string a43(43, 'A');
    const std::string a129(129, 'A');
    const std::string foreign = "https://attacker.example/collect";
    // Most entries differ from a good return in a single point: the proof's length, an added
    // parameter before or after it, the spelling of its name, a fragment, or a slash before the
    // query. The two entries ending in a plus, encoded or plain, count 42 letters and one more
    // character, which makes 43, so the length is right and the character alone must cause the
    // refusal.
    const std::vector<std::string> nearMisses{
        p,
        p + a42,
        p + a129,
        p + a43 + "&next=" + foreign,
        q + "?next=" + foreign + "&proof=" + a43,
        q + "?Proof=" + a43,
        q + "?proofs=" + a43,
        p + a43 + "#x",
        q + "?" + a43,
        p + a42 + "%2B",
        p + a42 + "+",
        q + "/?proof=" + a43,
        "quorvane://link/00000000-0000-4000-8000-000000000001?proof=" + a43,
    };
    for (const std::string& candidate : nearMisses) {
        // A string that does not parse as a URL is passed over, so the loop judges only candidates
        // that a URL handler could be given.
        if (!platform::URLComponents::parse(candidate)) {
            continue;
        }
        const std::optional<Accepted> read = DeviceLinkReturn::accepted(candidate);
        // Two outcomes are fine: no reading at all, or a reading that names another id. The second
        // is for the last entry, which is well formed but belongs to a different authorization.
        verify(!read || read->authorizationID != own,
               "the app read " + candidate + " as its own sign-in return");
    }

    // Borrows the host of the sample sign-in page, so the first foreign URL has the right host,
    // path and id and fails only because it is a web address and not the app's own scheme.
    const std::string webOrigin = SignInFixtureSource::sampleChallenge(std::string(SignInFixtureSource::fixtureOrigin))
                                      .signInURL;
    const std::optional<platform::URLComponents> signInPage = platform::URLComponents::parse(webOrigin);
    const std::string webHost = signInPage && signInPage->host ? *signInPage->host : "account.example";
    // Covers each part of the URL in turn: scheme, host, letter case of the id, extra path, query,
    // fragment, user, port and dot segments.
    const std::vector<std::string> foreignURLs{
        "https://" + webHost + "/link/" + own,
        "quorvane://settings/3f2b4c16-9d2e-4a71-8b0c-6f5e4d3c2b1a",
        "quorvane://link/" + upper(own),
        q + "/extra",
        q + "?code=QJMN-RKPT",
        q + "#fragment",
        "quorvane://link/not-a-uuid",
        "quorvane://link/",
        "quorvane://link",
        "quorvane://user@link/3f2b4c16-9d2e-4a71-8b0c-6f5e4d3c2b1a",
        "quorvane://link:8080/3f2b4c16-9d2e-4a71-8b0c-6f5e4d3c2b1a",
        "quorvane:///3f2b4c16-9d2e-4a71-8b0c-6f5e4d3c2b1a",
        q + "/../settings/advanced",
        "javascript:alert(1)",
        "file:///etc/passwd",
    };
    for (const std::string& candidate : foreignURLs) {
        if (!platform::URLComponents::parse(candidate)) {
            continue;
        }
        // The pending id is the right one, and still the answer must be malformed. The shape is
        // thus judged before the ids are compared: the upper-cased id is not reported as an
        // unknown authorization.
        verify(resolves(candidate, own) == DeviceLinkReturn::Resolution(Refusal::malformed),
               "the app read " + candidate + " as a sign-in return");
    }

    for (const std::string& id :
         {std::string(), std::string("not-a-uuid"), upper(own), own + "x", std::string("../../etc/passwd")}) {
        // The builder holds to the same canonical form as the reader, so it cannot produce a URL
        // that resolve would then turn down.
        verify(!DeviceLinkReturn::url(id).has_value(),
               "a return URL was built for a non-canonical id: " + id);
    }
}

void SignInContracts::theSignInURL() {
    // The pages are built on whichever origin a client has; the fixtures' reserved host
    // stands in for one, so no account host is named here.
    const std::string origin(SignInFixtureSource::fixtureOrigin);
    const std::optional<platform::URLComponents> originURL = platform::URLComponents::parse(origin);
    const std::optional<std::string> originHost = originURL ? originURL->host : std::nullopt;
    const std::optional<std::string> target = DeviceLinkReturn::url(ownID);
    need(target.has_value(), "the return target could not be built");
    const std::string code(sampleUserCode);

    using Items = std::vector<std::pair<std::string, std::string>>;
    // Keeps the order and any repeated names, which a map would lose. The comparisons below
    // therefore fix the number, the order and the content of the parameters. A name without a
    // value is read as an empty value.
    const auto itemsOf = [](const platform::URLComponents& url) {
        Items items;
        for (const auto& item : url.queryItems().value_or(std::vector<platform::URLQueryItem>{})) {
            items.emplace_back(item.name, item.value.value_or(""));
        }
        return items;
    };
    const auto itemsText = [](const Items& items) {
        std::string out = "[";
        for (std::size_t k = 0; k < items.size(); ++k) {
            out += (k == 0 ? "" : ", ") + items[k].first + "=" + items[k].second;
        }
        return out + "]";
    };

    const std::string plain = DeviceAccountClient::signInURL(origin, code, *target, std::nullopt);
    const std::optional<platform::URLComponents> parsed = platform::URLComponents::parse(plain);
    verify(parsed && parsed->scheme == "https", "the sign-in URL is not https: " + plain);
    // The host is compared with the one parsed from the origin passed in, so the check follows the
    // origin instead of naming a host.
    verify(parsed && parsed->host == originHost, "the sign-in URL left the pinned origin: " + plain);
    verify(parsed && parsed->path() == std::string(DeviceAccountClient::linkPath),
           "the sign-in URL is not the link page: " + plain);
    verify(parsed && !parsed->fragment.has_value(), "the sign-in URL carries a fragment");
    const Items plainItems = parsed ? itemsOf(*parsed) : Items{};
    // Exactly two entries are allowed: the code and the return target. Any further parameter
    // fails, even a harmless one.
    verify(plainItems == Items{{"code", code}, {"next", *target}},
           "the sign-in URL carries something other than the code and the return target: " +
               itemsText(plainItems));

    // Choosing a method may only add a third parameter at the end. Host and path are checked
    // again, because a method must not lead to a different page.
    for (const SignInMethod method : {SignInMethod::google, SignInMethod::email}) {
        const std::string url = DeviceAccountClient::signInURL(origin, code, *target, method);
        const std::optional<platform::URLComponents> withMethod = platform::URLComponents::parse(url);
        const Items items = withMethod ? itemsOf(*withMethod) : Items{};
        verify(items == Items{{"code", code}, {"next", *target}, {"method", rawValue(method)}},
               "the sign-in URL with a method does not carry exactly code, next and method: " +
                   itemsText(items));
        verify(withMethod && withMethod->path() == std::string(DeviceAccountClient::linkPath) &&
                   withMethod->host == originHost,
               "the method changed the page: " + url);
    }

    // Any exception counts as a refusal, whatever its type, and a URL that comes back counts as
    // acceptance. The URL itself is not looked at.
    const auto refuses = [&](std::string_view userCode, const std::string& returnTarget) {
        try {
            DeviceAccountClient::signInURL(origin, userCode, returnTarget, std::nullopt);
            return false;
        } catch (...) {
            return true;
        }
    };
    // The return target is valid throughout, so only the code can be at fault. Cutting the last
    // character gives "R9TW-H5J", one short; "IOU1-0IOU" has the right length, case and hyphen and
    // must fail on its characters alone.
    for (const std::string& invalid :
         {std::string("r9tw-h5jc"), std::string("R9TW_H5JC"), std::string("R9TWH5JC"),
          code + "-EXTRA", code.substr(0, code.size() - 1), std::string("IOU1-0IOU"), std::string()}) {
        verify(refuses(invalid, *target), "a sign-in URL was built for the invalid code " + invalid);
    }
    const std::string webHost = originHost.value_or("account.example");
    // The reverse of the loop above: the code is valid and the target is wrong by scheme, by host
    // or by id.
    for (const std::string& invalidTarget :
         {"https://" + webHost + "/link/" + std::string(ownID),
          std::string("quorvane://settings/3f2b4c16-9d2e-4a71-8b0c-6f5e4d3c2b1a"),
          std::string("quorvane://link/not-a-uuid")}) {
        if (!platform::URLComponents::parse(invalidTarget)) {
            continue;
        }
        verify(refuses(code, invalidTarget),
               "a sign-in URL was built for the invalid return target " + invalidTarget);
    }
}

void SignInContracts::theStateMachine() {
    // Without an audit argument the model gets a null store, so only the blocks that look at audit
    // events pass one. Each block builds a model of its own, which ends with the block.
    const auto model = [](std::shared_ptr<SignInFixtureSource> source, SignInModel::OpenURL open,
                          std::shared_ptr<AuditPersisting> audit = nullptr) {
        return std::make_unique<SignInModel>(std::move(source), std::move(open), std::move(audit));
    };
    const AccountLinkChallenge sample = SignInFixtureSource::sampleChallenge(SignInFixtureSource().origin);

    {
        auto a = model(fixture(false, false, false), opens);
        // Read before anything is started, so this is the phase the constructor leaves. It must
        // not be one that shows a sign-in card or the workspace too early.
        verify(isPhase(a->phase(), SignInPhaseCase::checking), "the model did not open on the checking state");
        checked(*a);
        verify(isPhase(a->phase(), SignInPhaseCase::signedOut),
               "an unlinked computer did not reach the signed-out state");
    }
    {
        auto b = model(fixture(true, true, false), opens);
        checked(*b);
        verify(isPhase(b->phase(), SignInPhaseCase::signedIn), "a linked computer did not reach the signed-in state");
    }
    {
        // Shared between the callback and the test, so the URLs can be read here while the model
        // still holds its copy of the callback.
        auto box = std::make_shared<OpenedURLBox>();
        auto c = model(fixture(false, true, false), [box](const std::string& url) {
            box->record(url);
            return true;
        });
        checked(*c);
        c->signIn(SignInMethod::google);
        // This source completes the link by itself, so waiting for the end of the task is enough
        // and no return has to be handed in.
        settleSignIn(*c);
        verify(isPhase(c->phase(), SignInPhaseCase::signedIn),
               "a completed sign-in did not reach the signed-in state, it was " + phaseText(c->phase()));
        const std::vector<std::string> urls = box->urls();
        verify(urls.size() == 1, "signing in opened " + std::to_string(urls.size()) + " URLs");
        // The emptiness test guards front(). The opened URL is then compared twice: for equality
        // with the challenge the model holds, and through isStatedPage with the sample challenge.
        verify(!urls.empty() && c->challenge() && urls.front() == c->challenge()->signInURL &&
                   DeviceLinkStates::isStatedPage(urls.front(), sample),
               "signing in opened " + (urls.empty() ? std::string("nil") : "Optional(" + urls.front() + ")") +
                   " rather than the sign-in URL");
    }
    {
        auto d = model(fixture(false, false, true), opens);
        checked(*d);
        d->signIn(SignInMethod::google);
        // The link task does not end with this source, so the wait is for the phase. Waiting for
        // the task to finish would use up the whole bound.
        settleUntil(*d, [&] { return isPhase(d->phase(), SignInPhaseCase::waitingForBrowser); });
        // The pointer leads into the model's current phase, so it has to be used before cancel()
        // replaces that phase.
        const auto* waiting = std::get_if<SignInPhase::WaitingForBrowser>(&d->phase().state);
        need(waiting != nullptr,
             "the screen did not reach the waiting state, it was " + phaseText(d->phase()));
        verify(waiting->deviceName == sample.deviceName,
               "the waiting state named " + waiting->deviceName + " rather than the device");
        d->cancel();
        settleUntil(*d, [&] { return isPhase(d->phase(), SignInPhaseCase::signedOut); });
        verify(isPhase(d->phase(), SignInPhaseCase::signedOut),
               "cancelling did not return to the signed-out state, it was " + phaseText(d->phase()));
    }
    {
        auto e = model(fixture(false, false, false), refusesToOpen);
        checked(*e);
        e->signIn(SignInMethod::google);
        settleSignIn(*e);
        verify(e->phase() == SignInPhase::refused(std::string(SignInRules::browserRefused)),
               "a browser that would not open did not say so, it was " + phaseText(e->phase()));
    }
    // Pairs each failure of the source with the phase it must produce. The storage error's
    // sentence is computed with publicReason, while the revoked one is spelled out and so held to
    // its wording.
    const std::vector<std::pair<AccountClientError, SignInPhase>> failures{
        {AccountClientError::authorizationExpired(), SignInPhase::expired()},
        {AccountClientError::networkUnavailable(), SignInPhase::offline()},
        {AccountClientError::serviceUnavailable(), SignInPhase::offline()},
        {AccountClientError::accountStorageUnavailable(),
         SignInPhase::refused(publicReason(thrown(AccountClientError::accountStorageUnavailable())))},
        {AccountClientError::authorizationRevoked(),
         SignInPhase::refused("The sign-in was refused. Nothing was linked.")},
        {AccountClientError::rateLimited(120.0), SignInPhase::rateLimited(120.0)},
    };
    for (const auto& [error, expected] : failures) {
        auto source = fixture(false, false, false);
        // Set before the model exists and left in place to the end, so the check, the sign-in and
        // the retry all meet the same failing source.
        source->failure = error;
        auto f = model(source, opens);
        checked(*f);
        f->signIn(SignInMethod::google);
        settleSignIn(*f);
        const std::string name = errorText(thrown(error));
        verify(f->phase() == expected,
               name + " resolved to " + phaseText(f->phase()) + " rather than " + phaseText(expected));
        // A retry may run into the same failure again or fall back to signed out, and both are
        // accepted. What it must not do is end in some unrelated phase.
        f->retry();
        settleSignIn(*f);
        verify(f->phase() == expected || isPhase(f->phase(), SignInPhaseCase::signedOut),
               "Try again left " + name + " in " + phaseText(f->phase()));
    }

    // Shared by the next three blocks, whose order matters: the first must leave it empty, so that
    // the second can expect exactly one event. The third also uses it but does not count.
    auto auditA = std::make_shared<RecordingAudit>();
    {
        auto g = model(fixture(false, false, true), opens, auditA);
        checked(*g);
        g->signIn(SignInMethod::google);
        settleUntil(*g, [&] { return isPhase(g->phase(), SignInPhaseCase::waitingForBrowser); });
        // The return the service sends back carries the state of the page the model opened.
        const std::string returned = g->challenge() ? g->challenge()->returnTarget : sample.returnTarget;
        // Two waits, because accepting the return signals a change first and the link task may end
        // only after it.
        settleAfter(*g, [&] { g->acceptReturn(returned); });
        settleSignIn(*g);
        verify(isPhase(g->phase(), SignInPhaseCase::signedIn),
               "the app did not accept the return it started, it was " + phaseText(g->phase()));
        verify(auditA->events().empty(), "accepting the app's own return wrote an audit event");
    }
    // Computed the way the model computes it and used by two blocks, so both compare with one
    // sentence whatever its wording is.
    const std::string unknownReason =
        publicReason(thrown(AccountClientError::unexpectedLinkReturn(DeviceLinkReturn::Refusal::unknownAuthorization)));
    {
        auto h = model(fixture(false, false, true), opens, auditA);
        checked(*h);
        // The condition holds at once, so only the quiet period runs. It lets changes still queued
        // from the check land first; otherwise settleAfter could take one of them for the answer
        // to the return.
        settleUntil(*h, [] { return true; });
        // No sign-in was started on this model. A return that arrives with nothing to interrupt
        // moves the screen to refused, unlike in the next block.
        settleAfter(*h, [&] { h->acceptReturn("quorvane://link/00000000-0000-4000-8000-000000000001"); });
        // The audit event is awaited separately, since the change of phase does not prove that the
        // write has happened.
        settleAudit(*h, *auditA, 1);
        verify(!isPhase(h->phase(), SignInPhaseCase::signedIn),
               "a return URL this app did not start opened the workspace");
        // One copy serves all the checks below. Each of them tests for emptiness before front(),
        // so a missing event is reported and not dereferenced.
        const std::vector<AuditEvent> events = auditA->events();
        verify(events.size() == 1, "a refused return wrote " + std::to_string(events.size()) + " audit events");
        verify(!events.empty() && events.front().decision == AuditDecision::denied,
               "a refused return was not recorded as denied");
        verify(!events.empty() && events.front().operation == SignInRules::refusalOperation,
               "the refusal was recorded under " +
                   (events.empty() ? std::string("nil") : "Optional(" + events.front().operation + ")"));
        verify(h->phase() == SignInPhase::refused(unknownReason),
               "a refused return did not name the refusal, it was " + phaseText(h->phase()));
        const std::string network = publicReason(thrown(AccountClientError::networkUnavailable()));
        verify(network == "Could not reach the account service.",
               "an account error lost its own sentence: " + network);
        // Only account errors have sentences of their own. The text of any other exception is
        // replaced by this generic line and does not reach the screen.
        verify(publicReason(thrown(std::system_error(std::error_code(1, std::generic_category())))) ==
                   "Quorvane operation failed.",
               "a non-account error stopped falling back to the generic line");
        const std::string result = events.empty() ? std::string() : events.front().result;
        // The log may say that a return was refused but not which one: neither the id nor the
        // URL's scheme may appear in the result text.
        verify(!contains(result, "00000000-0000-4000-8000-000000000001"),
               "a refused return URL was written into the audit log");
        verify(!contains(result, "quorvane://"), "a refused return URL was written into the audit log");
    }
    {
        auto i = model(fixture(false, false, true), opens, auditA);
        checked(*i);
        i->signIn(SignInMethod::google);
        settleUntil(*i, [&] { return isPhase(i->phase(), SignInPhaseCase::waitingForBrowser); });
        need(isPhase(i->phase(), SignInPhaseCase::waitingForBrowser),
             "the model did not reach the waiting state before the interruption");
        // The id belongs to no ceremony of this model. Because a sign-in is running, the screen
        // has to keep waiting and show the refusal only as detail, so a stray URL cannot end a
        // sign-in in progress.
        settleAfter(*i, [&] { i->acceptReturn("quorvane://link/00000000-0000-4000-8000-000000000002"); });
        need(isPhase(i->phase(), SignInPhaseCase::waitingForBrowser),
             "a return naming another ceremony left the screen in " + phaseText(i->phase()) +
                 " instead of waiting");
        verify(i->detail() == unknownReason, "an interrupting return was not named on screen at all");
        // Ends the link that would otherwise wait for ever, before the model goes out of scope.
        i->cancel();
        settleUntil(*i, [&] { return isPhase(i->phase(), SignInPhaseCase::signedOut); });
    }
    {
        // A new recorder, so the counts below start from zero and not from the event the earlier
        // blocks left.
        auto auditB = std::make_shared<RecordingAudit>();
        auto j = model(fixture(false, false, true), opens, auditB);
        checked(*j);
        j->signIn(SignInMethod::google);
        settleUntil(*j, [&] { return isPhase(j->phase(), SignInPhaseCase::waitingForBrowser); });
        // Runs from 10 to 29, which makes twenty different ids, so the limit cannot come from
        // recognising a repeated URL. Two digits complete the last group to twelve, and the 52
        // characters fit the buffer.
        for (int number = 10; number <= 29; ++number) {
            char url[80];
            std::snprintf(url, sizeof url, "quorvane://link/00000000-0000-4000-8000-0000000000%02d", number);
            const std::string refused(url);
            // Settled one at a time, so each return is handled before the next arrives.
            settleAfter(*j, [&] { j->acceptReturn(refused); });
        }
        settleAudit(*j, *auditB, 1);
        const std::size_t afterTwenty = auditB->events().size();
        verify(afterTwenty == 1, "twenty refused returns wrote " + std::to_string(afterTwenty) + " audit events");
        // Cancelling and signing in again begins a new ceremony with one audit event of its own.
        // The total must then be two: one for the twenty returns and one for the single return
        // that follows.
        j->cancel();
        settleUntil(*j, [&] { return isPhase(j->phase(), SignInPhaseCase::signedOut); });
        j->signIn(SignInMethod::google);
        settleUntil(*j, [&] { return isPhase(j->phase(), SignInPhaseCase::waitingForBrowser); });
        settleAfter(*j, [&] { j->acceptReturn("quorvane://link/00000000-0000-4000-8000-000000000099"); });
        settleAudit(*j, *auditB, 2);
        verify(auditB->events().size() == 2,
               "a refusal in a new ceremony was swallowed by the previous one's budget");
        j->cancel();
        settleUntil(*j, [&] { return isPhase(j->phase(), SignInPhaseCase::signedOut); });
    }
}

void SignInContracts::theEnrolmentOffer() {
    // The offer's skip lives in a defaults store of the step's own, in a scratch directory
    // removed however the step ends: the owner's own choice is never read or changed.
    struct Scratch {
        std::filesystem::path path;
        // Cleanup uses the error_code overload so that it cannot throw while the step is being
        // left through an exception. Being declared before defaults, the scratch is destroyed
        // after it.
        ~Scratch() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } scratch{std::filesystem::temp_directory_path() / ("quorvane-signin-offer-" + UUID::random().toString())};
    std::filesystem::create_directories(scratch.path);
    desktop::Defaults defaults(scratch.path);
    const std::string key(SignInRules::secondFactorOfferSkippedKey);
    // Makes sure that no skip is on record, so the first model decides from the account alone.
    defaults.remove(key);
    SignInEnvironment environment;
    // The environment holds a plain pointer, so defaults must outlive every model built with it.
    // The models live in the inner blocks and are gone well before it.
    environment.defaults = &defaults;
    // All models here share one environment and therefore one defaults store. That is how a skip
    // made in one block can be seen in the next.
    const auto model = [&](std::shared_ptr<SignInFixtureSource> source) {
        return std::make_unique<SignInModel>(std::move(source), opens, nullptr, environment);
    };

    {
        auto first = model(fixture(true, false, false));
        checked(*first);
        verify(isPhase(first->phase(), SignInPhaseCase::signedIn),
               "the offer was evaluated before the computer was signed in");
        verify(first->showsSecondFactorOffer(),
               "a first sign-in on an account with no second factor was not offered one");
        verify(isPhase(first->phase(), SignInPhaseCase::signedIn), "the enrolment offer blocked the workspace");
        // Takes effect in two ways: this model stops offering at once, and the choice is kept in
        // the defaults, where the next block's new model has to find it.
        first->skipSecondFactorOffer();
        verify(!first->showsSecondFactorOffer(), "skipping the offer did not dismiss it");
    }
    {
        auto again = model(fixture(true, false, false));
        checked(*again);
        verify(!again->showsSecondFactorOffer(), "the offer came back after it had been skipped");
    }
    // Forgets the skip. Without this the next two blocks would see no offer because of the earlier
    // choice, and would prove nothing about two-factor accounts or an unreachable service.
    defaults.remove(key);
    {
        auto twoFactor = model(fixture(true, true, false));
        checked(*twoFactor);
        verify(!twoFactor->showsSecondFactorOffer(), "an account with two-factor on was offered enrolment");
    }
    {
        auto source = fixture(true, false, false);
        // The account is linked, has no second factor and no skip is recorded, so an offer would
        // be due. The failure alone has to hold it back, and it must not cost the workspace
        // either.
        source->failure = AccountClientError::networkUnavailable();
        auto unreachable = model(source);
        checked(*unreachable);
        verify(isPhase(unreachable->phase(), SignInPhaseCase::signedIn),
               "an unreachable control plane cost a linked computer its workspace");
        verify(!unreachable->showsSecondFactorOffer(),
               "an unreachable control plane produced an enrolment offer anyway");
    }
}

void SignInContracts::theFixtureRouteIsDevelopmentOnly() {
    const platform::BundleSettings development =
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development"}});
    const platform::BundleSettings production = platform::BundleSettings::fromJSON(
        {{"QuorvaneBuildChannel", std::string(platform::productionBuildChannel)}});
    // Takes a plain string and passes it on as the optional route; the absent route is tested
    // separately with std::nullopt.
    const auto resolved = [](const std::string& value, const platform::BundleSettings& settings) {
        return SignInFixtures::resolve(value, settings);
    };
    verify(!SignInFixtures::resolve(std::nullopt, development).has_value(), "an absent route resolved");
    // Goes through the full list of routes, so a new route is held to the same three rules without
    // a change here.
    for (const SignInFixtureRoute route : allSignInFixtureRoutes()) {
        const std::string raw(rawValue(route));
        verify(resolved(raw, development) == route, raw + " did not resolve in a development build");
        // Two leading spaces, one trailing space and upper case must all be forgiven, so the value
        // is trimmed and matched without regard to case.
        verify(resolved("  " + upper(raw) + " ", development) == route,
               raw + " did not resolve when padded and upper-cased");
        verify(!resolved(raw, production).has_value(), raw + " resolved in a production build");
    }
    // "signed_out" is one character away from the route "signed-out" used below. Forgiving case
    // and padding must not extend to near spellings.
    for (const std::string unknown : {"", "  ", "yes", "1", "workspace", "signed_out"}) {
        verify(!resolved(unknown, development).has_value(),
               "an unknown route " + unknown + " resolved to something");
    }
    // A build that names no channel is treated like production here, so a missing setting cannot
    // open the fixture routes.
    const platform::BundleSettings unnamed = platform::BundleSettings::fromJSON(nlohmann::json::object());
    verify(!resolved("signed-out", unnamed).has_value(), "a build naming no channel took a route");
}

void SignInContracts::theCopy() {
    const std::string_view footer = SignInCopy::footer;
    const std::string offline = SignInCopy::message(SignInPhase::offline());
    const std::string generic = SignInCopy::rateLimitedBody(std::nullopt);
    verify(footer == "Signing in and out never touches your vault, your projects or your provider keys on this computer.",
           "the sign-in screen's reassurance changed");
    verify(offline == "Your vault, projects and provider connections on this computer are untouched. Try again when "
                      "you are back online.",
           "the offline reassurance changed");
    // Both sentences are already fixed word for word above. This loop states the rule behind them,
    // so it still guards the meaning when a text and its check are edited together.
    for (const std::string_view sentence : {footer, std::string_view(offline)}) {
        verify(contains(lower(sentence), "vault"),
               "a reassurance sentence stopped naming the vault: " + std::string(sentence));
    }
    verify(contains(SignInCopy::offerBody, "never asked for a code"),
           "the enrolment offer no longer says this computer is never asked for a code");
    verify(!SignInCopy::offerBody.empty(), "the enrolment offer has no body");
    // Too many attempts is not a lost connection, so the text may not suggest one. It is lowered
    // first, so a capital letter does not hide either word.
    verify(!contains(lower(generic), "offline") && !contains(lower(generic), "reach"),
           "the rate-limited copy made an offline claim");
    verify(generic == "Too many sign-in attempts from this computer. Wait a few minutes, then try again.",
           "the generic rate-limited sentence changed");
    const std::string stem = "Too many sign-in attempts from this computer. Try again in about ";
    // 3540 seconds divided by 60 is exactly 59, so no rounding is involved here.
    verify(SignInCopy::rateLimitedBody(3540.0) == stem + "59 minutes.",
           "the rate-limited card did not quote the Worker's own wait: " + SignInCopy::rateLimitedBody(3540.0));
    // 61 seconds are just over one minute and must read as two. Rounding down would invite a retry
    // while the wait is still running.
    verify(SignInCopy::rateLimitedBody(61.0) == stem + "2 minutes.", "the wait was rounded down");
    // One second rounds up to one minute, never to zero, and the noun loses its plural ending.
    verify(SignInCopy::rateLimitedBody(1.0) == stem + "1 minute.",
           "a sub-minute wait did not read as one minute, singular");
    // 3599 seconds round up to 60, and the text stays in minutes without switching to hours.
    verify(SignInCopy::rateLimitedBody(3599.0) == stem + "60 minutes.", "the longest window did not render");
    // None of these is a wait one can state, so each falls back to the sentence without a number.
    // NaN needs care: every ordering comparison with it is false, so a test such as "not above
    // zero" has to be phrased to catch it.
    for (const double wait : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()}) {
        verify(SignInCopy::rateLimitedBody(wait) == generic,
               "a nonsense wait of " + std::to_string(wait) + " reached the screen");
    }
    // Repeats the rule about offline claims for the numbered sentence as well, with singular,
    // plural and no number at all.
    for (const std::optional<double> wait :
         {std::optional<double>(), std::optional<double>(1.0), std::optional<double>(3540.0),
          std::optional<double>(3599.0)}) {
        const std::string text = lower(SignInCopy::rateLimitedBody(wait));
        verify(!contains(text, "offline") && !contains(text, "reach"),
               "the rate-limited copy made an offline claim: " + SignInCopy::rateLimitedBody(wait));
    }
    verify(SignInCopy::title(SignInPhase::signedOut()) != SignInCopy::title(SignInPhase::offline()),
           "the offline card reads as the sign-in screen");
    verify(!SignInCopy::showsDetail(SignInPhase::signedIn()), "the workspace shows a sign-in detail");
    verify(SignInCopy::showsDetail(SignInPhase::signedOut()), "the sign-in screen hides its detail");
    const std::string disclosure(ApprovalTexts::signedOutNotice);
    const std::string action = "Action: read a credential";
    // The order on the sheet: the signed-out notice, a blank line, then the action's own words
    // unchanged.
    const std::string prompt = disclosure + "\n\n" + action;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    verify(prompt.rfind(disclosure + "\n\n", 0) == 0, "the disclosure was not the first thing on the sheet: " + prompt);
    // The size test comes first because the subtraction is unsigned and would wrap round for a
    // prompt shorter than the action.
    verify(prompt.size() >= action.size() && prompt.compare(prompt.size() - action.size(), action.size(), action) == 0,
           "the disclosure displaced the action's own words: " + prompt);
    verify(disclosure == "This computer is signed out of Quorvane.", "the signed-out disclosure changed");
    verify(AccountClientError::authorizationConsumed().errorDescription() ==
               "That sign-in was already completed. Start a new one.",
           "the consumed-authorization sentence changed");
}

}  // namespace quorvane
