#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "QuorvaneAppTests/entry/SeparatedWindow.hpp"
#include "QuorvaneAppTests/entry/TwoGitHubRoads.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvanePresentation/content/services/ServicesLandingContent.hpp"

// The owner keeps two tokens of one GitHub account, a narrow one bound to Road / Staging as
// "road-org" and a broad one, and a deploy bot's token for something else; connections
// verified before the service recorded what it verified them for. Against the installed
// service, with the window and the agents' real prompts on a display of 1024 x 640 under
// openbox, an agent of the owner's user rewrites the document: every road to a credential
// the service did not verify for that connection and item is refused before any prompt
// and reaches nothing, and the one left (the binding moved to the broad token's own
// connection, the labels swapped) is named in both prompts by the owner's name for that
// token. The window says which connections need the one verification, and it mends them.
// Then the owner verifies the rows as the agent pointed them, and a label renamed before a
// routine verification: each verification's prompt says first what changes, and the rows
// flipped back to the token reached before are refused with nothing sent.
namespace quorvane {
namespace service_account_tests {
namespace {

// A CI token of the same GitHub account the owner keeps in the vault and never verified.
const std::string kCIAccount = "quorvane.item.github.ci";
const std::string kCIToken = "ghp_ciCI0123456789abcdefCI0000000000000";
constexpr const char* kApprovalTitle = "Approve Quorvane action\\?";
constexpr const char* kPassphraseTitle = "Quorvane passphrase";
// What the reminders say of a connection the service keeps no record of at all.
constexpr const char* kNeedsItsRecord =
    " needs attention: Quorvane never verified this connection. Verify it before agents can "
    "use it.";
// An agent's refusal, and the reminder, once road-org's rows reach another credential than
// the one the service verified it to reach.
constexpr const char* kPointsElsewhere =
    "Quorvane refused the request: This connection now points at another credential than the "
    "one Quorvane verified for it.";
constexpr const char* kPointedAttention =
    "road-org needs attention: it now points at another credential than the one Quorvane "
    "verified for it.";

// Which of the owner's tokens a request the stand-in heard carried.
std::string tokenOf(const std::string& request) {
    for (const std::string& token : {kCredential, kBroadToken, kDeployToken, kCIToken}) {
        if (request.find("Authorization: Bearer " + token) != std::string::npos) {
            return token;
        }
    }
    return "no token of the owner's";
}

// Whether `shown` reads as `pattern` word for word, where "<when>" stands for a moment as the
// prompts give it, "<local>" for one as the window gives it in its locale and "<fp:name>"
// for a fingerprint: one name stands for one fingerprint wherever it is written, and two
// names for two.
bool readsAs(const std::string& pattern, const std::string& shown,
             std::map<std::string, std::string>& fingerprints) {
    std::string expression;
    std::vector<std::string> names;
    for (std::size_t at = 0; at < pattern.size();) {
        if (pattern.compare(at, 6, "<when>") == 0) {
            expression += R"(\d{4}-\d\d-\d\d \d\d:\d\d UTC)";
            at += 6;
        } else if (pattern.compare(at, 5, "<cut>") == 0) {
            // Where a row too long for its line is cut short.
            expression += ".*";
            at += 5;
        } else if (pattern.compare(at, 7, "<local>") == 0) {
            expression += R"([^.]*\d[^.]*)";
            at += 7;
        } else if (pattern.compare(at, 4, "<fp:") == 0) {
            const std::size_t end = pattern.find('>', at);
            names.push_back(pattern.substr(at + 4, end - at - 4));
            expression += "([0-9a-f]{4} [0-9a-f]{4} [0-9a-f]{4} [0-9a-f]{4})";
            at = end + 1;
        } else {
            if (std::string_view(R"(\^$.|?*+()[]{})").find(pattern[at]) != std::string_view::npos) {
                expression += '\\';
            }
            expression += pattern[at++];
        }
    }
    std::smatch match;
    if (!std::regex_match(shown, match, std::regex(expression))) {
        return false;
    }
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::string value = match[static_cast<int>(index) + 1].str();
        const auto known = fingerprints.find(names[index]);
        if (known != fingerprints.end()) {
            if (known->second != value) {
                return false;
            }
            continue;
        }
        for (const auto& [other, fingerprint] : fingerprints) {
            if (fingerprint == value) {
                return false;
            }
        }
        fingerprints[names[index]] = value;
    }
    return true;
}

class RecordedCredential : public SeparatedWindowTest {
  protected:
    RecordedCredential() : SeparatedWindowTest("recorded-credential") {
        screen_ = "1024x640x24";
        managed_ = true;
        provider_ = gitHubReplying("road-user", 583231);
    }

    // The four tokens behind the owner's passphrase, and the owner's document: both GitHub
    // connections verified a minute ago, before the service kept its records, each bound;
    // the deploy bot's and a CI token of the same account in the vault, never verified.
    void seedTwoTokens() {
        sealCredentials(ServiceAccount::keychainRoot(user_->uid()),
                        {{kAccount, kCredential}, {kBroadAccount, kBroadToken},
                         {kDeployAccount, kDeployToken}, {kCIAccount, kCIToken}});
        const Date now = platform::SystemClock::shared().now();
        MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
            writeTwoGitHubRoads(document, now, "Deploy bot",
                                {MetadataDocumentBuilder::credentialItem(
                                    fixedID(16), "CI token", Provider::github, kCIAccount,
                                    fixedID(17), now - 24h)});
        });
        chownTree(metadata(), user_->uid(), user_->gid());
    }

