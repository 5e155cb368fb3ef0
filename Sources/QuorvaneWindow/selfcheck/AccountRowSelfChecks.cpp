// The account side of the settings window: where each Account and User row gets its
// data and how a link read becomes the phase the window shows, the shared row patterns
// (an honest empty state, the accessible label, the sentence of a route this build cannot
// read, the reachable routes), and the wording of the sign-out confirmation.
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneWindow/selfcheck/SelfCheckText.hpp"
#include "QuorvaneWindow/workspace/AccountSettingsModel.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvanePresentation/account/AccountReadState.hpp"
#include "QuorvanePresentation/content/settings/SettingsRowContent.hpp"
#include "QuorvanePresentation/content/settings/SettingsSecurityCopy.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"

namespace quorvane {

namespace {

using namespace selfcheck_text;

using LinkRead = AccountReadState<std::optional<LinkedAccountSummary>>;
using LinkPhase = AccountSettingsModel::LinkPhase;

// Three groups of checks share the fixtures and printers below. The row-source group compares the
// section inventory with the navigation order, then runs link reads through the model's mapping to
// a phase. The row-pattern group builds facts and route gaps by hand and inspects the resulting
// text. The security group searches the sign-out confirmation for words it must and must not
// contain. The debug printers serve only the failure messages and do not decide a result.
constexpr std::string_view rowSourceSuite = "account row sources";
constexpr std::string_view rowPatternSuite = "settings row patterns";
constexpr std::string_view securityCopySuite = "settings security copy";
// Serves both as the linked account's email and as the real value that the trimming check pads
// with spaces.
constexpr std::string_view fixtureEmail = "owner@example.test";

// Built once on first use and then shared by reference, so the state tests, the phase table and
// the sentence checks all work with the same gap. It is made here because the account gap list is
// expected to be empty and could not supply one.
const AccountRouteGap& brokerGap() {
    static const AccountRouteGap gap{
        "the Quorvane broker", "Paired phones are not readable from this build yet",
        "this process could not reach its credential broker, which is where the pairing "
        "records live"};
    return gap;
}


// A read or a phase as a developer reads it in a failure: its case, then its payload.
std::string debugForm(const LinkRead& read) {
    switch (read.kind()) {
        case LinkRead::Case::value:
            // Two levels are opened here: the state's value, which is present in this case, and
            // the optional inside it. A read that succeeded but found no linked account prints as
            // value(nil), which keeps it apart from signedOut.
            return *read.value() ? "value(" + (*read.value())->deviceName + ")" : "value(nil)";
        case LinkRead::Case::unavailable:
            // The gap is read only under this case, and its route is printed where the other
            // refusals print a sentence.
            return "unavailable(" + read.gap()->route + ")";
        case LinkRead::Case::sessionEnded:
            return "sessionEnded(\"" + read.sentence().value_or("") + "\")";
        case LinkRead::Case::routeRefused:
            return "routeRefused(\"" + read.sentence().value_or("") + "\")";
        case LinkRead::Case::accountDeletionPending:
            return "accountDeletionPending(\"" + read.sentence().value_or("") + "\")";
        case LinkRead::Case::failed:
            return "failed(\"" + read.sentence().value_or("") + "\")";
        case LinkRead::Case::loading:
            return "loading";
        case LinkRead::Case::signedOut:
            return "signedOut";
    }
    // Reached only if the case matches none of the labels. Leaving out a default label lets a
    // compiler that checks enum switches point out a case added later.
    return "unknown";
}

// A phase has four cases where a read has eight, so the refusals that print apart above appear
// here as failed and differ only in their sentence.
std::string debugForm(const LinkPhase& phase) {
    switch (phase.kind) {
        case LinkPhase::Case::linked:
            // A linked phase without a summary prints empty parentheses, so the printer does not
            // read an empty optional while reporting a failure.
            return "linked(" + (phase.summary ? phase.summary->deviceName : std::string()) + ")";
        case LinkPhase::Case::failed:
            return "failed(\"" + phase.sentence + "\")";
        case LinkPhase::Case::loading:
            return "loading";
        case LinkPhase::Case::signedOut:
            return "signedOut";
    }
    return "unknown";
}

// The value between double quotes with the escapes a debugger shows.
std::string debugQuoted(std::string_view value) {
    std::string out = "\"";
    for (const char c : value) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '"':
                out += "\\\"";
                break;
            // The backslash is escaped too, so that a literal backslash followed by n cannot be
            // confused with a real newline in the output.
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}



}  // namespace

const std::vector<AppSelfTests::AccountRowSource>& AppSelfTests::accountRowSources() {
    // The order counts: the Account sections come first, then the User sections, as the navigation
    // lists them. The last field holds the route gaps a section still claims and is empty in these
    // entries. A section added to either group needs an entry at the matching place.
    static const std::vector<AccountRowSource> inventory{
        {SettingsSection::security, "device", {}},  {SettingsSection::tokens, "device", {}},
        {SettingsSection::devices, "device", {}},   {SettingsSection::connections, "device", {}},
        {SettingsSection::advanced, "device", {}},  {SettingsSection::profile, "device", {}},
        {SettingsSection::perks, "public", {}},     {SettingsSection::support, "local", {}},
    };
    return inventory;
}

void AppSelfTests::accountRowSourceContracts() {
    const std::vector<AccountRowSource>& inventory = accountRowSources();
    std::vector<SettingsSection> expected = SettingsSection::sections(SettingsGroup::account);
    const std::vector<SettingsSection> user = SettingsSection::sections(SettingsGroup::user);
    // Appending the User group after the Account group yields the one sequence the inventory is
    // compared with.
    expected.insert(expected.end(), user.begin(), user.end());
    std::vector<SettingsSection> sections;
    for (const AccountRowSource& entry : inventory) {
        sections.push_back(entry.section);
    }
    // Vectors compare by length, order and content, so a missing, repeated or swapped section
    // fails here.
    check(sections == expected, rowSourceSuite,
           "the row-source inventory is not the Account and User sections in order");
    for (const AccountRowSource& entry : inventory) {
        // The kind is plain text, so the compiler cannot catch a misspelling. This check limits it
        // to the three known words.
        check(entry.kind == "local" || entry.kind == "device" || entry.kind == "public",
               rowSourceSuite, std::string(entry.section.slug()) + " claims an unknown source kind");
    }
    std::vector<std::string> gaps;
    // Gaps from the whole inventory are gathered before the check, so one failure message names
    // them together.
    for (const AccountRowSource& entry : inventory) {
        gaps.insert(gaps.end(), entry.gaps.begin(), entry.gaps.end());
    }
    check(gaps.empty(), rowSourceSuite, "a section still claims a route gap: " + listed(gaps));
    std::vector<SettingsSection> publicSections;
    for (const AccountRowSource& entry : inventory) {
        if (entry.kind == "public") {
            publicSections.push_back(entry.section);
        }
    }
    // Compares with a one-element list, which fails both when another section becomes public and
    // when perks stops being so.
    check(publicSections == std::vector<SettingsSection>{SettingsSection::perks}, rowSourceSuite,
           "the public-source sections are not exactly Promotions & Referrals");

    // The payload type plays no part in whether a state is a refusal, so a plain int is enough
    // here.
    for (const AccountReadState<int>& refusal :
         {AccountReadState<int>::unavailable(brokerGap()), AccountReadState<int>::sessionEnded("s"),
          AccountReadState<int>::routeRefused("r"), AccountReadState<int>::failed("f")}) {
        check(refusal.isRefusal(), rowSourceSuite, "a refusal state does not report itself as one");
        countHolding();
    }
    // Loading, signed out and a value must stay outside the refusal group, or a row would show an
    // error where nothing has gone wrong.
    for (const AccountReadState<int>& state :
         {AccountReadState<int>::loading(), AccountReadState<int>::signedOut(),
          AccountReadState<int>::of(1)}) {
        check(!state.isRefusal(), rowSourceSuite, "a non-refusal state reports itself as a refusal");
    }

    {
        // Built over the production client and transport, and only read: a fresh model asks
        // the account service nothing before a card asks it.
        auto client = std::make_shared<DeviceAccountClient>(
            DeviceAccountClient::serviceOrigin(), std::make_shared<AccountKeychainStore>(),
            std::make_shared<URLSessionAccountTransport>());
        // The model is const, so only its const members can be called on it here.
        const AccountSettingsModel model(client, std::make_shared<URLSessionAccountTransport>());
        check(model.linkPhase().kind == LinkPhase::Case::loading, rowSourceSuite,
               "a fresh model does not start in the loading phase");
        // Loading means the link is not known yet, and an unknown link must not count as linked.
        check(!model.isLinked(), rowSourceSuite, "a loading model claims to be linked");
    }

    const LinkedAccountSummary summary{std::string(fixtureEmail), "Fixture Mac", "ABCD1234"};
    // Eight reads and the phase each must become. Only a value holding a summary is linked. A
    // value holding nothing means the read worked and found no account, so it becomes signedOut
    // just like the signed-out state. The four refusals become failed and keep their words, with
    // the unavailable one taking the sentence of its gap.
    const std::vector<std::pair<LinkRead, LinkPhase>> table{
        {LinkRead::loading(), {LinkPhase::Case::loading, std::nullopt, {}}},
        {LinkRead::of(summary), {LinkPhase::Case::linked, summary, {}}},
        {LinkRead::of(std::nullopt), {LinkPhase::Case::signedOut, std::nullopt, {}}},
        {LinkRead::signedOut(), {LinkPhase::Case::signedOut, std::nullopt, {}}},
        {LinkRead::failed("could not read"), {LinkPhase::Case::failed, std::nullopt, "could not read"}},
        {LinkRead::sessionEnded("session gone"),
         {LinkPhase::Case::failed, std::nullopt, "session gone"}},
        {LinkRead::routeRefused("route said no"),
         {LinkPhase::Case::failed, std::nullopt, "route said no"}},
        {LinkRead::unavailable(brokerGap()),
         {LinkPhase::Case::failed, std::nullopt, brokerGap().sentence()}},
    };
    for (const auto& [read, phase] : table) {
        // The whole phase is compared, so the right case with a lost summary or a changed sentence
        // also fails.
        check(AccountSettingsModel::linkPhase(read) == phase, rowSourceSuite,
               "a " + debugForm(read) + " link read did not resolve to " + debugForm(phase));
    }
    // Looks at the same table from the other side: a row whose phase is not signedOut must not
    // hold a read that means signed out.
    for (const auto& [read, phase] : table) {
        if (phase.kind == LinkPhase::Case::signedOut) {
            continue;
        }
        // Signed out can be spelled in two ways, as the state itself or as a value with an empty
        // optional. The pointer is tested first because a loading read, for example, has no value
        // to look into.
        const bool readsSignedOut = read.kind() == LinkRead::Case::signedOut ||
                                    (read.value() != nullptr && !read.value()->has_value());
        check(!readsSignedOut, rowSourceSuite, "a non-signed-out read rendered as signed out");
    }
}

void AppSelfTests::rowPatternContracts() {
    const std::string emptyReason = "No email is recorded.";
    // An absent value must stay absent in the fact and leave the reason available for the row to
    // show.
    const SettingsFact empty("a", "Email", std::nullopt, emptyReason);
    check(!empty.value.has_value(), rowPatternSuite, "a nil value is not an empty state");
    check(empty.emptyReason == emptyReason, rowPatternSuite,
           "an empty row does not render its reason");
    // Blank text counts as no value. A tab followed by a space, for instance, trims to nothing and
    // must give the same empty state as an absent value.
    for (const std::string_view blank : {"", "   ", "\n", "\t "}) {
        const SettingsFact fact("b", "Email", std::string(blank), emptyReason);
        check(!fact.value.has_value(), rowPatternSuite,
               "\"" + debugQuoted(blank) + "\" rendered as a value");
    }
    const std::string address(fixtureEmail);
    // Two spaces on both sides must be removed while the text between them stays unchanged.
    const SettingsFact padded("c", "Email", "  " + address + "  ", emptyReason);
    check(padded.value.has_value(), rowPatternSuite, "a real value rendered as an empty state");
    check(padded.value == address, rowPatternSuite, "a value is not trimmed");
    // The label is built from the trimmed value, so the padding must not come back in what
    // assistive technology reads out.
    check(padded.accessibilityText() == "Email, " + address, rowPatternSuite,
           "the row's accessible label is not label then value");

    const std::vector<AccountRouteGap>& gaps = AccountRouteGap::all();
    std::vector<std::string> gapRoutes;
    for (const AccountRouteGap& gap : gaps) {
        gapRoutes.push_back(gap.route);
    }
    check(gaps.empty(), rowPatternSuite, "a route gap came back: " + listed(gapRoutes));
    // The sentence is tested on a gap made up on the spot, because the real list is expected to be
    // empty and would leave the wording unchecked.
    const std::string sentence =
        AccountRouteGap{"GET /api/example", "Something is not readable here", "a stated reason"}
            .sentence();
    const std::string_view ending = "Manage it on the web for now.";
    // The length is tested first because the subtraction is unsigned. For a sentence shorter than
    // the ending it would wrap to a huge position, and compare would throw.
    check(sentence.size() >= ending.size() &&
               sentence.compare(sentence.size() - ending.size(), ending.size(), ending) == 0,
           rowPatternSuite, "a gap no longer offers the web");
    check(contains(sentence, "a stated reason"), rowPatternSuite,
           "a gap no longer renders its own reason");
    check(!contains(sentence, "not this Mac's device session"), rowPatternSuite,
           "the gap sentence carries BL-086's now-false claim about the Worker");
    // The phrase occurs only in the gap's reason, as its route says "the Quorvane broker". Finding
    // it therefore shows that the reason reached the sentence.
    check(contains(brokerGap().sentence(), "credential broker"), rowPatternSuite,
           "the broker gap does not name the broker");
    // The broker is not an account route, so its gap must stay out of the list that describes
    // those.
    check(std::find(gaps.begin(), gaps.end(), brokerGap()) == gaps.end(), rowPatternSuite,
           "the broker gap is in the account route-gap list");
    countHolding();
    const std::vector<std::string>& reachable = AccountRouteGap::reachableRoutes();
    // A route cannot be both reached and reported as a gap. The comparison is on exact text, so
    // method and path must be written the same way in both lists.
    for (const std::string& route : reachable) {
        check(std::none_of(gaps.begin(), gaps.end(),
                            [&](const AccountRouteGap& gap) { return gap.route == route; }),
               rowPatternSuite, route + " is reached by this build and still has a route gap");
    }
    // Routes that the account cards depend on. This asks only that they are listed, so further
    // reachable routes do not fail it.
    for (const std::string_view route :
         {"GET /api/account", "GET /api/devices", "GET /api/account/connections",
          "GET /api/referrals/me", "GET /api/activity", "GET /api/mfa/status"}) {
        check(std::find(reachable.begin(), reachable.end(), route) != reachable.end(),
               rowPatternSuite,
               std::string(route) + " is read by this build and is not in the reachable list");
    }
    // Checked apart from the routes above so that a failure can say which card is left without
    // data.
    check(std::find(reachable.begin(), reachable.end(), "GET /api/account/deletion-request") !=
               reachable.end(),
           rowPatternSuite,
           "the deletion status route is not in the reachable list, so the Advanced card cannot "
           "fill in");
    const std::vector<std::string>& unreachable = AccountRouteGap::unreachableRoutes();
    check(unreachable.empty(), rowPatternSuite,
           "an unreachable route came back: " + listed(unreachable));
}

void AppSelfTests::settingsSecurityCopyContracts() {
    const std::string_view confirmation = SettingsSecurityCopy::signOutConfirmation;
    countHolding();
    // The text is lowered first so that a capitalised form is caught, and searching for the bare
    // word also catches "revoked".
    check(!contains(lower(confirmation), "revoke"), securityCopySuite,
           "the sign-out confirmation states the account-side revoke as a fact again");
    check(contains(confirmation, "device session"), securityCopySuite,
           "the sign-out confirmation stopped naming the device session it clears");
    // Names what signing out leaves alone. The words are looked up in the text as written, without
    // lowering it, so the confirmation has to carry them in this form.
    for (const std::string_view word : {"vault", "projects", "provider keys"}) {
        check(contains(confirmation, word), securityCopySuite,
               "the sign-out confirmation stopped naming \"" + std::string(word) +
                   "\" as untouched");
    }
}

}  // namespace quorvane