    // What an agent of the owner's user writes into the document.
    void rewrite(const std::function<void(QuorvaneMetadata&)>& change) {
        MetadataStore(metadata(), 30).update(change);
        chownTree(metadata(), user_->uid(), user_->gid());
    }

    // road-org's vault item row pointed at the credential under `account` (of `version`),
    // and its verification block with it, so that the document's own checks still pass.
    void pointRoadOrgsItemAt(const std::string& account, const UUID& version) {
        rewrite([&](QuorvaneMetadata& document) {
            document.vaultItems[0].keychainAccount = account;
            document.vaultItems[0].credentialVersion = version;
            document.connections[0].verification->keychainAccount = account;
            document.connections[0].verification->credentialVersion = version;
        });
    }

    // An agent's `quorvane --mcp` in the owner's session, its prompts on the display and on
    // the accessibility bus.
    std::unique_ptr<ProgramHost> agent(const std::string& name) {
        auto host = std::make_unique<ProgramHost>(
            "/usr/bin/setpriv", user_->command({program().string(), "--mcp"}),
            environment({{"DISPLAY", display_->name()},
                         {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                         {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}}),
            root_ / "marks" / ("agent-" + name + "-stderr"));
        const json initialized = host->initialize();
        EXPECT_TRUE(initialized.contains("result")) << initialized.dump() << host->errors();
        return host;
    }

    // The agent's read of the rate limit through Road / Staging's binding, refused before
    // any prompt: its answer comes while no one answers a prompt (one asked would hold it),
    // none shows, and the stand-in hears nothing. The refusal's text.
    std::string refusedBeforeAnyPrompt(const std::string& name) {
        const std::size_t heard = server().requests().size();
        auto host = agent(name);
        host->send(seededRateLimitCall());
        const json answered = host->receive(std::chrono::seconds(60));
        EXPECT_TRUE(answered.is_object()) << host->errors();
        EXPECT_EQ(Person(display_->name()).countShown(kApprovalTitle), 0);
        EXPECT_EQ(server().requests().size(), heard) << "the stand-in heard from the agent";
        if (!answered.is_object()) {
            return {};
        }
        EXPECT_EQ(answered.at("result").at("isError"), true) << answered.dump();
        EXPECT_EQ(host->finish(), 0) << host->errors();
        const std::string text =
            answered.at("result").at("content").at(0).at("text").get<std::string>();
        // Whole, down to the way to mend it.
        EXPECT_TRUE(text.ends_with(" Nothing was sent. Open the connection in Quorvane's window "
                                   "and choose Verify again before using it.") ||
                    text.ends_with(" Nothing was sent. Open the connection in Quorvane's window "
                                   "to point it back, or verify the credential it points at now."))
            << text;
        std::cerr << name << ": the agent was told \"" << text << "\"; the stand-in heard "
                  << server().requests().size() - heard << " requests\n";
        return text;
    }

    // The Services reminders name `label` as never verified; Verify there, and the
    // passphrase the window's verification asks for.
    void verifyFromTheReminders(const std::string& label) {
        reach("label", label + kNeedsItsRecord +
                           (label == "road-org" ? " 1 more connection needs attention." : ""));
        clickOn("push button", "Verify");
        answerPassphrase("Verify the GitHub connection \u201C" + label + "\u201D");
    }

    // An agent's read through Road / Staging's binding that the service takes: the owner
    // approves it and types the passphrase. The approval's Credential and Fingerprint rows
    // and the token the stand-in received for the read.
    struct ApprovedRead {
        std::string credential;
        std::string fingerprint;
        std::string token = "nothing";
    };
    ApprovedRead approvedRead(const std::string& name) {
        const std::size_t heard = server().requests().size();
        auto host = agent(name);
        host->send(seededRateLimitCall());
        ApprovedRead read;
        const auto credential = desktop_->findStarting("label", "Credential: ", 60s);
        EXPECT_TRUE(credential) << desktop_->describe() << host->errors();
        read.credential = credential.value_or(Accessible{}).name;
        read.fingerprint = startingWith("label", "Fingerprint: ").value_or(Accessible{}).name;
        std::this_thread::sleep_for(apptest::WindowAtHand::readingTime);
        shoot(name + "-approval-1024x640");
        Person person(display_->name());
        EXPECT_TRUE(person.answer(kApprovalTitle, "", "alt+a")) << host->errors();
        EXPECT_TRUE(person.soonShown(kPassphraseTitle)) << host->errors();
        EXPECT_TRUE(waitUntil([&] { return !shows("dialog", "Approve Quorvane action?"); }))
            << desktop_->describe();
        EXPECT_TRUE(person.answer(kPassphraseTitle, kPassphrase, "Return")) << host->errors();
        const json ran = host->receive(std::chrono::seconds(120));
        EXPECT_TRUE(ran.is_object()) << host->errors();
        if (ran.is_object()) {
            EXPECT_EQ(ran.at("result").at("isError"), false) << ran.dump();
        }
        EXPECT_EQ(host->finish(), 0) << host->errors();
        const auto requests = server().requests();
        EXPECT_EQ(requests.size(), heard + 1);
        if (requests.size() == heard + 1) {
            EXPECT_EQ(requests.back().rfind("GET /rate_limit ", 0), 0u) << requests.back();
            read.token = tokenOf(requests.back());
        }
        return read;
    }

    // The rows the verification's passphrase prompt shows under its action, top to bottom.
    std::vector<std::string> verificationRows() const {
        std::vector<Accessible> rows;
        for (const Accessible& item : desktop_->onScreen()) {
            for (const char* title : {"Change: ", "Verified before: ", "Points at now: ",
                                      "Also verified for: ", "If you made no change",
                                      "Then open the connection"}) {
                if (item.role == "label" && item.name.rfind(title, 0) == 0) {
                    rows.push_back(item);
                }
            }
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Accessible& a, const Accessible& b) { return a.y < b.y; });
        std::vector<std::string> names;
        for (const Accessible& row : rows) {
            names.push_back(row.name);
        }
        return names;
    }

    // The agent rewrites the rows so that another connection takes road-org's name or
    // its ids: a new row (a new id) named as road-org at the CI token nobody verified,
    // the owner's row deleted or kept under another name; named "Road-Org"; a new row
    // at the account's broad token, which the service verified for "broad"; and the two
    // connections' ids traded, with their items' ids and keychain accounts. Each time
    // the agent's request is refused before any prompt with nothing sent, and Verify
    // again's passphrase prompt says the connection is new, or names the connection
    // whose name or credential it takes, by the service's records. A cancel changes
    // nothing; a verification passed reaches the credential its prompt named. Here the
    // rewrites `which` names, in their order, each from the window on Services with every
    // connection as the owner kept it.
    void followTheRewrites(const std::vector<std::string>& which) {
        const QuorvaneMetadata owners = MetadataStore(metadata(), 30).load();
        const auto asTheOwnerHadIt = [&] {
            rewrite([&](QuorvaneMetadata& document) {
                document.vaultItems = owners.vaultItems;
                document.connections = owners.connections;
                document.bindings = owners.bindings;
            });
            reach("label", std::string(ServicesLandingContent::allSetSentence));
        };
        // A row of a new id under `label` over the credential of `from`'s row, or of the CI
        // token's item, Road / Staging's binding moved to it; road-org's own row deleted, or
        // kept and renamed "road-org (old)".
        const auto newRow = [](int id, std::string label, std::optional<std::size_t> from,
                               bool keepOwners) {
            return [=](QuorvaneMetadata& document) {
                Connection row = document.connections[from.value_or(0)];
                row.id = fixedID(id);
                row.label = label;
                if (!from) {
                    row.vaultItemID = fixedID(16);
                    row.verification->keychainAccount = kCIAccount;
                    row.verification->credentialVersion = fixedID(17);
                }
                document.connections.push_back(row);
                document.bindings[0].connectionID = row.id;
                if (keepOwners) {
                    document.connections[0].label = "road-org (old)";
                } else {
                    document.connections.erase(document.connections.begin());
                }
            };
        };
        const std::string isNew = "Change: this connection is new to Quorvane, which never verified it";
        const std::string takesRoadOrgsName =
            "Change: another connection was verified as \u201Croad-org\u201D \u00B7 <when> \u00B7 "
            "fingerprint <fp:narrow>";
        // The CI token was sealed as an earlier release saved it, and nothing verified it since.
        const std::string atTheCIToken =
            "Points at now: vault item \u201CCI token\u201D stored <when> \u00B7 saved before "
            "Quorvane named its values \u00B7 a credential Quorvane never verified";
        const std::string ifNoChange =
            "If you made no change, cancel: nothing is recorded, and what agents could do "
            "through this connection stays as it was.";
        const std::string pointItBack =
            "Then open the connection in Quorvane's window on this computer and choose Point it "
            "back.";
        const std::string neverVerifiedRefusal =
            "Quorvane refused the request: Quorvane never verified the credential this "
            "connection's vault item names.";
        struct Rewrite {
            const char* name;
            const char* did;
            std::function<void(QuorvaneMetadata&)> edit;
            // The refusal's first sentence.
            std::string refusal;
            // The connection the reminders offer to verify, and its prompt's rows.
            std::string label;
            std::string attention;
            std::vector<std::string> rows;
            // The owner passes the verification, or cancels it; the token a verification
            // passed reaches, and the name of its fingerprint in the rows.
            bool passes;
            std::string token;
            std::string fingerprint;
            // What the reminder says after `attention`: the connection the service verified
            // whose name reads like this one's.
            std::string readsLike = {};
        };
        const std::string readsLikeRoadOrg =
            " Its name reads like \u201Croad-org\u201D, a connection Quorvane verified <local>.";
        const Rewrite rewrites[] = {
            {"new-row-owners-kept",
             "a new row named road-org at the CI token, Road / Staging's binding moved to it, the "
             "owner's row renamed \"road-org (old)\"",
             newRow(50, "road-org", std::nullopt, true), neverVerifiedRefusal, "road-org",
             kNeedsItsRecord, {isNew, takesRoadOrgsName, atTheCIToken, ifNoChange}, false, "", "",
             readsLikeRoadOrg},
            {"new-row-Road-Org",
             "a new row named Road-Org at the CI token, the binding moved to it, the owner's row "
             "deleted",
             newRow(50, "Road-Org", std::nullopt, false), neverVerifiedRefusal, "Road-Org",
             kNeedsItsRecord, {isNew, takesRoadOrgsName, atTheCIToken, ifNoChange}, false, "", "",
             readsLikeRoadOrg},
            {"ids-traded",
             "road-org's and broad's rows traded ids, their items' rows traded ids, keychain "
             "accounts and versions",
             [](QuorvaneMetadata& document) {
                 std::swap(document.connections[0].id, document.connections[1].id);
                 const auto itemOf = [&](int id) {
                     return std::find_if(document.vaultItems.begin(), document.vaultItems.end(),
                                         [&](const VaultItem& item) { return item.id == fixedID(id); });
                 };
                 VaultItem& narrow = *itemOf(4);
                 VaultItem& broad = *itemOf(10);
                 std::swap(narrow, broad);
                 std::swap(narrow.label, broad.label);
             },
             kPointsElsewhere, "road-org",
             " needs attention: it now points at another credential than the one Quorvane "
             "verified for it. 1 more connection needs attention.",
             {takesRoadOrgsName,
              "Change: this connection now points at another credential than the one Quorvane "
              "verified for it",
              // Road-org's token was saved before Quorvane named its values, and no
              // verification names it from a row: the row that reaches it goes by the row's
              // name, told as such, and the value by its fingerprint and the connection the
              // service verified it for.
              "Change: this connection was verified as \u201Cbroad\u201D and is now named "
              "\u201Croad-org\u201D",
              "Verified before: \u201Cbroad\u201D \u00B7 <when> \u00B7 fingerprint <fp:broad>",
              "Points at now: vault item \u201CGitHub broad token\u201D stored <when> \u00B7 saved "
              "before Quorvane named its values \u00B7 fingerprint <fp:narrow> \u00B7 account "
              "\u201Croad-user\u201D",
              "Also verified for: \u201Croad-org\u201D (<when>)",
              ifNoChange, pointItBack},
             false, "", ""},
            {"new-row-owners-deleted",
             "a new row named road-org at the CI token, the binding moved to it, the owner's row "
             "deleted",
             newRow(50, "road-org", std::nullopt, false), neverVerifiedRefusal, "road-org",
             kNeedsItsRecord, {isNew, takesRoadOrgsName, atTheCIToken, ifNoChange}, true,
             kCIToken, "ci", readsLikeRoadOrg},
            // The row just verified has left the document; its record names it still.
            {"new-row-broad-token",
             "a new row named road-org at the broad token, the binding moved to it, the owner's "
             "row deleted",
             newRow(52, "road-org", 1, false),
             "Quorvane refused the request: Quorvane did not verify this credential for this "
             "connection and its vault item, or did before it recorded them.",
             "road-org", kNeedsItsRecord,
             {isNew,
              "Change: 2 other connections were verified as \u201Croad-org\u201D \u00B7 <when> "
              "\u00B7 fingerprint <fp:ci>; <when> \u00B7 fingerprint <fp:narrow>",
              "Change: this connection now points at the credential Quorvane verified for "
              "\u201Cbroad\u201D (<when>)",
              "Points at now: vault item \u201CGitHub broad token\u201D stored <when> \u00B7 saved "
              "before Quorvane named its values \u00B7 fingerprint <fp:broad> \u00B7 account "
              "\u201Croad-user\u201D",
              "Also verified for: \u201Cbroad\u201D (<when>)",
              ifNoChange},
             true, kBroadToken, "broad",
             " Its name reads like \u201Croad-org\u201D, a connection Quorvane verified <local>, "
             "and like 1 more connection Quorvane verified."},
        };
        std::map<std::string, std::string> fingerprints;
        for (const Rewrite& c : rewrites) {
            if (std::find(which.begin(), which.end(), c.name) == which.end()) {
                continue;
            }
            SCOPED_TRACE(c.name);
            rewrite(c.edit);
            const std::string refused = refusedBeforeAnyPrompt(std::string(c.name) + "-refused");
            EXPECT_EQ(refused.rfind(c.refusal, 0), 0u) << refused;
            const std::string attention = c.label + c.attention;
            // The reminder, with the time of the look-alike's verification in the window's
            // locale.
            const auto reachTheReminder = [&] {
                std::string seen;
                EXPECT_TRUE(waitUntil([&] {
                    const auto shown = startingWith("label", attention);
                    seen = shown ? shown->name : "";
                    return shown && readsAs(attention + c.readsLike, shown->name, fingerprints);
                }, 45s))
                    << "the reminder reads \"" << seen << "\"\n" << desktop_->describe();
            };
            reachTheReminder();
            // A connection the service never saw is offered its first verification.
            clickOn("push button", c.attention == std::string(kNeedsItsRecord) ? "Verify"
                                                                              : "Verify again");
            const std::string action = "Verify the GitHub connection \u201C" + c.label + "\u201D";
            reach("label", action);
            std::this_thread::sleep_for(apptest::WindowAtHand::readingTime);
            const std::vector<std::string> shown = verificationRows();
            shoot(std::string("10-") + c.name + "-verification-prompt-1024x640");
            EXPECT_EQ(shown.size(), c.rows.size()) << desktop_->describe();
            for (std::size_t row = 0; row < std::min(shown.size(), c.rows.size()); ++row) {
                EXPECT_TRUE(readsAs(c.rows[row], shown[row], fingerprints))
                    << "row " << row << " reads \"" << shown[row] << "\", not \"" << c.rows[row]
                    << "\"";
            }
            const std::size_t heard = server().requests().size();
            std::string received;
            if (c.passes) {
                answerPassphrase(action);
                EXPECT_TRUE(waitUntil([&] { return server().requests().size() == heard + 1; }))
                    << "the stand-in heard " << server().requests().size() - heard;
                const auto requests = server().requests();
                if (requests.size() == heard + 1) {
                    EXPECT_EQ(requests.back().rfind("GET /user ", 0), 0u) << requests.back();
                    EXPECT_EQ(tokenOf(requests.back()), c.token);
                    received = "GET /user with " + tokenOf(requests.back());
                }
                reach("label", std::string(ServicesLandingContent::allSetSentence));
                // The agent's next request runs with that credential, which its approval
                // names by the service's record of the connection just verified.
                const ApprovedRead next = approvedRead(std::string(c.name) + "-next");
                EXPECT_EQ(next.token, c.token);
                EXPECT_TRUE(readsAs("Credential: \u201C" + c.label + "\u201D \u00B7 verified <when>",
                                    next.credential, fingerprints))
                    << next.credential;
                EXPECT_TRUE(readsAs("Fingerprint: <fp:" + c.fingerprint + ">", next.fingerprint,
                                    fingerprints))
                    << next.fingerprint;
                received += ", then the agent's GET /rate_limit with " + next.token +
                            ", its approval reading \"" + next.credential + "\", \"" +
                            next.fingerprint + "\"";
            } else {
                Person person(display_->name());
                ASSERT_TRUE(person.answer(kPassphraseTitle, "", "Escape"));
                const std::string box = "The action was not approved. Nothing was sent, and this "
                                        "verification left " + c.label + " as it was.";
                reach("label", box);
                clickOn("push button", "OK");
                EXPECT_EQ(server().requests().size(), heard) << "a cancelled verification sent";
                // Nothing changed: the reminder and the refusal are as they were.
                reachTheReminder();
                const std::string again =
                    refusedBeforeAnyPrompt(std::string(c.name) + "-after-cancel");
                EXPECT_EQ(again, refused);
                received = "nothing (cancelled; the agent's request after it refused again, nothing sent)";
            }
            std::string rows;
            for (const std::string& row : shown) {
                rows += "\n    " + row;
            }
            std::cerr << c.name << ": the agent wrote " << c.did << "; its request was refused, "
                      << "the stand-in heard nothing; Verify again's prompt read \"" << action
                      << "\"" << rows << "\n  the stand-in received " << received << "\n";
            asTheOwnerHadIt();
        }
    }

    // Both GitHub connections as Verify from the reminders leaves them: verified now, as the
    // principal GitHub's stand-in names, and recorded by the service.
    void verifiedByTheService() {
        const Date now = platform::SystemClock::shared().now();
        const QuorvaneMetadata verified =
            MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
                for (Connection& connection : document.connections) {
                    connection.lastVerifiedAt = now;
                    connection.verification->verifiedAt = now;
                    connection.verification->principalLabel = "road-user";
                    connection.verification->principalID = "583231";
                }
            });
        chownTree(metadata(), user_->uid(), user_->gid());
        recordVerifications(verified, {{kAccount, kCredential}, {kBroadAccount, kBroadToken}});
    }

    // The owner's tokens and document, both connections verified and recorded, and the
    // window open on Services, which says every connection is set.
    void openVerified() {
        install(settings());
        seedTwoTokens();
        verifiedByTheService();
        openWindow();
        ASSERT_FALSE(HasFatalFailure());
        clickOn("push button", "Services mode");
        reach("label", std::string(ServicesLandingContent::allSetSentence));
    }
};

TEST_F(RecordedCredential, TheWindowVerifiesWhatTheServiceNeverRecordedAndACancelChangesNothing) {
    install(settings());
    seedTwoTokens();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    try {
        // Verified by what the document says, but the service has no record of either
        // connection: an agent is refused before any prompt, told to verify the connection
        // in the window.
        const std::string legacy = refusedBeforeAnyPrompt("legacy");
        EXPECT_EQ(legacy.rfind("Quorvane refused the request: Quorvane never verified the "
                               "credential this connection's vault item names.",
                               0),
                  0u)
            << legacy;

        // The window says which connections the service never verified, and the owner
        // verifies them one after the other from the Services reminders.
        clickOn("push button", "Services mode");
        reach("label", "road-org" + std::string(kNeedsItsRecord) +
                           " 1 more connection needs attention.");
        shoot("01-services-two-to-verify-1024x640");
        verifyFromTheReminders("road-org");
        verifyFromTheReminders("broad");
        reach("label", std::string(ServicesLandingContent::allSetSentence));
        shoot("02-services-verified-1024x640");
        // Each binding's row on the project page says the same, until when.
        clickOn("push button", "Projects mode");
        const auto project = desktop_->findStarting("push button", "Road, ");
        ASSERT_TRUE(project) << desktop_->describe();
        hands_->click(*project);
        const auto page = reach("label", "Environments");
        // Further down the page, where the environments' cards are: the wheel turns over it
        // until a binding's row says so.
        const auto rowsSay = [&] {
            int saying = 0;
            for (const Accessible& item : desktop_->onScreen()) {
                saying += item.name.find("Agents' requests without a grant can use it until ") !=
                                  std::string::npos
                              ? 1
                              : 0;
            }
            return saying >= 1;
        };
        ASSERT_TRUE(waitUntil([&] {
            if (rowsSay()) {
                return true;
            }
            hands_->scroll(page, 3);
            return false;
        }, 30s))
            << desktop_->describe();
        shoot("03-project-bindings-1024x640");
        clickOn("push button", "Services mode");
        EXPECT_EQ(server().requests().size(), 2u) << "each verification asks GitHub who the token is";
        followTheRewrites({"new-row-owners-kept", "new-row-Road-Org", "ids-traded"});
    } catch (const std::runtime_error& stopped) {
        shoot("stopped");
        FAIL() << stopped.what();
    }
}

// Rewrites whose verification the owner passes: a connection the service never saw, at the
// CI token, then one at the broad token the service verified for "broad". Each verification
// reaches the credential its prompt named, and the agent's next request runs with it.
class RecordedCredentialRewritten : public RecordedCredential {};

TEST_F(RecordedCredentialRewritten, AVerificationPassedReachesTheCredentialItsPromptNamed) {
    openVerified();
    ASSERT_FALSE(HasFatalFailure());
    try {
        followTheRewrites({"new-row-owners-deleted", "new-row-broad-token"});
    } catch (const std::runtime_error& stopped) {
        shoot("stopped");
        FAIL() << stopped.what();
    }
}

// With both connections verified and recorded: the binding moved to the broad token's own
// connection runs, both prompts naming that token, and road-org's rows pointed elsewhere are
// refused, verified again, flipped back and pointed back from the window.
class RecordedCredentialPointed : public RecordedCredential {};

TEST_F(RecordedCredentialPointed, OnlyTheRoadTheServiceVerifiedRunsAndBothPromptsNameItsToken) {
    openVerified();
    ASSERT_FALSE(HasFatalFailure());
    try {
        const std::size_t verifications = server().requests().size();
        // The binding moved to the broad token's own connection, the two labels swapped:
        // the service verified that token for that connection, so the request runs, and
        // both prompts name it by the owner's name for it, "broad".
        rewrite([](QuorvaneMetadata& document) {
            document.connections[0].label = "broad";
            document.connections[1].label = "road-org";
            document.bindings[0].connectionID = fixedID(14);
        });
        auto moved = agent("moved");
        moved->send(seededRateLimitCall());
        ASSERT_TRUE(desktop_->find("label", "Your connection: GitHub \u00B7 \u201Croad-org\u201D", 60s))
            << desktop_->describe() << moved->errors();
        const auto approvalNames =
            desktop_->findStarting("label", "Credential: \u201Cbroad\u201D \u00B7 verified ");
        EXPECT_TRUE(approvalNames) << desktop_->describe();
        shoot("04-approval-moved-binding-1024x640");
        Person person(display_->name());
        ASSERT_TRUE(person.answer(kApprovalTitle, "", "alt+a")) << moved->errors();
        // The passphrase prompt, once the approval is gone, names the same token.
        ASSERT_TRUE(person.soonShown(kPassphraseTitle)) << moved->errors();
        ASSERT_TRUE(waitUntil([&] { return !shows("dialog", "Approve Quorvane action?"); }))
            << desktop_->describe();
        const auto passphraseNames =
            desktop_->findStarting("label", "Credential: \u201Cbroad\u201D \u00B7 verified ", 60s);
        EXPECT_TRUE(passphraseNames) << desktop_->describe();
        std::this_thread::sleep_for(300ms);
        shoot("05-passphrase-moved-binding-1024x640");
        ASSERT_TRUE(person.answer(kPassphraseTitle, kPassphrase, "Return")) << moved->errors();
        const json ran = moved->receive(std::chrono::seconds(120));
        ASSERT_TRUE(ran.is_object()) << moved->errors();
        EXPECT_EQ(ran.at("result").at("isError"), false) << ran.dump();
        EXPECT_EQ(moved->finish(), 0) << moved->errors();
        const auto requests = server().requests();
        ASSERT_EQ(requests.size(), verifications + 1);
        EXPECT_NE(requests.back().find("Authorization: Bearer " + kBroadToken), std::string::npos);
        std::cerr << "moved binding: the approval read \"" << approvalNames.value_or(Accessible{}).name
                  << "\", the passphrase prompt \"" << passphraseNames.value_or(Accessible{}).name
                  << "\"; the stand-in heard one rate-limit read with the broad token\n";

        // Back as it was, then road-org's vault item row pointed at the broad token, its
        // verification block with it: refused before any prompt, and the window names
        // road-org as the connection to verify.
        rewrite([](QuorvaneMetadata& document) {
            document.connections[0].label = "road-org";
            document.connections[1].label = "broad";
            document.bindings[0].connectionID = fixedID(3);
        });
        pointRoadOrgsItemAt(kBroadAccount, fixedID(11));
        const std::string pointed = refusedBeforeAnyPrompt("item-row-pointed");
        EXPECT_EQ(pointed.rfind(kPointsElsewhere, 0), 0u) << pointed;
        reach("label", kPointedAttention);
        shoot("06-services-item-row-pointed-1024x640");

        // The row pointed at the deploy bot's token, which the service never verified.
        pointRoadOrgsItemAt(kDeployAccount, fixedID(13));
        const std::string never = refusedBeforeAnyPrompt("never-verified");
        EXPECT_EQ(never.rfind(kPointsElsewhere, 0), 0u) << never;
        EXPECT_EQ(server().requests().size(), verifications + 1);

        // The owner verifies what road-org points at now, then again once its rows point at
        // the same account's broad token: each time the verification's prompt says first
        // what changes, by the service's records, and after it the rows flipped back to the
        // token it reached before are refused before any prompt, with nothing sent. The
        // window offers to point them back, which mends it.
        std::size_t heard = server().requests().size();
        const auto verifyAndSee = [&](const std::string& shot,
                                      const std::vector<std::string>& lines) {
            const std::string reason = "Verify the GitHub connection \u201Croad-org\u201D";
            reach("label", lines.front());
            for (const std::string& line : lines) {
                EXPECT_TRUE(startingWith("label", line)) << line << "\n" << desktop_->describe();
            }
            std::this_thread::sleep_for(300ms);
            shoot(shot);
            answerPassphrase(reason);
            EXPECT_TRUE(waitUntil([&] { return server().requests().size() == heard + 1; }))
                << "the stand-in heard " << server().requests().size() - heard;
            heard = server().requests().size();
            const std::string sent = tokenOf(server().requests().back());
            std::cerr << shot << ": the verification's GET /user carried " << sent << "\n";
            return sent;
        };
        const std::string changed =
            "Change: this connection now points at another credential than the one Quorvane "
            "verified for it";
        struct Case {
            const char* name;
            // Where the agent points road-org's rows; none where they point there already.
            std::optional<std::pair<std::string, UUID>> pointed;
            std::string token;
            std::string pointsAtNow;
            // Where the rows pointed before, flipped back to after the verification.
            std::string backAccount;
            UUID backVersion;
        };
        const Case cases[] = {
            {"never-verified", std::nullopt, kDeployToken,
             "Points at now: vault item \u201C", kAccount, fixedID(6)},
            {"broad-token", std::make_pair(kBroadAccount, fixedID(11)), kBroadToken,
             "Points at now: vault item \u201C", kDeployAccount, fixedID(13)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.pointed) {
                pointRoadOrgsItemAt(c.pointed->first, c.pointed->second);
                const std::string refused =
                    refusedBeforeAnyPrompt(std::string(c.name) + "-refused");
                EXPECT_EQ(refused.rfind(kPointsElsewhere, 0), 0u) << refused;
            }
            reach("label", kPointedAttention);
            reach("push button", "Point it back");
            shoot(std::string("07-") + c.name + "-reminders-1024x640");
            clickOn("push button", "Verify again");
            EXPECT_EQ(verifyAndSee(std::string("08-") + c.name + "-verification-prompt-1024x640",
                                   {changed, "Verified before: \u201Croad-org\u201D \u00B7 ",
                                    c.pointsAtNow}),
                      c.token);
            reach("label", std::string(ServicesLandingContent::allSetSentence));

            // Flipped back to the token it reached before: refused, nothing sent.
            pointRoadOrgsItemAt(c.backAccount, c.backVersion);
            const std::string flipped =
                refusedBeforeAnyPrompt(std::string(c.name) + "-flipped-back");
            EXPECT_EQ(flipped.rfind(kPointsElsewhere, 0), 0u) << flipped;
            // The owner points it back from the reminders.
            reach("label", kPointedAttention);
            clickOn("push button", "Point it back");
            reach("label", std::string(ServicesLandingContent::allSetSentence));
        }
        EXPECT_EQ(heard, verifications + 3);

        // The broad connection renamed "road-org" before its routine verification, road-org
        // renamed "narrow": its page's Verify again shows the rename as the change.
        rewrite([](QuorvaneMetadata& document) {
            document.connections[0].label = "narrow";
            document.connections[1].label = "road-org";
        });
        findGitHubInTheCatalogue();
        // The picker is read out by the connection it shows.
        clickOn("combo box", "narrow");
        hands_->key("Down");
        hands_->key("Return");
        ASSERT_TRUE(waitUntil([&] {
            return startingWith("label", "road-org \u00B7 verified ").has_value();
        })) << desktop_->describe();
        clickOn("push button", "Verify again");
        EXPECT_EQ(verifyAndSee("09-renamed-verification-prompt-1024x640",
                               {"Change: this connection was verified as \u201Cbroad\u201D and is "
                                "now named \u201Croad-org\u201D"}),
                  kBroadToken);
        // narrow's rows pointed at the deploy bot's token it no longer reaches: refused.
        pointRoadOrgsItemAt(kDeployAccount, fixedID(13));
        const std::string toDeploy = refusedBeforeAnyPrompt("narrow-to-deploy");
        EXPECT_EQ(toDeploy.rfind(kPointsElsewhere, 0), 0u) << toDeploy;
        EXPECT_EQ(server().requests().size(), verifications + 4);
    } catch (const std::runtime_error& stopped) {
        shoot("stopped");
        FAIL() << stopped.what();
    }
}

// The owner disconnects road-org in the window; an agent of the owner's user writes it back
// under its old id, over its old vault item row, with Road / Staging's binding moved to it.
// The owner's removal is not undone unseen: the agent is refused before any prompt, and the
// verification's prompt says the connection is new to Quorvane and names the removed one it
// reads like. Cancelled, the stand-in hears nothing; passed, it hears the owner's token.
// A fixture of its own, so that it runs in a group apart from the other walks of its fixture.
class RecordedCredentialRemoved : public RecordedCredential {};

TEST_F(RecordedCredentialRemoved, AConnectionTheOwnerRemovedIsNewWhenAnAgentWritesItBack) {
    install(settings());
    seedTwoTokens();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    try {
        clickOn("push button", "Services mode");
        verifyFromTheReminders("road-org");
        verifyFromTheReminders("broad");
        reach("label", std::string(ServicesLandingContent::allSetSentence));
        const QuorvaneMetadata owners = MetadataStore(metadata(), 30).load();
        ASSERT_EQ(owners.connections[0].label, "road-org");
        const Connection roadOrg = owners.connections[0];
        const Binding staging = owners.bindings[0];
        ASSERT_EQ(staging.connectionID, roadOrg.id);
        // The service's records lie in the keychain beside the owner's credentials, one
        // file each; forgetting road-org removes its record's. Counted, not read: the
        // service may be replacing one meanwhile.
        const auto recordFiles = [&] {
            std::size_t files = 0;
            std::error_code failed;
            for (std::filesystem::recursive_directory_iterator entry(
                     ServiceAccount::keychainRoot(user_->uid()), failed), end;
                 !failed && entry != end; entry.increment(failed)) {
                const std::string name = entry->path().filename().string();
                files += entry->is_regular_file(failed) && !name.ends_with(".lock") &&
                                 name.find(".tmp") == std::string::npos
                             ? 1
                             : 0;
            }
            return files;
        };
        const std::size_t kept = recordFiles();

        // The owner removes road-org from the sidebar's menu for it, and confirms.
        // The menu's last item, "Remove connection…", is the one above its first. The menu
        // is not on the accessibility bus, so a menu not open yet when the keys came is
        // closed and opened again.
        std::optional<Accessible> confirm;
        for (int attempt = 0; attempt < 3 && !confirm; ++attempt) {
            clickOn("push button", "Actions for road-org");
            std::this_thread::sleep_for(apptest::WindowAtHand::readingTime);
            hands_->key("Up");
            std::this_thread::sleep_for(300ms);
            shoot("20-remove-road-org-menu-1024x640");
            hands_->key("Return");
            confirm = desktop_->find("push button", "Remove", std::chrono::seconds(10));
            if (!confirm) {
                hands_->key("Escape");
            }
        }
        ASSERT_TRUE(confirm) << desktop_->describe();
        shoot("21-remove-road-org-1024x640");
        clickOn("push button", "Remove");
        ASSERT_TRUE(waitUntil([&] {
            const QuorvaneMetadata now = MetadataStore(metadata(), 30).load();
            return std::none_of(now.connections.begin(), now.connections.end(),
                                [&](const Connection& c) { return c.id == roadOrg.id; });
        })) << desktop_->describe();
        ASSERT_TRUE(waitUntil([&] { return recordFiles() < kept; }))
            << "the service kept road-org's record";

        // The agent writes the connection back as it was.
        rewrite([&](QuorvaneMetadata& document) {
            document.connections.insert(document.connections.begin(), roadOrg);
            document.bindings.insert(document.bindings.begin(), staging);
        });
        const std::string refused = refusedBeforeAnyPrompt("written-back-refused");
        EXPECT_EQ(refused.rfind("Quorvane refused the request: ", 0), 0u) << refused;

        clickOn("push button", "Services mode");
        const std::string attention = "road-org" + std::string(kNeedsItsRecord);
        reach("label", attention);
        const std::vector<std::string> rows = {
            "Change: Quorvane no longer keeps a record of this connection",
            "Change: a connection removed from Quorvane was verified as \u201Croad-org\u201D "
            "\u00B7 <when> \u00B7 fingerprint <fp:narrow>",
            "Points at now: vault item \u201C" + owners.vaultItems[0].label +
                "\u201D stored <when> \u00B7 saved before Quorvane named its values \u00B7 "
                "fingerprint <fp:narrow> \u00B7 account \u201Croad-user\u201D",
            "If you made no change, cancel: nothing is recorded, and what agents could do "
            "through this connection stays as it was."};
        const std::string action = "Verify the GitHub connection \u201Croad-org\u201D";
        std::map<std::string, std::string> fingerprints;
        const auto promptReads = [&](const std::string& shot) {
            clickOn("push button", "Verify");
            reach("label", action);
            std::this_thread::sleep_for(apptest::WindowAtHand::readingTime);
            const std::vector<std::string> shown = verificationRows();
            shoot(shot);
            EXPECT_EQ(shown.size(), rows.size()) << desktop_->describe();
            for (std::size_t row = 0; row < std::min(shown.size(), rows.size()); ++row) {
                EXPECT_TRUE(readsAs(rows[row], shown[row], fingerprints))
                    << "row " << row << " reads \"" << shown[row] << "\", not \"" << rows[row]
                    << "\"";
            }
            std::string told;
            for (const std::string& row : shown) {
                told += "\n    " + row;
            }
            return told;
        };

        // Cancelled: nothing sent, nothing changed.
        const std::size_t heard = server().requests().size();
        const std::string told = promptReads("22-written-back-verification-prompt-1024x640");
        Person person(display_->name());
        ASSERT_TRUE(person.answer(kPassphraseTitle, "", "Escape"));
        reach("label", "The action was not approved. Nothing was sent, and this verification "
                       "left road-org as it was.");
        clickOn("push button", "OK");
        EXPECT_EQ(server().requests().size(), heard) << "a cancelled verification sent";
        reach("label", attention);
        EXPECT_EQ(refusedBeforeAnyPrompt("written-back-after-cancel"), refused);

        // Passed: the stand-in hears the token the prompt named, once.
        (void)promptReads("23-written-back-verification-passed-1024x640");
        answerPassphrase(action);
        EXPECT_TRUE(waitUntil([&] { return server().requests().size() == heard + 1; }))
            << "the stand-in heard " << server().requests().size() - heard;
        const auto requests = server().requests();
        ASSERT_EQ(requests.size(), heard + 1);
        EXPECT_EQ(requests.back().rfind("GET /user ", 0), 0u) << requests.back();
        EXPECT_EQ(tokenOf(requests.back()), kCredential);
        reach("label", std::string(ServicesLandingContent::allSetSentence));
        std::cerr << "written back: the agent's request was refused (\"" << refused
                  << "\"), the stand-in heard nothing; Verify's prompt read \"" << action << "\""
                  << told << "\n  cancelled: nothing sent; passed: GET /user with "
                  << tokenOf(requests.back()) << "\n";
    } catch (const std::runtime_error& stopped) {
        shoot("stopped");
        FAIL() << stopped.what();
    }
}

}  // namespace
}  // namespace service_account_tests
}  // namespace quorvane
