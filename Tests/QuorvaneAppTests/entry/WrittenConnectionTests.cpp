#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/Spawn.hpp"
#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "QuorvaneAppTests/entry/SeparatedWindow.hpp"
#include "QuorvaneAppTests/entry/TwoGitHubRoads.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

// The owner keeps road-org (bound to Road / Staging) and a broad token's connection (bound
// to Road / Production), both verified, and a deploy bot's token in the vault. Against the
// installed service, with the window and its prompts on a display of 1024 x 640 under
// openbox, the owner runs Connect another and Replace credential, pasting a new token and
// typing the passphrase once, into the save's prompt. Meanwhile a program of the owner's
// user watches the document every two milliseconds, and the moment a connection names an
// item row the document did not have, rewrites that row to the deploy bot's token (its id
// and name kept), or moves a binding onto the connection: the flow ends refused with
// nothing sent, never verified, and nothing the owner kept before is lost when the panel
// is closed. Without that program, each flow asks once and ends verified, and GitHub's
// stand-in hears only the pasted token.
namespace quorvane {
namespace service_account_tests {
namespace written_connection_tests {

const std::string kPastedToken = "ghp_pastedPASTED0123456789abcdefPASTED";
// admin-org, another GitHub account of the owner's, where a walk has it.
const std::string kAdminAccount = "quorvane.item.github.admin";
const std::string kAdminToken = "ghp_adminADMIN0123456789abcdefADMIN000";
constexpr const char* kPassphraseTitle = "Quorvane passphrase";
constexpr const char* kSaveReason = "Quorvane wants to save a protected value.";
constexpr const char* kRewrittenEnding =
    " changed while Quorvane verified it: another program rewrote it. Nothing was sent and your "
    "connection is as it was. Try again.";
// The same of a new connection, which the flow takes back whole.
constexpr const char* kRewrittenNewEnding =
    " changed while Quorvane verified it: another program rewrote it. Nothing was sent and no "
    "connection was kept. Try again.";
// Replace credential on a connection another program pointed elsewhere after the panel opened.
constexpr const char* kChangedWhileOpen =
    "The connection \u201Croad-org\u201D changed while the panel was open: another program "
    "pointed it elsewhere. Nothing was changed. Close this panel and choose Point it back on the "
    "connection's page, then replace the credential again.";

// Which of the owner's tokens a request the stand-in heard carried.
std::string tokenOf(const std::string& request) {
    const std::pair<const std::string*, const char*> tokens[] = {
        {&kPastedToken, "the pasted token"},
        {&kCredential, "road-org's token"},
        {&kBroadToken, "the broad token"},
        {&kDeployToken, "the deploy bot's token"},
        {&kAdminToken, "admin-org's token"}};
    for (const auto& [token, name] : tokens) {
        if (request.find("Authorization: Bearer " + *token) != std::string::npos) {
            return name;
        }
    }
    return "no token of the owner's";
}

// The program of the owner's user that races the window: it reads metadata.json whenever
// the file changes (looked at every 2 ms), and the first time a connection names a vault
// item row the document did not have when it started, rewrites the document at once, under
// the document's lock as any program of the owner's may: "item" points that row at the
// keychain account and version of the deploy bot's row, its id and name kept; "old" and
// "new" point a row at two other tokens (see below); "binding" moves the binding it is
// given onto that connection. It writes what it did, and how long
// it took from seeing the row to the rewrite in place, to its report, and stops there, or
// when told to.
constexpr const char* kRacingAgent = R"PY(
import fcntl, json, os, sys, time
directory, mode, argument, report = sys.argv[1:5]
path = os.path.join(directory, "metadata.json")
def load():
    with open(path, "rb") as f:
        return json.load(f)
def same(a, b):
    return str(a).lower() == str(b).lower()
known = {str(item["id"]).lower() for item in load()["vaultItems"]}
open(report + ".ready", "w").close()
seen = None
deadline = time.monotonic() + 300
while time.monotonic() < deadline and not os.path.exists(report + ".stop"):
    try:
        st = os.stat(path)
    except FileNotFoundError:
        time.sleep(0.002)
        continue
    key = (st.st_ino, st.st_mtime_ns, st.st_size)
    if key == seen:
        time.sleep(0.002)
        continue
    seen = key
    noticed = time.time_ns()
    try:
        document = load()
    except ValueError:
        seen = None
        continue
    target = next((c for c in document["connections"]
                   if str(c["vaultItemID"]).lower() not in known), None)
    if target is None:
        continue
    lock = os.open(os.path.join(directory, "metadata.lock"), os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.flock(lock, fcntl.LOCK_EX)
    document = load()
    target = next(c for c in document["connections"] if same(c["id"], target["id"]))
    did = ""
    was = {}
    if mode in ("old", "new"):
        # A row's account and fields pointed at two other tokens of the owner's, its id and
        # name kept: "old" the row the connection named before the flow, "new" the row the
        # flow wrote.
        if mode == "old":
            old, donor, extra = argument.split("|")
            row = next(i for i in document["vaultItems"] if i["keychainAccount"] == old)
        else:
            donor, extra = argument.split("|")
            row = next(i for i in document["vaultItems"]
                       if same(i["id"], target["vaultItemID"]))
            old = row["keychainAccount"]
        was = {"account": old, "label": row["label"]}
        row["keychainAccount"] = donor
        fields = row.get("fields") or []
        for field in fields:
            if field.get("keychainAccount") == old:
                field["keychainAccount"] = donor
        added = dict(fields[0]) if fields else {"key": "Token", "isSecret": True}
        added["id"] = "6F0C1E2D-0000-4000-8000-0000000000AA"
        added["key"] = "Extra"
        added["keychainAccount"] = extra
        added.pop("credentialVersion", None)
        row["fields"] = fields + [added]
        did = "pointed the " + mode + " row " + row["label"] + " at " + donor + " and " + extra
    elif mode == "item":
        donor = next(i for i in document["vaultItems"] if i["keychainAccount"] == argument)
        row = next(i for i in document["vaultItems"] if same(i["id"], target["vaultItemID"]))
        row["keychainAccount"] = donor["keychainAccount"]
        row["credentialVersion"] = donor.get("credentialVersion")
        did = "pointed item row " + row["label"] + " at " + argument
    else:
        binding = next(b for b in document["bindings"] if same(b["id"], argument))
        binding["connectionID"] = target["id"]
        did = "moved binding " + argument + " onto " + target["label"]
    written = path + ".agent"
    with open(written, "w") as f:
        json.dump(document, f)
    os.chmod(written, 0o600)
    os.replace(written, path)
    fcntl.flock(lock, fcntl.LOCK_UN)
    os.close(lock)
    done = time.time_ns()
    with open(report, "w") as f:
        json.dump({"did": did, "connection": target["label"], "was": was,
                   "afterTheWindowsWriteMs": (noticed - st.st_mtime_ns) / 1e6,
                   "rewroteWithinMs": (done - noticed) / 1e6}, f)
    break
)PY";

class WrittenConnectionFlows : public SeparatedWindowTest {
  protected:
    WrittenConnectionFlows() : SeparatedWindowTest("written-connection") {
        screen_ = "1024x640x24";
        managed_ = true;
        provider_ = gitHubReplying("road-user", 583231);
    }

    // The three tokens behind the owner's passphrase; road-org bound to Road / Staging and
    // broad bound to Road / Production, both verified a minute ago and recorded by the
    // service; the deploy bot's token in the vault, never verified.
    void seedTheOwnersTokens() {
        sealCredentials(ServiceAccount::keychainRoot(user_->uid()),
                        {{kAccount, kCredential},
                         {kBroadAccount, kBroadToken},
                         {kDeployAccount, kDeployToken}});
        const Date now = platform::SystemClock::shared().now();
        const QuorvaneMetadata seeded =
            MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
                writeTwoGitHubRoads(document, now, "Deploy bot token");
            });
        chownTree(metadata(), user_->uid(), user_->gid());
        recordVerifications(seeded, {{kAccount, kCredential}, {kBroadAccount, kBroadToken}});
    }

    // For a fixture that seeds its walks' rows as it sets up: the display's tools and the
    // stand-in found, and the service installed; false where the walk goes no further.
    bool setUpInstalled() {
        SeparatedWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return false;
        }
        install(settings());
        return !HasFatalFailure();
    }

    // The racing program, started as the owner's user and ready once it has read the
    // document as it is; told to stop and waited for however the case ends.
    struct RacingAgent {
        std::filesystem::path report;
        pid_t pid = -1;
        ~RacingAgent() {
            if (pid > 0) {
                apptest::writeText(report.string() + ".stop", "");
                (void)apptest::waitFor(pid, std::chrono::seconds(10));
            }
        }
        // What it did, once it did it.
        std::optional<json> outcome() const {
            if (!std::filesystem::exists(report)) {
                return std::nullopt;
            }
            return platform::parseJSON(apptest::readText(report));
        }
    };
    std::unique_ptr<RacingAgent> startRacingAgent(const std::string& name, const std::string& mode,
                                                  const std::string& argument) {
        auto agent = std::make_unique<RacingAgent>();
        agent->report = root_ / "marks" / ("racing-" + name + ".json");
        const auto log = root_ / "marks" / ("racing-" + name + ".log");
        chownTree(root_ / "marks", user_->uid(), user_->gid());
        const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        agent->pid = apptest::spawn(
            "/usr/bin/setpriv",
            user_->command({"/usr/bin/python3", "-c", kRacingAgent, metadata().string(), mode,
                            argument, agent->report.string()}),
            environment(), -1, output, output);
        if (output >= 0) {
            ::close(output);
        }
        const auto ready = agent->report.string() + ".ready";
        EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(ready); }, 30s))
            << apptest::readText(log);
        return agent;
    }

    // The owner's rows as they were before a case, written back after it.
    void asTheOwnerHadIt(const QuorvaneMetadata& owners) {
        MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
            document.vaultItems = owners.vaultItems;
            document.connections = owners.connections;
            document.bindings = owners.bindings;
        });
        chownTree(metadata(), user_->uid(), user_->gid());
    }

    // The GitHub page, found as a person finds it: through the services' search.
    void openTheGitHubPage(const std::string& roadOrgs = "road-org \u00B7 verified ") {
        clickOn("push button", "Services mode");
        findGitHubInTheCatalogue();
        ASSERT_TRUE(waitUntil([&] { return startingWith("label", roadOrgs).has_value(); }))
            << desktop_->describe();
    }

    // Whether words holding `words` come on screen within `limit`.
    bool soonSays(const std::string& words, std::chrono::seconds limit = 60s) {
        return waitUntil(
            [&] {
                return desktop_->waitForOne(
                           [&](const Accessible& item) {
                               return item.name.find(words) != std::string::npos;
                           },
                           std::chrono::milliseconds(0))
                    .has_value();
            },
            limit);
    }

    // A refusal in `words` the panel comes to show with no passphrase asked, shot as `shot`.
    void refusedWithNothingAsked(const std::string& words, const std::string& shot) {
        Person person(display_->name());
        const bool refused = soonSays(words);
        const bool asked = person.shows(kPassphraseTitle);
        shoot(shot + "-1024x640");
        EXPECT_TRUE(refused) << ::testing::PrintToString(panelWords());
        EXPECT_FALSE(asked) << "the owner was asked";
        if (asked) {
            std::cerr << "asked:" << ::testing::PrintToString(promptRows()) << "\n";
            person.answer(kPassphraseTitle, "", "Escape");
        }
    }

    // Replace credential on road-org's page, as the owner reaches it: the Connection tab, and
    // the button below the connection's rows.
    // The page is built again as the window reads a document the walk has just written,
    // back on its first tab: the tab is chosen again until its rows show.
    // With `pointsAt`, only once the tab shows road-org pointing at the item of that name: the
    // document the test wrote just before is read by the window at its next look, and a panel
    // opened over the one before would fix its target by that one. `roadOrgs` is how the
    // page names road-org once it shows.
    // `pageShot`, where given, names a shot of the page as the owner presses the button.
    void openReplaceCredential(const std::string& pointsAt = {},
                               const std::string& roadOrgs = "road-org \u00B7 verified ",
                               const std::string& pageShot = {}) {
        openTheGitHubPage(roadOrgs);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        std::optional<Accessible> rows;
        while (!rows && std::chrono::steady_clock::now() < deadline) {
            const auto tab = desktop_->waitForOne(
                [](const Accessible& item) {
                    return item.name == "Connection" &&
                           (item.role == "page tab" || item.role == "push button" ||
                            item.role == "radio button");
                },
                std::chrono::seconds(20));
            ASSERT_TRUE(tab) << desktop_->describe();
            hands_->click(*tab);
            rows = desktop_->waitForOne(
                [](const Accessible& item) { return item.role == "label" && item.name == "Principal"; },
                std::chrono::seconds(5));
            if (rows && !pointsAt.empty() &&
                !desktop_->waitForOne(
                    [&](const Accessible& item) { return item.role == "label" && item.name == pointsAt; },
                    std::chrono::seconds(2))) {
                rows.reset();
            }
        }
        ASSERT_TRUE(rows) << desktop_->describe();
        if (!pageShot.empty()) {
            shoot(pageShot);
        }
        clickOn("push button", "Replace credential", reach("label", "Principal"));
    }

    // The words on screen inside the connect panel, top to bottom: its labels, and the
    // named parts (the steps, a failure's box) a screen reader reads out.
    std::vector<std::string> panelWords() const {
        const auto panel = desktop_->waitForOne(
            [](const Accessible& item) { return item.name == "GitHub connection panel"; },
            apptest::WindowAtHand::lookLimit);
        std::vector<Accessible> found;
        if (!panel) {
            return {};
        }
        for (const Accessible& item : desktop_->onScreen()) {
            const bool inside = item.x >= panel->x && item.y >= panel->y &&
                                item.x + item.width <= panel->x + panel->width &&
                                item.y + item.height <= panel->y + panel->height;
            const bool read = item.role == "label" || item.role == "filler" ||
                              item.role == "panel";
            if (inside && read && !item.name.empty() && item.name != panel->name) {
                found.push_back(item);
            }
        }
        std::stable_sort(found.begin(), found.end(), [](const Accessible& a, const Accessible& b) {
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
        std::vector<std::string> words;
        for (const Accessible& item : found) {
            words.push_back(item.name);
        }
        return words;
    }

    // The rows of the passphrase prompt showing now, top to bottom.
    std::vector<std::string> promptRows() const {
        std::vector<Accessible> rows;
        for (const Accessible& item : desktop_->onScreen()) {
            for (const char* start : {"Verify the ", "Connects ", "Replaces ", "Reconnects ",
                                      "Change: ", "Verified before: ", "Points at now: ",
                                      "Also verified for: ",
                                      "If you made no change", "Then open the connection",
                                      "Quorvane wants to ", "Delete ", "Once the new token"}) {
                if (item.role == "label" && item.name.rfind(start, 0) == 0) {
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

    // One run of a flow whose panel is open with the token pasted: Configure, the save's
    // passphrase, and whatever follows until the panel says how it ended. A later prompt is
    // read, shot and, where the flow is raced, cancelled; without a race it is answered (and
    // counted against the flow).
    struct Ending {
        std::vector<std::vector<std::string>> laterPrompts;
        std::vector<std::string> panel;
        std::vector<std::string> tokens;
        bool verified = false;
        bool refused = false;
    };
    Ending configureAndFollow(const std::string& shot, bool raced,
                              const std::function<void()>& whileTheSaveAsks = {}) {
        Ending ending;
        const std::size_t heard = server().requests().size();
        clickOn("push button", "Configure");
        if (whileTheSaveAsks) {
            // Another program acts while the owner reads the save's prompt.
            Person asked(display_->name());
            EXPECT_TRUE(asked.soonShown(kPassphraseTitle, 60s)) << desktop_->describe();
            whileTheSaveAsks();
        }
        answerPassphrase(kSaveReason);
        Person person(display_->name());
        const auto ended = [&] {
            return shows("filler", "Verify with GitHub: done") ||
                   desktop_->waitForOne(
                       [](const Accessible& item) {
                           return item.name.find("changed while Quorvane verified it") !=
                                      std::string::npos ||
                                  item.name.find(kChangedWhileOpen) != std::string::npos ||
                                  item.name.find("was not approved") != std::string::npos;
                       },
                       std::chrono::milliseconds(0))
                       .has_value();
        };
        for (int asked = 0; asked < 3; ++asked) {
            if (!waitUntil([&] { return ended() || person.shows(kPassphraseTitle); }, 90s)) {
                ADD_FAILURE() << shot << ": the flow never ended\n" << desktop_->describe();
                break;
            }
            if (!person.shows(kPassphraseTitle)) {
                break;
            }
            std::this_thread::sleep_for(apptest::WindowAtHand::readingTime);
            ending.laterPrompts.push_back(promptRows());
            shoot(shot + "-prompt-" + std::to_string(asked + 1) + "-1024x640");
            if (raced) {
                EXPECT_TRUE(person.answer(kPassphraseTitle, "", "Escape"));
            } else {
                EXPECT_TRUE(person.answer(kPassphraseTitle, kPassphrase, "Return"));
            }
            waitUntil([&] { return !person.shows(kPassphraseTitle); }, 20s);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ending.panel = panelWords();
        shoot(shot + "-ending-1024x640");
        for (const std::string& words : ending.panel) {
            ending.verified = ending.verified || words.ends_with(" is connected and verified.");
            ending.refused = ending.refused ||
                             words.find("changed while Quorvane verified it") != std::string::npos;
        }
        const auto requests = server().requests();
        for (std::size_t index = heard; index < requests.size(); ++index) {
            const std::string& request = requests[index];
            ending.tokens.push_back(request.substr(0, request.find(" HTTP/")) + " with " +
                                    tokenOf(request));
        }
        return ending;
    }

    // The ending as the report's table gives it.
    static void tell(const std::string& flow, const std::string& agent, const Ending& ending,
                     const std::optional<json>& raced, const std::string& shot) {
        std::cerr << "| " << flow << " | " << agent;
        if (raced) {
            std::cerr << " (" << raced->value("did", std::string()) << ", "
                      << raced->value("afterTheWindowsWriteMs", 0.0) << " ms after the window's "
                      << "write, in " << raced->value("rewroteWithinMs", 0.0) << " ms)";
        }
        std::cerr << " | prompts after the save's:";
        if (ending.laterPrompts.empty()) {
            std::cerr << " none";
        }
        for (const auto& rows : ending.laterPrompts) {
            std::cerr << " [";
            for (const std::string& row : rows) {
                std::cerr << " \"" << row << "\"";
            }
            std::cerr << " ]";
        }
        // The panel from its steps down: what it says of this run.
        std::cerr << " | panel:";
        bool steps = false;
        for (const std::string& words : ending.panel) {
            steps = steps || words == "CONNECTING";
            if (steps && !words.empty() && words != "CONNECTING") {
                std::cerr << " \"" << words << "\"";
            }
        }
        std::cerr << " | stand-in:";
        if (ending.tokens.empty()) {
            std::cerr << " nothing";
        }
        for (const std::string& token : ending.tokens) {
            std::cerr << " " << token << ";";
        }
        std::cerr << " | " << shot << "-*.png |\n";
    }

    // The keychain's files the owner had before a case: none of them may go when a raced
    // flow's panel is closed, whatever the rows came to say.
    std::set<std::string> keychainNames() const {
        std::set<std::string> names;
        for (const auto& [path, contents] : keychainFiles()) {
            names.insert(path);
        }
        return names;
    }

    // Closes the panel after a refusal as the owner would: Cancel, which removes what the
    // attempt saved, a deletion's passphrase answered if one is asked. With `kept`, the files
    // the owner had before the flow, and a deletion answered, waits (bounded) until one of
    // the files the flow made is gone: the service deletes once the panel has closed, on slow
    // cores after the walk's next look, and a file on its way out was then read as one the
    // owner kept when the next case began.
    void cancelThePanel(const std::string& shot, const std::set<std::string>* kept = nullptr) {
        std::set<std::string> made;
        if (kept != nullptr) {
            for (const std::string& name : keychainNames()) {
                if (!kept->contains(name)) {
                    made.insert(name);
                }
            }
        }
        // Where trying again cannot help, the panel's one button is Close, which does what
        // Cancel does.
        clickOn("push button", shows("push button", "Cancel") || !shows("push button", "Close")
                                   ? "Cancel"
                                   : "Close");
        Person person(display_->name());
        if (person.soonShown(kPassphraseTitle, 5s)) {
            std::this_thread::sleep_for(apptest::WindowAtHand::readingTime);
            std::vector<std::string> rows = promptRows();
            shoot(shot + "-cancel-prompt-1024x640");
            std::cerr << shot << ": Cancel asked:";
            for (const std::string& row : rows) {
                std::cerr << " \"" << row << "\"";
            }
            std::cerr << "\n";
            EXPECT_TRUE(person.answer(kPassphraseTitle, kPassphrase, "Return"));
            waitUntil([&] { return !person.shows(kPassphraseTitle); }, 20s);
            if (!made.empty()) {
                waitUntil(
                    [&] {
                        const std::set<std::string> names = keychainNames();
                        return std::any_of(made.begin(), made.end(), [&](const std::string& name) {
                            return !names.contains(name);
                        });
                    },
                    30s);
            }
        }
        EXPECT_TRUE(waitUntil(
            [&] {
                return !desktop_
                            ->waitForOne(
                                [](const Accessible& item) {
                                    return item.name == "GitHub connection panel";
                                },
                                std::chrono::milliseconds(0))
                            .has_value();
            },
            20s))
            << desktop_->describe();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // Whether the owner's value under `account` still opens with the passphrase, read from
    // the service's keychain as the service reads it.
    const std::string stagingAccount = "quorvane.item.staging-deploy";
    const std::string stagingToken = "ghp_stagingSTAGING0123456789abcdefSTAG";

    // The owner's tokens, as seedTheOwnersTokens leaves them, and a "Staging deploy token"
    // besides, never verified: its row. `earlierRelease`: the service's records as the
    // release before values were named kept them, the credentials' records alone. `more`:
    // further rows, never verified, each with its token.
    VaultItem seedAStagingToken(bool earlierRelease = false,
                                const std::vector<std::pair<VaultItem, std::string>>& more = {}) {
        std::map<std::string, std::string> sealed = {{kAccount, kCredential},
                                                     {kBroadAccount, kBroadToken},
                                                     {kDeployAccount, kDeployToken},
                                                     {stagingAccount, stagingToken}};
        for (const auto& [row, token] : more) {
            sealed.emplace(row.keychainAccount, token);
        }
        sealCredentials(ServiceAccount::keychainRoot(user_->uid()), sealed);
        const Date now = platform::SystemClock::shared().now();
        const VaultItem staging = MetadataDocumentBuilder::credentialItem(
            fixedID(16), "Staging deploy token", Provider::github, stagingAccount, fixedID(17),
            now - 1h);
        std::vector<VaultItem> rows = {staging};
        for (const auto& [row, token] : more) {
            rows.push_back(row);
        }
        const QuorvaneMetadata seeded =
            MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
                writeTwoGitHubRoads(document, now, "Deploy bot token", rows);
            });
        chownTree(metadata(), user_->uid(), user_->gid());
        const std::map<std::string, std::string> verified = {{kAccount, kCredential},
                                                             {kBroadAccount, kBroadToken}};
        if (!earlierRelease) {
            recordVerifications(seeded, verified);
            return staging;
        }
        const auto root = ServiceAccount::keychainRoot(user_->uid());
        chownTree(root.parent_path(), ::getuid(), ::getgid());
        const KeychainVerifiedCredentials records(std::string(KeychainVault::service),
                                                  accessGroup(),
                                                  std::make_shared<platform::Keychain>(root, nullptr));
        for (const Connection& connection : seeded.connections) {
            for (const VaultItem& item : seeded.vaultItems) {
                const auto value = verified.find(item.keychainAccount);
                if (item.id == connection.vaultItemID && value != verified.end()) {
                    testing::recordEarlierVerification(records, connection, item, value->second);
                }
            }
        }
        chownTree(root.parent_path(), account_->uid, account_->gid);
        return staging;
    }

    // Connect another on the GitHub page, Use a saved item, and the item of that name, the
    // last of the four the picker offers being the staging row, whatever it is named now.
    void chooseSaved(const std::string& name) {
        openTheGitHubPage();
        clickOn("push button", "Connect another GitHub account");
        // Read out with the count of saved items it offers.
        clickOn("push button", "Use a saved item, 4");
        clickOn("combo box", "Choose a saved protected item");
        // The picker lists the saved items in the document's order after its hint.
        const std::vector<std::string> order = {"GitHub token", "GitHub broad token",
                                                "Deploy bot token"};
        const auto at = std::find(order.begin(), order.end(), name) - order.begin();
        for (long step = 0; step <= at; ++step) {
            hands_->key("Down");
        }
        hands_->key("Return");
    }

    // Runs `step` on the service's keychain files, as the service opens them, with the
    // passphrase ready for one prompt.
    void withTheServicesKeychain(const std::function<void(KeychainVault&)>& step) {
        const auto root = ServiceAccount::keychainRoot(user_->uid());
        // The keychain opens only its own user's directories: the step opens them as the
        // service's account, while the service goes on with what the window asked of it. The
        // step touches nothing else: the owner's files are not the account's to read.
        const auto group = accessGroup();
        withFileUser(account_->uid, account_->gid, [&] {
            auto prompt = std::make_shared<platform::ScriptedOwnerPrompt>();
            prompt->enqueuePassphrase(kPassphrase);
            auto keyring = std::make_shared<platform::OwnerKeyring>(
                root, prompt, platform::PasswordHashLimits::minimum());
            KeychainVault vault(group, std::make_shared<platform::Keychain>(root, keyring));
            step(vault);
        });
    }

    // The deploy bot's and the broad token saved by this build, named as their items.
    void nameTheDeployBotsAndTheBroadTokens() {
        // The owner's document is read as the test; the keychain as the service's account.
        const std::vector<VaultItem> rows = MetadataStore(metadata(), 30).load().vaultItems;
        withTheServicesKeychain([&](KeychainVault& vault) {
            for (const VaultItem& row : rows) {
                if (row.keychainAccount == kDeployAccount || row.keychainAccount == kBroadAccount) {
                    EXPECT_TRUE(vault.name(row.keychainAccount, SavedValueName{row.id, row.label,
                                                                               row.fields.front().id()}));
                }
            }
        });
    }

    // Every value the document's rows name, saved by this build: named as its row.
    void nameEveryValue() {
        const std::vector<VaultItem> rows = MetadataStore(metadata(), 30).load().vaultItems;
        withTheServicesKeychain([&](KeychainVault& vault) {
            for (const VaultItem& row : rows) {
                EXPECT_TRUE(vault.name(row.keychainAccount,
                                       SavedValueName{row.id, row.label, row.fields.front().id()}));
            }
        });
    }

    // The entry `fromTheEnd` up from the end of the sidebar's menu for `item`, chosen, and the
    // control of `role` and `name` that comes of it; none where it did not come. The menu is
    // not on the accessibility bus, so a menu not open yet when the keys came is closed and
    // opened again.
    std::optional<Accessible> fromTheItemsMenu(const std::string& item, int fromTheEnd,
                                               const std::string& role, const std::string& name) {
        std::optional<Accessible> came;
        for (int attempt = 0; attempt < 3 && !came; ++attempt) {
            clickOn("push button", "Actions for " + item);
            std::this_thread::sleep_for(apptest::WindowAtHand::readingTime);
            for (int step = 0; step < fromTheEnd; ++step) {
                hands_->key("Up");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            hands_->key("Return");
            came = desktop_->find(role, name, std::chrono::seconds(10));
            if (!came) {
                hands_->key("Escape");
            }
        }
        return came;
    }

    // The owner's window gone, as when they quit it; restartWindow() opens it again.
    void closeTheWindow() {
        at_.reset();
        hands_.reset();
        desktop_.reset();
        window_.reset();
    }

    bool readsWithThePassphrase(const std::string& account) {
        bool read = false;
        withTheServicesKeychain([&](KeychainVault& vault) {
            try {
                read = !vault.read(account, "Read it back for the test.")
                            .withBytes([](platform::ByteView bytes) { return bytes.empty(); });
            } catch (const std::exception& error) {
                std::cerr << account << " does not read: " << error.what() << "\n";
            }
        });
        return read;
    }

    // The name the keychain keeps for the value under `account`.
    std::optional<SavedValueName> keychainName(const std::string& account) {
        std::optional<SavedValueName> named;
        withTheServicesKeychain([&](KeychainVault& vault) {
            const ValueNaming naming = vault.naming(account);
            if (naming.kind == ValueNaming::Kind::named) {
                named = naming.as;
            }
        });
        return named;
    }

    struct Race {
        const char* name;
        // "item" or "binding", and the racing program's argument; none without a race.
        std::optional<std::pair<std::string, std::string>> agent;
    };

    // Connect another's panel, opened from GitHub's page.
    void openConnectAnother() {
        openTheGitHubPage();
        clickOn("push button", "Connect another GitHub account");
    }

    // The flow's races named in `only`, in a window opened over the owner's tokens; where a
    // step stops, the screen is kept as the flow's "-stopped" picture and the test fails.
    void walkTheFlows(const char* flow, const std::function<void()>& openThePanel,
                      const std::set<std::string>& only) {
        install(settings());
        seedTheOwnersTokens();
        openWindow();
        ASSERT_FALSE(HasFatalFailure());
        try {
            runFlows(flow, openThePanel, only);
        } catch (const std::runtime_error& stopped) {
            shoot(std::string(flow) + "-stopped");
            FAIL() << stopped.what();
        }
    }

    // The races of the flow, or those of them named in `only` (each walk of a group of its own
    // within its time); each keeps its place in the table in the names of its pictures.
    void runFlows(const char* flow, const std::function<void()>& openThePanel,
                  const std::set<std::string>& only = {}) {
        const QuorvaneMetadata owners = MetadataStore(metadata(), 30).load();
        const Race races[] = {
            {"item row rewritten", std::make_pair(std::string("item"), kDeployAccount)},
            {"binding moved",
             std::make_pair(std::string("binding"),
                            (std::string(flow) == "connect-another" ? fixedID(5) : fixedID(15))
                                .toString())},
            {"none", std::nullopt},
        };
        int index = 0;
        for (const Race& race : races) {
            ++index;
            if (!only.empty() && !only.contains(race.name)) {
                continue;
            }
            SCOPED_TRACE(std::string(flow) + ", " + race.name);
            const std::string shot =
                std::string(flow) + "-" + std::to_string(index) + "-" +
                (race.agent ? race.agent->first : std::string("no-agent"));
            const std::set<std::string> kept = keychainNames();
            openThePanel();
            typeInto("Fine-grained personal access token", kPastedToken);
            std::unique_ptr<RacingAgent> agent;
            if (race.agent) {
                agent = startRacingAgent(shot, race.agent->first, race.agent->second);
            }
            const Ending ending = configureAndFollow(shot, race.agent.has_value());
            std::optional<json> raced;
            if (agent) {
                EXPECT_TRUE(waitUntil([&] { return agent->outcome().has_value(); }, 10s))
                    << "the racing program never rewrote the rows";
                raced = agent->outcome();
            }
            tell(flow, race.name, ending, raced, shot);
            if (race.agent) {
                // Nothing but the pasted token, if anything, reached GitHub, and the panel
                // ends refused, never verified.
                for (const std::string& token : ending.tokens) {
                    EXPECT_NE(token.find("the pasted token"), std::string::npos) << token;
                }
                EXPECT_FALSE(ending.verified);
                EXPECT_TRUE(ending.refused || !ending.laterPrompts.empty());
                // The refusal says the flow took back what it wrote, never to verify again.
                if (ending.refused) {
                    bool told = false;
                    const char* refusal = std::string(flow) == "connect-another"
                                              ? kRewrittenNewEnding
                                              : kRewrittenEnding;
                    for (const std::string& words : ending.panel) {
                        told = told || words.ends_with(refusal);
                        EXPECT_EQ(words.find("verify it again"), std::string::npos) << words;
                    }
                    EXPECT_TRUE(told) << ::testing::PrintToString(ending.panel);
                }
                // What the refusal left: the owner's rows as they were, and no connection
                // that reaches the agent's token through a row the flow wrote.
                const QuorvaneMetadata left = MetadataStore(metadata(), 30).load();
                EXPECT_EQ(left.connections.size(), owners.connections.size());
                for (const Connection& connection : left.connections) {
                    const auto found = std::find_if(
                        left.vaultItems.begin(), left.vaultItems.end(),
                        [&](const VaultItem& row) { return row.id == connection.vaultItemID; });
                    if (found != left.vaultItems.end() && found->keychainAccount == kDeployAccount) {
                        ADD_FAILURE() << connection.label << " reaches the agent's token through "
                                      << found->label;
                    }
                }
                for (const Connection& connection : left.connections) {
                    const auto found = std::find_if(
                        left.vaultItems.begin(), left.vaultItems.end(),
                        [&](const VaultItem& row) { return row.id == connection.vaultItemID; });
                    const VaultItem* item = found == left.vaultItems.end() ? nullptr : &*found;
                    std::cerr << shot << ": left " << connection.label << " "
                              << rawValue(connection.state) << " at "
                              << (item ? item->label + " (" + item->keychainAccount + ")"
                                       : std::string("no item"))
                              << "\n";
                }
                const std::set<std::string> beforeCancel = keychainNames();
                cancelThePanel(shot, &kept);
                const std::set<std::string> after = keychainNames();
                for (const std::string& name : beforeCancel) {
                    if (!after.contains(name)) {
                        std::cerr << shot << ": Cancel removed "
                                  << (kept.contains(name) ? "a file the owner had before: "
                                                          : "the file the flow made: ")
                                  << name << "\n";
                    }
                }
                for (const std::string& name : after) {
                    if (!kept.contains(name)) {
                        std::cerr << shot << ": the keychain still holds a file the flow made: "
                                  << name << "\n";
                    }
                }
                shoot(shot + "-closed-1024x640");
                for (const std::string& name : kept) {
                    EXPECT_TRUE(std::filesystem::exists(name))
                        << "a credential the owner kept before the flow is gone: " << name;
                }
                agent.reset();
                asTheOwnerHadIt(owners);
            } else {
                EXPECT_TRUE(ending.laterPrompts.empty()) << "the flow asked twice";
                EXPECT_TRUE(ending.verified);
                EXPECT_EQ(ending.tokens, std::vector<std::string>{"GET /user with the pasted token"});
                clickOn("push button", "Done");
            }
        }
    }
};

// The walks run as groups of the test command, each well within its time: Connect another's
// raced (this fixture's own) and with nothing racing it, Replace credential the same, Replace
// credential's deletion and target, a saved item's use and its rename, the service's records
// of a replaced connection, the names those records go by, and Vault's Delete.
class WrittenReplacementFlows : public WrittenConnectionFlows {};
class VaultOwnValues : public WrittenConnectionFlows {};
class WrittenSavedItemFlows : public WrittenConnectionFlows {};
class WrittenConnectionUnraced : public WrittenConnectionFlows {};
class WrittenReplacementUnraced : public WrittenConnectionFlows {};

TEST_F(WrittenConnectionFlows, ConnectAnotherVerifiesOnlyWhatItWroteWhateverAnotherProgramRewrites) {
    walkTheFlows("connect-another", [&] { openConnectAnother(); },
                 {"item row rewritten", "binding moved"});
}

// The same flow with no program racing it: it asks once and verifies the pasted token alone.
TEST_F(WrittenConnectionUnraced, ConnectAnotherWithNothingRacingItVerifiesThePastedToken) {
    walkTheFlows("connect-another", [&] { openConnectAnother(); }, {"none"});
}

TEST_F(WrittenReplacementFlows, ReplaceCredentialVerifiesOnlyWhatItWroteWhateverAnotherProgramRewrites) {
    walkTheFlows("replace", [&] { openReplaceCredential(); },
                 {"item row rewritten", "binding moved"});
}

// The same flow with no program racing it: it asks once and verifies the pasted token alone.
TEST_F(WrittenReplacementUnraced, ReplaceCredentialWithNothingRacingItVerifiesThePastedToken) {
    walkTheFlows("replace", [&] { openReplaceCredential(); }, {"none"});
}

// Replace credential on road-org, verified, replaces road-org's token as the service recorded
// it when the panel opened, and nothing else, whatever a program of the owner's user rewrites:
// road-org's connection pointed at the deploy bot's row while the save's prompt is up, or
// while a raced refusal waits and the owner presses Try again
// (WrittenReplacementTargetsTriedAgain), is refused with nothing rotated, sent or deleted;
// the old item row rewritten between the rotation and the deletion (its account the deploy
// bot's, a field added naming the broad token: WrittenReplacementTargetsOldRow) costs the
// owner nothing but the replaced token, and the panel tells what it kept by the keychain's
// names. Every other token still opens with the passphrase, and GitHub's stand-in hears
// nothing but the pasted token. Each of the three is a walk of its own, so that each runs as
// a group well within its time.
class WrittenReplacementTargets : public WrittenConnectionFlows {
  protected:
    // The owner's tokens, the deploy bot's and the broad token saved by this build, named as
    // their items; road-org's of an earlier release, named by nothing but the service's record
    // of the connection. The window open, and the owner's rows as they are then.
    void SetUp() override {
        if (!setUpInstalled()) {
            return;
        }
        seedTheOwnersTokens();
        nameTheDeployBotsAndTheBroadTokens();
        openWindow();
        owners_ = MetadataStore(metadata(), 30).load();
    }

    // Road-org pointed at the deploy bot's row, as an agent of the owner's writes it.
    void pointRoadOrgAtTheDeployBot() {
        MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
            for (Connection& connection : document.connections) {
                if (connection.label == "road-org") {
                    connection.vaultItemID = fixedID(12);
                }
            }
        });
        chownTree(metadata(), user_->uid(), user_->gid());
    }

    // The panel closed by Cancel after a refusal, every token still there and the owner's rows
    // as they were.
    void cancelledWithEveryTokenKept(const std::string& shot) {
        cancelThePanel(shot);
        EXPECT_TRUE(readsWithThePassphrase(kDeployAccount));
        EXPECT_TRUE(readsWithThePassphrase(kBroadAccount));
        EXPECT_TRUE(readsWithThePassphrase(kAccount));
        asTheOwnerHadIt(owners_);
    }

    // Replace credential on road-org, the token pasted, raced by a program of the owner's
    // user started in `mode` (see kRacingAgent) and followed to the panel's ending, told as
    // `rewrite`; the program left running until the walk has looked at what it did.
    struct Raced {
        std::unique_ptr<RacingAgent> agent;
        Ending ending;
    };
    Raced replaceRaced(const std::string& shot, const std::string& rewrite, const std::string& mode,
                       const std::string& argument, bool raced) {
        openReplaceCredential("GitHub token");
        typeInto("Fine-grained personal access token", kPastedToken);
        Raced run{startRacingAgent(shot, mode, argument), {}};
        run.ending = configureAndFollow(shot, raced);
        if (!waitUntil([&] { return run.agent->outcome().has_value(); }, 10s)) {
            throw std::runtime_error("the racing program never rewrote the rows");
        }
        tell("replace", rewrite, run.ending, run.agent->outcome(), shot);
        return run;
    }

    QuorvaneMetadata owners_;
};
class WrittenReplacementTargetsTriedAgain : public WrittenReplacementTargets {};
class WrittenReplacementTargetsOldRow : public WrittenReplacementTargets {};

TEST_F(WrittenReplacementTargets, ReplaceCredentialRepointedWhileTheSaveAsksIsRefusedWithNothingSent) {
    try {
        SCOPED_TRACE("re-pointed while the save's prompt is up");
        const std::string shot = "replace-target-1-while-saving";
        openReplaceCredential();
        typeInto("Fine-grained personal access token", kPastedToken);
        const Ending ending = configureAndFollow(shot, true, [&] { pointRoadOrgAtTheDeployBot(); });
        tell("replace", "road-org pointed at the deploy bot's row on the save's prompt", ending,
             std::nullopt, shot);
        EXPECT_FALSE(ending.verified);
        EXPECT_TRUE(ending.laterPrompts.empty()) << "the owner was asked again";
        EXPECT_TRUE(ending.tokens.empty()) << "the stand-in heard a token";
        EXPECT_NE(std::find(ending.panel.begin(), ending.panel.end(),
                            std::string(kChangedWhileOpen)),
                  ending.panel.end())
            << ::testing::PrintToString(ending.panel);
        cancelledWithEveryTokenKept(shot);
    } catch (const std::runtime_error& stopped) {
        shoot("replace-target-stopped");
        FAIL() << stopped.what();
    }
}

TEST_F(WrittenReplacementTargetsTriedAgain, ReplaceCredentialRepointedWhileARacedRefusalWaitsIsRefusedOnTryAgain) {
    try {
        SCOPED_TRACE("re-pointed while a raced refusal waits, then Try again");
        const std::string shot = "replace-target-2-try-again";
        Raced run = replaceRaced(shot, "new row rewritten", "item", kDeployAccount, true);
        ASSERT_TRUE(run.ending.refused) << ::testing::PrintToString(run.ending.panel);
        run.agent.reset();
        pointRoadOrgAtTheDeployBot();
        const std::size_t heard = server().requests().size();
        clickOn("push button", "Try again");
        refusedWithNothingAsked(kChangedWhileOpen, shot + "-tried-again");
        EXPECT_EQ(server().requests().size(), heard) << "the stand-in heard a token";
        cancelledWithEveryTokenKept(shot);
    } catch (const std::runtime_error& stopped) {
        shoot("replace-target-stopped");
        FAIL() << stopped.what();
    }
}

TEST_F(WrittenReplacementTargetsOldRow, ReplaceCredentialWithTheOldRowRewrittenDeletesOnlyTheReplacedToken) {
    try {
        SCOPED_TRACE("the old row rewritten between the rotation and the deletion");
        const std::string shot = "replace-target-3-old-row-rewritten";
        Raced run = replaceRaced(shot, "old row rewritten", "old",
                                 kAccount + "|" + kDeployAccount + "|" + kBroadAccount, false);
        const Ending& ending = run.ending;
        EXPECT_TRUE(ending.verified);
        EXPECT_EQ(ending.tokens, std::vector<std::string>{"GET /user with the pasted token"});
        // The deletion's prompt, if the owner was asked at all, named what it deleted.
        for (const auto& rows : ending.laterPrompts) {
            for (const std::string& row : rows) {
                EXPECT_EQ(row.find("Quorvane wants to delete"), std::string::npos) << row;
            }
        }
        const auto said = [&](const std::string& words) {
            return std::find(ending.panel.begin(), ending.panel.end(), words) != ending.panel.end();
        };
        EXPECT_TRUE(said("Quorvane kept \u201CDeploy bot token\u201D: another program "
                         "changed the rows of the replaced credential."))
            << ::testing::PrintToString(ending.panel);
        EXPECT_TRUE(said("Quorvane kept \u201CGitHub broad token\u201D: another program "
                         "changed the rows of the replaced credential."))
            << ::testing::PrintToString(ending.panel);
        clickOn("push button", "Done");
        run.agent.reset();
        EXPECT_TRUE(readsWithThePassphrase(kDeployAccount));
        EXPECT_TRUE(readsWithThePassphrase(kBroadAccount));
        EXPECT_FALSE(readsWithThePassphrase(kAccount)) << "the replaced token is still there";
    } catch (const std::runtime_error& stopped) {
        shoot("replace-target-stopped");
        FAIL() << stopped.what();
    }
}

// Replace credential on road-org where the service's record of road-org is not what the
// document says, with the deploy bot's token saved by this build and named as its item. A
// program of the owner's user points road-org at the deploy bot's row and writes every
// connection unverified before the window opens, with no word to the service: the window asks
// the service when the panel opens, whose record names road-org's own token, and the
// replacement is refused with nothing asked or sent. Or it removes road-org's row, has the
// service forget road-org, and writes the row back under its id pointed at the deploy bot's
// row (its name swapped with road-org's old row's or not), with the window open
// (WrittenReplacementRecordsForgotten, …ForgottenSwapped) or opened afterwards
// (WrittenReplacementRecordsReopened, …ReopenedSwapped): the replacement goes ahead, and deletes
// nothing, since nothing of the service's says the value was road-org's; the panel tells the
// deploy bot's token kept by the keychain's name. No prompt asks to delete anything; every
// token still opens with the passphrase, and GitHub's stand-in hears nothing but the pasted
// token.
class WrittenReplacementRecords : public WrittenConnectionFlows {
  protected:
    // The owner's tokens, the deploy bot's and the broad one named as their items.
    void seedTheRecords() {
        install(settings());
        seedTheOwnersTokens();
        nameTheDeployBotsAndTheBroadTokens();
        owners_ = MetadataStore(metadata(), 30).load();
    }
    // A program of the owner's user rewrites the document.
    void agent(const std::function<void(QuorvaneMetadata&)>& rewrite) {
        MetadataStore(metadata(), 30).update(rewrite);
        chownTree(metadata(), user_->uid(), user_->gid());
    }
    // Road-org pointed at the deploy bot's row; `swapped` swaps the two rows' names too, so
    // that the row road-org now names reads as its old one.
    static void pointAtTheDeployBot(QuorvaneMetadata& document, bool swapped) {
        for (Connection& connection : document.connections) {
            if (connection.id == fixedID(3)) {
                connection.vaultItemID = fixedID(12);
            }
        }
        if (swapped) {
            VaultItem* old = nullptr;
            VaultItem* deploy = nullptr;
            for (VaultItem& row : document.vaultItems) {
                old = row.id == fixedID(4) ? &row : old;
                deploy = row.id == fixedID(12) ? &row : deploy;
            }
            std::swap(old->label, deploy->label);
        }
    }
    void everyTokenReads() {
        EXPECT_TRUE(readsWithThePassphrase(kDeployAccount));
        EXPECT_TRUE(readsWithThePassphrase(kBroadAccount));
        EXPECT_TRUE(readsWithThePassphrase(kAccount));
    }

    struct Forgotten {
        const char* name;
        bool swapped;
        bool windowOpenedAgain;
    };
    // Road-org's row goes, the service forgets road-org at the word of a process that speaks
    // as the window, and the row comes back under its id, re-pointed; then Replace
    // credential on road-org, screenshots under `shot`.
    void replaceOnceForgotten(const Forgotten& c, const std::string& shot) {
        // The window open reads each document the program writes: once road-org has left
        // its list and come back, it holds the written-back one, which the panel fixes its
        // target by.
        const auto listsRoadOrg = [&] {
            return startingWith("push button", "road-org, GitHub").has_value();
        };
        agent([](QuorvaneMetadata& document) {
            std::erase_if(document.connections,
                          [](const Connection& row) { return row.id == fixedID(3); });
        });
        if (!c.windowOpenedAgain) {
            ASSERT_TRUE(waitUntil([&] { return !listsRoadOrg(); }, 30s)) << desktop_->describe();
        }
        const json forgot = runClient("forget");
        ASSERT_TRUE(forgot.contains("pid")) << forgot.dump() << apptest::readText(logOf("forget"));
        agent([&](QuorvaneMetadata& document) {
            document.connections = owners_.connections;
            pointAtTheDeployBot(document, c.swapped);
        });
        if (c.windowOpenedAgain) {
            restartWindow();
        } else {
            ASSERT_TRUE(waitUntil(listsRoadOrg, 30s)) << desktop_->describe();
        }
        // The window says what the service's records say of road-org now: never verified.
        openReplaceCredential({}, "road-org \u00B7 ");
        typeInto("Fine-grained personal access token", kPastedToken);
        const Ending ending = configureAndFollow(shot, false);
        tell("replace", c.name, ending, std::nullopt, shot);
        EXPECT_TRUE(ending.verified) << ::testing::PrintToString(ending.panel);
        EXPECT_EQ(ending.tokens, std::vector<std::string>{"GET /user with the pasted token"});
        // The verification's prompt, which tells the removal, is the only one after the
        // save's: nothing asks to delete anything.
        for (const auto& rows : ending.laterPrompts) {
            for (const std::string& row : rows) {
                EXPECT_NE(row.rfind("Delete ", 0), 0u) << row;
            }
        }
        const std::string keptTheDeployBot =
            "Quorvane kept \u201CDeploy bot token\u201D: Quorvane has no record of what "
            "\u201Croad-org\u201D was verified with. Delete it from the vault if you no longer "
            "need it.";
        EXPECT_NE(std::find(ending.panel.begin(), ending.panel.end(), keptTheDeployBot),
                  ending.panel.end())
            << ::testing::PrintToString(ending.panel);
        clickOn("push button", "Done");
        everyTokenReads();
        asTheOwnerHadIt(owners_);
    }
    // Each of `cases` in turn, its screenshots numbered from `first`.
    void replaceOnceForgotten(const std::vector<Forgotten>& cases, int first) {
        int index = first;
        for (const Forgotten& c : cases) {
            SCOPED_TRACE(c.name);
            replaceOnceForgotten(c, "replace-records-" + std::to_string(index++) + "-forgotten" +
                                        (c.swapped ? "-swapped" : "") +
                                        (c.windowOpenedAgain ? "-reopened" : ""));
            if (HasFatalFailure()) {
                return;
            }
        }
    }

    QuorvaneMetadata owners_;
};
// The forgotten connection written back while the window is open, with the rows' names as
// they were and swapped; and the same, where the window is opened again once the row is
// written back: each case its own group, so that no part holds its group for most of its
// limit. A swapped case begins where the other leaves the owner's rows, the service
// forgetting road-org first whatever it recorded before.
class WrittenReplacementRecordsForgotten : public WrittenReplacementRecords {};
class WrittenReplacementRecordsForgottenSwapped : public WrittenReplacementRecords {};
class WrittenReplacementRecordsReopened : public WrittenReplacementRecords {};
class WrittenReplacementRecordsReopenedSwapped : public WrittenReplacementRecords {};

TEST_F(WrittenReplacementRecords, ReplaceCredentialDeletesNothingTheServiceDidNotRecordForTheConnection) {
    seedTheRecords();
    try {
        {
            SCOPED_TRACE("written unverified and re-pointed before the window opened");
            const std::string shot = "replace-records-1-written-unverified";
            agent([&](QuorvaneMetadata& document) {
                pointAtTheDeployBot(document, false);
                for (Connection& connection : document.connections) {
                    connection.state = ConnectionState::unverified;
                }
            });
            openWindow();
            ASSERT_FALSE(HasFatalFailure());
            openReplaceCredential({}, "road-org \u00B7 ");
            typeInto("Fine-grained personal access token", kPastedToken);
            const std::size_t heard = server().requests().size();
            clickOn("push button", "Configure");
            refusedWithNothingAsked(
                "The connection \u201Croad-org\u201D does not point at the credential Quorvane "
                "verified for it, so Quorvane cannot tell which one to replace.",
                shot);
            EXPECT_EQ(server().requests().size(), heard) << "the stand-in heard a token";
            // Trying again would be refused the same way: the panel offers Close alone.
            EXPECT_FALSE(shows("push button", "Try again"));
            EXPECT_FALSE(shows("push button", "Cancel"));
            cancelThePanel(shot);
            everyTokenReads();
            asTheOwnerHadIt(owners_);
        }
    } catch (const std::runtime_error& stopped) {
        shoot("replace-records-stopped");
        FAIL() << stopped.what();
    }
}

TEST_F(WrittenReplacementRecordsForgotten, ReplaceCredentialDeletesNothingTheServiceDidNotRecordWhileTheWindowIsOpen) {
    seedTheRecords();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    try {
        // GitHub's page, whose list the window shows road-org leave and come back to.
        openTheGitHubPage();
        ASSERT_FALSE(HasFatalFailure());
        replaceOnceForgotten({{"forgotten, written back re-pointed, the window open", false, false}},
                             2);
    } catch (const std::runtime_error& stopped) {
        shoot("replace-records-stopped");
        FAIL() << stopped.what();
    }
}

TEST_F(WrittenReplacementRecordsForgottenSwapped, ReplaceCredentialDeletesNothingTheServiceDidNotRecordWhileTheWindowIsOpenWithTheNamesSwapped) {
    seedTheRecords();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    try {
        openTheGitHubPage();
        ASSERT_FALSE(HasFatalFailure());
        replaceOnceForgotten(
            {{"forgotten, written back re-pointed with the names swapped, the window open", true,
              false}},
            3);
    } catch (const std::runtime_error& stopped) {
        shoot("replace-records-swapped-stopped");
        FAIL() << stopped.what();
    }
}

TEST_F(WrittenReplacementRecordsReopened, ReplaceCredentialDeletesNothingTheServiceDidNotRecordWhenTheWindowOpensAgain) {
    seedTheRecords();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    try {
        replaceOnceForgotten(
            {{"forgotten, written back re-pointed, the window opened afterwards", false, true}}, 4);
    } catch (const std::runtime_error& stopped) {
        shoot("replace-records-reopened-stopped");
        FAIL() << stopped.what();
    }
}

TEST_F(WrittenReplacementRecordsReopenedSwapped, ReplaceCredentialDeletesNothingTheServiceDidNotRecordWhenTheWindowOpensAgainWithTheNamesSwapped) {
    seedTheRecords();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    try {
        replaceOnceForgotten({{"forgotten, written back re-pointed with the names swapped, the "
                               "window opened afterwards",
                               true, true}},
                             5);
    } catch (const std::runtime_error& stopped) {
        shoot("replace-records-reopened-swapped-stopped");
        FAIL() << stopped.what();
    }
}

// Connect another, while a program of the owner's user points the row the flow wrote at the
// deploy bot's token and adds a field naming the broad token: the verification is refused
// with nothing sent. The owner then leaves the panel, by Cancel or by Escape: either way
// the value the attempt saved is deleted, with a prompt that names it, and nothing else;
// both other tokens still open with the passphrase, no connection row is left that the flow
// wrote, and GitHub's stand-in heard nothing.
// A fixture of its own, so that it runs in a group apart from the other walk of its fixture.
class WrittenConnectionLeaving : public WrittenConnectionFlows {};

TEST_F(WrittenConnectionLeaving, LeavingARacedRefusalDeletesOnlyTheValueTheAttemptSaved) {
    install(settings());
    seedTheOwnersTokens();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    const QuorvaneMetadata owners = MetadataStore(metadata(), 30).load();
    struct Way {
        const char* name;
        std::function<void()> leave;
    };
    const Way ways[] = {
        {"cancel", [&] { clickOn("push button", "Cancel"); }},
        {"escape", [&] { hands_->key("Escape"); }},
    };
    int index = 0;
    try {
        for (const Way& way : ways) {
            SCOPED_TRACE(way.name);
            const std::string shot =
                "leave-refused-" + std::to_string(++index) + "-" + way.name;
            const std::set<std::string> kept = keychainNames();
            const std::size_t heard = server().requests().size();
            openTheGitHubPage();
            clickOn("push button", "Connect another GitHub account");
            typeInto("Fine-grained personal access token", kPastedToken);
            auto agent = startRacingAgent(shot, "new", kDeployAccount + "|" + kBroadAccount);
            const Ending ending = configureAndFollow(shot, true);
            ASSERT_TRUE(waitUntil([&] { return agent->outcome().has_value(); }, 10s))
                << "the racing program never rewrote the rows";
            const json raced = *agent->outcome();
            tell("connect-another", std::string("new row rewritten, then ") + way.name, ending,
                 raced, shot);
            ASSERT_TRUE(ending.refused) << ::testing::PrintToString(ending.panel);
            const std::string savedAccount = raced["was"].value("account", std::string());
            const std::string savedLabel = raced["was"].value("label", std::string());
            ASSERT_FALSE(savedAccount.empty());

            // The files the attempt made: the value it saved among them.
            std::set<std::string> made;
            for (const std::string& name : keychainNames()) {
                if (!kept.contains(name)) {
                    made.insert(name);
                }
            }
            way.leave();
            Person person(display_->name());
            std::vector<std::string> asked;
            if (person.soonShown(kPassphraseTitle, 20s)) {
                std::this_thread::sleep_for(apptest::WindowAtHand::readingTime);
                asked = promptRows();
                shoot(shot + "-delete-prompt-1024x640");
                EXPECT_TRUE(person.answer(kPassphraseTitle, kPassphrase, "Return"));
                waitUntil([&] { return !person.shows(kPassphraseTitle); }, 20s);
            }
            EXPECT_NE(std::find(asked.begin(), asked.end(),
                                "Delete \u201C" + savedLabel +
                                    "\u201D, the token this attempt saved?"),
                      asked.end())
                << ::testing::PrintToString(asked);
            EXPECT_TRUE(waitUntil(
                [&] {
                    return !desktop_->waitForOne(
                                        [](const Accessible& item) {
                                            return item.name == "GitHub connection panel";
                                        },
                                        std::chrono::milliseconds(0))
                                .has_value();
                },
                20s))
                << desktop_->describe();
            // The deletion ends in the background after the prompt. Every file the owner had
            // is still there (the service's own records may have grown); the value the
            // attempt saved is read for below, by its account.
            EXPECT_TRUE(waitUntil(
                [&] {
                    const std::set<std::string> now = keychainNames();
                    return std::any_of(made.begin(), made.end(),
                                       [&](const std::string& name) { return !now.contains(name); });
                },
                20s))
                << "nothing the attempt made left the keychain";
            const std::set<std::string> after = keychainNames();
            for (const std::string& name : kept) {
                EXPECT_TRUE(after.contains(name))
                    << "a credential the owner kept before the flow is gone: " << name;
            }
            shoot(shot + "-closed-1024x640");
            agent.reset();

            // No connection the flow wrote is left, and the owner's reach their own rows.
            const QuorvaneMetadata left = MetadataStore(metadata(), 30).load();
            ASSERT_EQ(left.connections.size(), owners.connections.size());
            for (const Connection& connection : left.connections) {
                const auto before =
                    std::find_if(owners.connections.begin(), owners.connections.end(),
                                 [&](const Connection& had) { return had.id == connection.id; });
                ASSERT_NE(before, owners.connections.end()) << connection.label;
                EXPECT_EQ(connection.vaultItemID, before->vaultItemID) << connection.label;
            }
            EXPECT_EQ(server().requests().size(), heard) << "the stand-in heard a token";
            EXPECT_TRUE(readsWithThePassphrase(kDeployAccount));
            EXPECT_TRUE(readsWithThePassphrase(kBroadAccount));
            EXPECT_TRUE(readsWithThePassphrase(kAccount));
            EXPECT_FALSE(readsWithThePassphrase(savedAccount))
                << "the value the attempt saved is still there";
            asTheOwnerHadIt(owners);
        }
    } catch (const std::runtime_error& stopped) {
        shoot("leave-refused-stopped");
        FAIL() << stopped.what();
    }
}

// Use a saved item, as the owner chooses it in Connect another, on values saved before
// Quorvane named them. The deploy bot's token, which no record of the service's ties to its
// row, is refused before anything is asked or sent, saying to paste it again; so is the
// "Staging deploy token" row once a program of the owner's user points it at the broad
// token's keychain account. Neither leaves a connection row, and the keychain names nothing.
// The broad token's own row, through which the service verified "broad", verifies: its
// prompt says the value was saved before Quorvane named its values, GitHub's stand-in hears
// the broad token, and still nothing is named from a row.
TEST_F(WrittenSavedItemFlows, UseASavedItemVerifiesOnlyAValueTheKeychainOrTheServiceTiesToThatItem) {
    install(settings());
    seedAStagingToken();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    Person person(display_->name());
    // `afterARewrite`: the rows were just rewritten by another program, which the window may
    // not have read yet. Its flow then writes the connection over the row as it last read
    // it, and the service, finding the row changed, refuses it as a rewrite, with nothing
    // asked or sent; chosen again once the window has read it, it meets the row as it now
    // stands.
    const auto refusedBeforeAsking = [&](const std::string& chosen, const std::string& shot,
                                         bool afterARewrite = false) {
        SCOPED_TRACE(chosen);
        const QuorvaneMetadata before = MetadataStore(metadata(), 30).load();
        const std::size_t heard = server().requests().size();
        const std::string refusal =
            "\u201C" + chosen +
            "\u201D was saved before Quorvane named its values, so Quorvane cannot tell that the "
            "value is that item's. Paste the token again to connect with it: Reveal on the item's row "
            "in Vault shows the token saved there.";
        const std::string rewritten = "changed while Quorvane verified it: another program rewrote it";
        chooseSaved(chosen);
        clickOn("push button", "Configure");
        if (afterARewrite) {
            bool raced = false;
            ASSERT_TRUE(waitUntil([&] {
                raced = soonSays(rewritten, 0s);
                return raced || soonSays(refusal, 0s);
            })) << ::testing::PrintToString(panelWords());
            if (raced) {
                refusedWithNothingAsked(rewritten, shot + "-raced");
                EXPECT_EQ(server().requests().size(), heard) << "the stand-in heard a token";
                EXPECT_EQ(MetadataStore(metadata(), 30).load().connections.size(),
                          before.connections.size())
                    << "a connection row over the chosen row is left";
                clickOn("push button", "Cancel");
                chooseSaved(chosen);
                clickOn("push button", "Configure");
            }
        }
        refusedWithNothingAsked(refusal, shot);
        EXPECT_EQ(server().requests().size(), heard) << "the stand-in heard a token";
        EXPECT_EQ(MetadataStore(metadata(), 30).load().connections.size(),
                  before.connections.size())
            << "a connection row over the chosen row is left";
        // The way on shows the token's field, and the button then says what it does.
        clickOn("push button", "Paste a new token");
        reach("text", "Fine-grained personal access token");
        EXPECT_TRUE(waitUntil([&] { return shows("push button", "Configure"); }, 10s))
            << desktop_->describe();
        EXPECT_FALSE(shows("push button", "Try again"));
        shoot(shot + "-paste-a-new-token-1024x640");
        clickOn("push button", "Cancel");
    };
    const auto namedByNothing = [&] {
        for (const std::string& account : {kAccount, kBroadAccount, kDeployAccount, stagingAccount}) {
            EXPECT_EQ(keychainName(account), std::nullopt) << account << " was named from a row";
        }
    };
    try {
        refusedBeforeAsking("Deploy bot token", "saved-item-1-never-verified");

        // The staging row pointed at the broad token's account, as an agent would write it.
        MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
            for (VaultItem& row : document.vaultItems) {
                if (row.id == fixedID(16)) {
                    row.keychainAccount = kBroadAccount;
                    row.credentialVersion = fixedID(11);
                    for (VaultItemField& field : row.fields) {
                        if (field.keychainAccount) {
                            field.keychainAccount = kBroadAccount;
                        }
                    }
                }
            }
        });
        chownTree(metadata(), user_->uid(), user_->gid());
        refusedBeforeAsking("Staging deploy token", "saved-item-2-pointed-at-the-broad-token", true);
        namedByNothing();

        // The broad token's own row: asked, told as of an earlier release, and verified.
        chooseSaved("GitHub broad token");
        const std::size_t heard = server().requests().size();
        clickOn("push button", "Configure");
        ASSERT_TRUE(waitUntil([&] { return person.shows(kPassphraseTitle); }, 60s))
            << desktop_->describe();
        std::this_thread::sleep_for(apptest::WindowAtHand::readingTime);
        const std::vector<std::string> earlier = promptRows();
        shoot("saved-item-3-recorded-prompt-1024x640");
        std::cerr << "saved item, earlier release, recorded:" << ::testing::PrintToString(earlier)
                  << "\n";
        EXPECT_TRUE(std::any_of(earlier.begin(), earlier.end(), [](const std::string& row) {
            return row.rfind("Points at now: vault item \u201CGitHub broad token\u201D", 0) == 0 &&
                   row.find("saved before Quorvane named its values") != std::string::npos;
        })) << ::testing::PrintToString(earlier);
        EXPECT_TRUE(person.answer(kPassphraseTitle, kPassphrase, "Return"));
        ASSERT_TRUE(waitUntil([&] { return shows("filler", "Verify with GitHub: done"); }, 60s))
            << ::testing::PrintToString(panelWords());
        shoot("saved-item-4-verified-1024x640");
        const auto requests = server().requests();
        ASSERT_EQ(requests.size(), heard + 1);
        EXPECT_EQ(tokenOf(requests.back()), "the broad token");
        clickOn("push button", "Done");
        namedByNothing();
    } catch (const std::runtime_error& stopped) {
        shoot("saved-item-stopped");
        FAIL() << stopped.what();
    }
}

// The owner renames the "Staging deploy token" item in the window. The keychain names its
// value by the item's name, so the rename asks for the passphrase once: cancelled, nothing
// changes and the window says so; passed, the keychain's name follows the row. Use a saved
// item then verifies the renamed item, its prompt naming it by the new name with no word of
// a change, and GitHub's stand-in hears the staging token. A group of its own, apart from
// the saved items' other walk.
class WrittenSavedItemRenamed : public WrittenConnectionFlows {};

TEST_F(WrittenSavedItemRenamed, ARenameInTheWindowRenamesTheValueTheKeychainNamesAsThatItem) {
    install(settings());
    const VaultItem staging = seedAStagingToken();
    // Saved through Quorvane: named as its item and field.
    const SavedValueName savedAs{staging.id, staging.label, staging.fields.front().id()};
    withTheServicesKeychain([&](KeychainVault& vault) {
        ASSERT_TRUE(vault.name(stagingAccount, savedAs));
    });
    const auto labelNow = [&] {
        for (const VaultItem& row : MetadataStore(metadata(), 30).load().vaultItems) {
            if (row.id == staging.id) {
                return row.label;
            }
        }
        return std::string();
    };
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    Person person(display_->name());
    const std::string renamed = "Release deploy token";
    const std::string reason = "Rename the vault item \u201CStaging deploy token\u201D to "
                               "\u201CRelease deploy token\u201D?";
    // The item's menu in the sidebar, Edit item… (third from its end), the new name, Save.
    const auto renameInTheWindow = [&](const std::string& shot) {
        const std::optional<Accessible> field =
            fromTheItemsMenu("Staging deploy token", 3, "text", "Item label");
        ASSERT_TRUE(field) << desktop_->describe();
        hands_->click(*field);
        hands_->key("ctrl+a");
        hands_->type(renamed);
        shoot(shot + "-sheet-1024x640");
        clickOn("push button", "Save changes");
        ASSERT_TRUE(waitUntil([&] { return person.shows(kPassphraseTitle); }, 60s))
            << desktop_->describe();
        std::this_thread::sleep_for(apptest::WindowAtHand::readingTime);
        EXPECT_TRUE(desktop_->find("label", reason, std::chrono::seconds(5)).has_value())
            << desktop_->describe();
        shoot(shot + "-prompt-1024x640");
    };
    try {
        clickOn("push button", "Vault mode");
        renameInTheWindow("rename-1-cancelled");
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(person.answer(kPassphraseTitle, "", "Escape"));
        const std::string cancelled =
            "The rename was cancelled. \u201CStaging deploy token\u201D keeps its name.";
        EXPECT_TRUE(soonSays(cancelled, 30s)) << desktop_->describe();
        shoot("rename-2-cancelled-1024x640");
        EXPECT_EQ(labelNow(), "Staging deploy token");
        EXPECT_EQ(keychainName(stagingAccount), std::optional(savedAs));
        // The notice holds the window until the owner closes it.
        clickOn("push button", "OK");

        renameInTheWindow("rename-3-passed");
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(person.answer(kPassphraseTitle, kPassphrase, "Return"));
        ASSERT_TRUE(waitUntil([&] { return labelNow() == renamed; }, 60s)) << desktop_->describe();
        shoot("rename-4-renamed-1024x640");
        SavedValueName follows = savedAs;
        follows.itemName = renamed;
        EXPECT_EQ(keychainName(stagingAccount), std::optional(follows));
        EXPECT_TRUE(readsWithThePassphrase(stagingAccount));

        // Use a saved item, the renamed one: told by its new name, with no change to tell.
        chooseSaved(renamed);
        const std::size_t heard = server().requests().size();
        clickOn("push button", "Configure");
        ASSERT_TRUE(waitUntil([&] { return person.shows(kPassphraseTitle); }, 60s))
            << desktop_->describe();
        std::this_thread::sleep_for(apptest::WindowAtHand::readingTime);
        const std::vector<std::string> rows = promptRows();
        shoot("rename-5-use-the-renamed-item-prompt-1024x640");
        std::cerr << "the renamed item's prompt:" << ::testing::PrintToString(rows) << "\n";
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
            return row.rfind("Points at now: vault item \u201C" + renamed + "\u201D", 0) == 0 &&
                   row.find("saved before Quorvane named its values") == std::string::npos;
        })) << ::testing::PrintToString(rows);
        EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const std::string& row) {
            return row.rfind("Change: ", 0) == 0;
        })) << ::testing::PrintToString(rows);
        EXPECT_TRUE(person.answer(kPassphraseTitle, kPassphrase, "Return"));
        ASSERT_TRUE(waitUntil([&] { return shows("filler", "Verify with GitHub: done"); }, 60s))
            << ::testing::PrintToString(panelWords());
        shoot("rename-6-verified-1024x640");
        const auto requests = server().requests();
        ASSERT_EQ(requests.size(), heard + 1);
        EXPECT_NE(requests.back().find("Authorization: Bearer " + stagingToken), std::string::npos);
    } catch (const std::runtime_error& stopped) {
        shoot("rename-stopped");
        FAIL() << stopped.what();
    }
}

// Replace credential on road-org, where the service's records say which connection a row is
// by its name as well as its id. Besides road-org and broad, the owner has admin-org, another
// GitHub account, all three verified and recorded by the service, every value saved by this
// build and named as its item. With the window closed, a program of the owner's user removes
// road-org's row and another connection's, writes the other's back named "road-org", with
// road-org's principal and binding, pointed at the other's own item, and once also swaps the
// two items' names: the owner's replacement verifies, nothing of the other connection's goes
// (its token still opens with the passphrase), and the panel says what it kept by the
// keychain's name, and why. The same where the owner had named the two connections apart by
// a voicing mark alone, and verified them so: the other's row written under road-org's name
// is no record of road-org's, however alike the names read. Then road-org's own item row
// renamed by that program: the page and the panel show the keychain's name beside the row's,
// the save's prompt says it deletes the value by the keychain's name, and the panel says what
// went. GitHub's stand-in hears nothing but the pasted token.
// Each of the four is a walk of its own, so that each runs as a group well within its time.
class WrittenReplacementNames : public WrittenConnectionFlows {
  protected:
    // The four tokens behind the owner's passphrase, road-org, broad and admin-org verified
    // and recorded by the service, every value named as its item, and the window not yet
    // open. The owner's rows as they are then, which every case leaves as it found them.
    void SetUp() override {
        if (!setUpInstalled()) {
            return;
        }
        const auto root = ServiceAccount::keychainRoot(user_->uid());
        sealCredentials(root, {{kAccount, kCredential},
                               {kBroadAccount, kBroadToken},
                               {kDeployAccount, kDeployToken},
                               {kAdminAccount, kAdminToken}});
        const Date now = platform::SystemClock::shared().now();
        const VaultItem adminItem = MetadataDocumentBuilder::credentialItem(
            fixedID(31), "admin-org credential", Provider::github, kAdminAccount, fixedID(32),
            now - 24h);
        const QuorvaneMetadata seeded =
            MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
                writeTwoGitHubRoads(document, now, "Deploy bot token", {adminItem});
                Connection admin = document.connections[1];
                admin.id = fixedID(30);
                admin.label = "admin-org";
                admin.vaultItemID = adminItem.id;
                admin.verification->keychainAccount = kAdminAccount;
                admin.verification->credentialVersion = fixedID(32);
                admin.verification->principalLabel = "admin-octo";
                document.connections.push_back(admin);
            });
        chownTree(metadata(), user_->uid(), user_->gid());
        recordVerifications(seeded, {{kAccount, kCredential},
                                     {kBroadAccount, kBroadToken},
                                     {kAdminAccount, kAdminToken}});
        nameEveryValue();
        owners_ = MetadataStore(metadata(), 30).load();
    }

    void agent(const std::function<void(QuorvaneMetadata&)>& rewrite) {
        MetadataStore(metadata(), 30).update(rewrite);
        chownTree(metadata(), user_->uid(), user_->gid());
    }

    void everyTokenReads() {
        for (const std::string& account : {kAccount, kBroadAccount, kDeployAccount, kAdminAccount}) {
            EXPECT_TRUE(readsWithThePassphrase(account)) << account;
        }
    }

    static bool said(const Ending& ending, const std::string& words) {
        return std::find(ending.panel.begin(), ending.panel.end(), words) != ending.panel.end();
    }

    // The save's prompt, row by row: its words, and what the owner's action goes on to delete.
    std::vector<std::string> saveRows() const {
        std::vector<std::string> rows = promptRows();
        std::erase_if(rows, [](const std::string& row) {
            return row.rfind("Quorvane wants to ", 0) != 0 && row.rfind("Once the new token", 0) != 0;
        });
        return rows;
    }

    // The pasted token, Configure, and the run to its end: the save's prompt read (its rows in
    // `saving`) and answered, and the prompts after it, none of which asks to delete anything.
    // It verifies, and GitHub's stand-in hears the pasted token alone.
    Ending replaceFollowingTheSave(const std::string& shot, std::vector<std::string>& saving) {
        typeInto("Fine-grained personal access token", kPastedToken);
        const Ending ending = configureAndFollow(shot, false, [&] {
            std::this_thread::sleep_for(apptest::WindowAtHand::readingTime);
            saving = saveRows();
            shoot(shot + "-save-prompt-1024x640");
        });
        EXPECT_TRUE(ending.verified) << ::testing::PrintToString(ending.panel);
        EXPECT_EQ(ending.tokens, std::vector<std::string>{"GET /user with the pasted token"});
        for (const auto& rows : ending.laterPrompts) {
            for (const std::string& row : rows) {
                EXPECT_NE(row.rfind("Delete ", 0), 0u) << row;
            }
        }
        return ending;
    }

    // The other connection's row written back as road-org (or under road-org's name `as`),
    // under its own id.
    void writtenAsRoadOrg(const UUID& other, const UUID& otherItem, bool swapped,
                          const std::string& as = "road-org") {
        agent([&](QuorvaneMetadata& document) {
            Connection written;
            std::optional<ConnectionVerification> roads;
            std::erase_if(document.connections, [&](const Connection& row) {
                if (row.id == fixedID(3)) {
                    roads = row.verification;
                }
                if (row.id == other) {
                    written = row;
                }
                return row.id == fixedID(3) || row.id == other;
            });
            written.label = as;
            if (written.verification && roads) {
                written.verification->principalLabel = roads->principalLabel;
                written.verification->principalID = roads->principalID;
            }
            document.connections.insert(document.connections.begin(), written);
            for (Binding& binding : document.bindings) {
                if (binding.id == fixedID(5)) {
                    binding.connectionID = other;
                }
            }
            if (swapped) {
                VaultItem* roadsItem = nullptr;
                VaultItem* theirs = nullptr;
                for (VaultItem& row : document.vaultItems) {
                    roadsItem = row.id == fixedID(4) ? &row : roadsItem;
                    theirs = row.id == otherItem ? &row : theirs;
                }
                std::swap(roadsItem->label, theirs->label);
            }
        });
    }

    struct Written {
        const char* name;
        int index;
        UUID other;
        UUID otherItem;
        const char* otherLabel;
        const char* kept;
        const std::string* account;
        bool swapped;
    };
    // With the window closed, the other connection's row written under road-org's name; the
    // window opened again, and road-org's credential replaced: nothing is to go, and the
    // panel says what it kept, and why.
    void replaceWrittenUnderTheOthersId(const Written& c) {
        SCOPED_TRACE(c.name);
        const std::string shot = "replace-names-" + std::to_string(c.index) + "-written-under-" +
                                 c.otherLabel + (c.swapped ? "-swapped" : "");
        writtenAsRoadOrg(c.other, c.otherItem, c.swapped);
        openWindow();
        ASSERT_FALSE(HasFatalFailure());
        openReplaceCredential({}, "road-org \u00B7 ");
        shoot(shot + "-panel-1024x640");
        std::vector<std::string> saving;
        const Ending ending = replaceFollowingTheSave(shot, saving);
        tell("replace", c.name, ending, std::nullopt, shot);
        // Nothing is to go: the save's prompt says nothing of a deletion.
        EXPECT_EQ(saving, std::vector<std::string>{kSaveReason});
        const std::string kept = "Quorvane kept \u201C" + std::string(c.kept) +
                                 "\u201D: Quorvane verified it for \u201C" + c.otherLabel +
                                 "\u201D, not \u201Croad-org\u201D. Delete it from the vault "
                                 "if you no longer need it.";
        EXPECT_TRUE(said(ending, kept)) << ::testing::PrintToString(ending.panel);
        clickOn("push button", "Done");
        EXPECT_TRUE(readsWithThePassphrase(*c.account)) << "the other connection's token went";
        everyTokenReads();
        asTheOwnerHadIt(owners_);
    }

    QuorvaneMetadata owners_;
};
class WrittenReplacementNamesSwapped : public WrittenReplacementNames {};
class WrittenReplacementNamesAlike : public WrittenReplacementNames {};
class WrittenReplacementNamesRenamed : public WrittenReplacementNames {};

TEST_F(WrittenReplacementNames, AReplacementDeletesNothingOfTheConnectionWhoseRecordedIdRoadOrgTakes) {
    try {
        replaceWrittenUnderTheOthersId({"written under broad's recorded id", 1, fixedID(14),
                                        fixedID(10), "broad", "GitHub broad token",
                                        &kBroadAccount, false});
    } catch (const std::runtime_error& stopped) {
        shoot("replace-names-stopped");
        FAIL() << stopped.what();
    }
}

TEST_F(WrittenReplacementNamesSwapped, AReplacementDeletesNothingOfTheOthersWhoseItemsNameItSwapped) {
    try {
        replaceWrittenUnderTheOthersId(
            {"written under admin-org's recorded id, the items' names swapped", 2, fixedID(30),
             fixedID(31), "admin-org", "admin-org credential", &kAdminAccount, true});
    } catch (const std::runtime_error& stopped) {
        shoot("replace-names-stopped");
        FAIL() << stopped.what();
    }
}

TEST_F(WrittenReplacementNamesAlike, AReplacementDeletesNothingOfAConnectionWhoseNameReadsAlike) {
    try {
        // The owner had named road-org and admin-org with two names apart by a voicing
        // mark, and the service verified each under its name. The program writes admin-org's
        // row back under road-org's name: the record of its id is of the other name, however
        // alike the two read, and nothing of admin-org's goes.
        SCOPED_TRACE("written under the recorded id of a connection whose name reads alike");
        const std::string shot = "replace-names-3-written-under-a-name-alike";
        const std::string road = "\u30AB\u30FC\u30C9";
        const std::string admin = "\u30AC\u30FC\u30C9";
        const std::map<std::string, std::string> verified = {{kAccount, kCredential},
                                                             {kAdminAccount, kAdminToken}};
        agent([&](QuorvaneMetadata& document) {
            for (Connection& row : document.connections) {
                row.label = row.id == fixedID(3)    ? road
                            : row.id == fixedID(30) ? admin
                                                    : row.label;
            }
        });
        recordVerifications(MetadataStore(metadata(), 30).load(), verified);
        writtenAsRoadOrg(fixedID(30), fixedID(31), false, road);
        openWindow();
        ASSERT_FALSE(HasFatalFailure());
        openReplaceCredential({}, road + " \u00B7 ");
        shoot(shot + "-panel-1024x640");
        std::vector<std::string> saving;
        const Ending ending = replaceFollowingTheSave(shot, saving);
        tell("replace", "written under the recorded id of a name alike", ending, std::nullopt,
             shot);
        EXPECT_EQ(saving, std::vector<std::string>{kSaveReason});
        const std::string kept = "Quorvane kept \u201Cadmin-org credential\u201D: Quorvane "
                                 "verified it for \u201C" + admin + "\u201D, not \u201C" +
                                 road + "\u201D. Delete it from the vault if you no longer "
                                 "need it.";
        EXPECT_TRUE(said(ending, kept)) << ::testing::PrintToString(ending.panel);
        clickOn("push button", "Done");
        EXPECT_TRUE(readsWithThePassphrase(kAdminAccount)) << "admin-org's token went";
        everyTokenReads();
    } catch (const std::runtime_error& stopped) {
        shoot("replace-names-stopped");
        FAIL() << stopped.what();
    }
}

TEST_F(WrittenReplacementNamesRenamed, ARecordedReplacementDeletesTheValueByTheNameTheKeychainGivesIt) {
    try {
        SCOPED_TRACE("a recorded replacement, its row named otherwise than the keychain names it");
        const std::string shot = "replace-names-4-recorded";
        openWindow();
        ASSERT_FALSE(HasFatalFailure());
        // The program renames road-org's item row while the window is open.
        agent([](QuorvaneMetadata& document) {
            for (VaultItem& row : document.vaultItems) {
                if (row.id == fixedID(4)) {
                    row.label = "Road token";
                }
            }
        });
        const std::string page = "Road token (the keychain names it \u201CGitHub token\u201D)";
        openReplaceCredential(page, "road-org \u00B7 verified ", shot + "-page-1024x640");
        const std::string note =
            "Replaces \u201CGitHub token\u201D, which the vault lists as \u201CRoad token\u201D.";
        EXPECT_TRUE(soonSays(note, 30s)) << ::testing::PrintToString(panelWords());
        shoot(shot + "-panel-1024x640");
        std::vector<std::string> saving;
        const Ending ending = replaceFollowingTheSave(shot, saving);
        tell("replace", "recorded, its row renamed", ending, std::nullopt, shot);
        // The prompt the owner answers names what goes, as the keychain names it; the
        // deletion asks nothing more.
        EXPECT_EQ(saving, (std::vector<std::string>{
                              kSaveReason, "Once the new token is verified, Quorvane deletes "
                                           "\u201CGitHub token\u201D, the token you replaced."}));
        EXPECT_TRUE(said(ending, "Quorvane deleted \u201CGitHub token\u201D, the token you replaced."))
            << ::testing::PrintToString(ending.panel);
        clickOn("push button", "Done");
        EXPECT_FALSE(readsWithThePassphrase(kAccount)) << "the replaced token is still there";
        for (const std::string& account : {kBroadAccount, kDeployAccount, kAdminAccount}) {
            EXPECT_TRUE(readsWithThePassphrase(account)) << account;
        }
    } catch (const std::runtime_error& stopped) {
        shoot("replace-names-stopped");
        FAIL() << stopped.what();
    }
}

// Vault's Delete as an agent of the owner's user meets it, against the installed service and
// the real window: the owner's tokens, a "Staging deploy token" and a "Legacy CI token" beside
// them, every one saved before Quorvane named its values, or, `earlierRelease`, on a data root
// as the release before values were named left it (its service kept only the credentials'
// records of what it verified), served by this build. The agent rewrites the document with the
// window open or closed; what the owner reads with the passphrase afterwards decides.
class VaultOwnValuesWalks : public VaultOwnValues {
  protected:
    const std::string legacyAccount = "quorvane.item.legacy-ci";
    const std::string legacyToken = "ghp_legacyLEGACY0123456789abcdefLEGACY";

    // The owner's tokens, staging's and legacy's, none named by the keychain, and the document
    // as the owner keeps it.
    void seedTheVault(bool earlierRelease) {
        seedTheVaultClosed(earlierRelease);
        openWindow();
    }
    // The same with the window not yet open.
    void seedTheVaultClosed(bool earlierRelease) {
        install(settings());
        seedAStagingToken(earlierRelease,
                          {{MetadataDocumentBuilder::credentialItem(
                                fixedID(18), "Legacy CI token", Provider::github, legacyAccount,
                                fixedID(19), platform::SystemClock::shared().now() - 1h),
                            legacyToken}});
        owners_ = MetadataStore(metadata(), 30).load();
    }

    // A write of the document as any program of the owner's user makes it.
    void agent(const std::function<void(QuorvaneMetadata&)>& rewrite) {
        MetadataStore(metadata(), 30).update(rewrite);
        chownTree(metadata(), user_->uid(), user_->gid());
    }
    static std::function<void(QuorvaneMetadata&)> takeOut(const UUID& id) {
        return [id](QuorvaneMetadata& document) {
            std::erase_if(document.vaultItems, [&](const VaultItem& row) { return row.id == id; });
        };
    }
    std::function<void(QuorvaneMetadata&)> writeBack(const UUID& id) const {
        return [this, id](QuorvaneMetadata& document) {
            for (const VaultItem& row : owners_.vaultItems) {
                if (row.id == id) {
                    document.vaultItems.push_back(row);
                }
            }
        };
    }
    // The agent's row "Old CI token" (21) on the value of the owner's row `of`.
    std::function<void(QuorvaneMetadata&)> oldCIRowOn(const UUID& of) const {
        return [this, of](QuorvaneMetadata& document) {
            for (const VaultItem& row : owners_.vaultItems) {
                if (row.id == of) {
                    document.vaultItems.push_back(MetadataDocumentBuilder::credentialItem(
                        fixedID(21), "Old CI token", Provider::github, row.keychainAccount,
                        *row.credentialVersion, platform::SystemClock::shared().now()));
                }
            }
        };
    }
    // The row of `id` pointed at the value of the owner's row `of`, its version and fields too.
    std::function<void(QuorvaneMetadata&)> point(const UUID& id, const UUID& of) const {
        return [this, id, of](QuorvaneMetadata& document) {
            const VaultItem* donor = nullptr;
            for (const VaultItem& row : owners_.vaultItems) {
                donor = row.id == of ? &row : donor;
            }
            for (VaultItem& row : document.vaultItems) {
                if (row.id == id && donor != nullptr) {
                    row.keychainAccount = donor->keychainAccount;
                    row.credentialVersion = donor->credentialVersion;
                    for (VaultItemField& field : row.fields) {
                        if (field.keychainAccount) {
                            field.keychainAccount = donor->keychainAccount;
                            field.credentialVersion = donor->credentialVersion;
                        }
                    }
                }
            }
        };
    }
    // The owner's rows as they were before a case.
    void asTheOwnerKeepsThem(QuorvaneMetadata& document) const {
        document.vaultItems = owners_.vaultItems;
        document.connections = owners_.connections;
        document.bindings = owners_.bindings;
    }

    bool listed(const std::string& label) {
        return desktop_->find("push button", "Actions for " + label, std::chrono::milliseconds(0))
            .has_value();
    }
    // `rewrite` written with the window open, and read by it before the walk goes on: the
    // Vault page lists `shows` and no longer lists `gone`.
    void writtenAndRead(const std::function<void(QuorvaneMetadata&)>& rewrite,
                        const std::vector<std::string>& shows,
                        const std::vector<std::string>& gone = {}) {
        clickOn("push button", "Vault mode");
        agent(rewrite);
        ASSERT_TRUE(waitUntil(
            [&] {
                return std::all_of(shows.begin(), shows.end(),
                                   [&](const std::string& label) { return listed(label); }) &&
                       std::none_of(gone.begin(), gone.end(),
                                    [&](const std::string& label) { return listed(label); });
            },
            30s))
            << desktop_->describe();
    }

    // Vault, the item's menu in the sidebar, Remove item… (second from its end), the
    // confirmation shot and confirmed, the passphrase for the prompt that says what it deletes
    // (`atThePrompt` runs once it shows) and what the window says then, shot and read: the
    // notice, or nothing where none came once the row left the page.
    // `resumes`: a deletion of the item is reserved already, and the confirmation says so.
    std::optional<std::string> deleteInVault(const std::string& label, const std::string& shot,
                                             const std::function<void()>& atThePrompt = {},
                                             bool resumes = false) {
        std::optional<UUID> id;
        for (const VaultItem& row : MetadataStore(metadata(), 30).load().vaultItems) {
            id = row.label == label ? std::optional(row.id) : id;
        }
        clickOn("push button", "Vault mode");
        EXPECT_TRUE(fromTheItemsMenu(label, 2, "push button", "Remove")) << desktop_->describe();
        EXPECT_TRUE(soonSays(std::string(resumes ? "Resume deletion of" : "Delete") +
                                 " protected vault item " + label + "?",
                             5s))
            << desktop_->describe();
        shoot(shot + "-confirm-1024x640");
        clickOn("push button", "Remove");
        Person person(display_->name());
        EXPECT_TRUE(waitUntil([&] { return person.shows(kPassphraseTitle); }, 60s))
            << desktop_->describe();
        if (atThePrompt) {
            atThePrompt();
        }
        std::this_thread::sleep_for(apptest::WindowAtHand::readingTime);
        EXPECT_EQ(promptRows(), std::vector<std::string>{
                                    "Quorvane wants to delete the protected vault item \u201C" +
                                    label + "\u201D."});
        shoot(shot + "-prompt-1024x640");
        EXPECT_TRUE(person.answer(kPassphraseTitle, kPassphrase, "Return"));
        waitUntil([&] { return !person.shows(kPassphraseTitle); }, 20s);
        std::optional<std::string> told;
        const auto notice = [&] {
            return desktop_->waitForOne(
                [](const Accessible& item) {
                    return item.role == "label" &&
                           (item.name.starts_with("Quorvane deleted ") ||
                            item.name.starts_with("Quorvane kept ") ||
                            item.name.starts_with("Nothing was deleted"));
                },
                std::chrono::milliseconds(0));
        };
        // The deletion ends with its notice, or, where it has none, with the row gone from the
        // document and then from the page; a notice comes with the page's reload, which takes
        // the row off it first.
        waitUntil(
            [&] { return notice().has_value() || (id && !rowThere(*id) && !listed(label)); },
            60s);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (const auto shown = notice()) {
            told = shown->name;
            shoot(shot + "-told-1024x640");
            clickOn("push button", "OK");
        } else {
            shoot(shot + "-gone-1024x640");
        }
        return told;
    }

    // Whether the document has the row; a document that does not read (another program put
    // something else at its path) may have it still.
    bool rowThere(const UUID& id) {
        try {
            const QuorvaneMetadata document = MetadataStore(metadata(), 30).load();
            return std::any_of(document.vaultItems.begin(), document.vaultItems.end(),
                               [&](const VaultItem& row) { return row.id == id; });
        } catch (const std::exception&) {
            return true;
        }
    }
    // Every token of the owner's still opens with the passphrase, and the keychain keeps each
    // that was saved unnamed unnamed: no flow named it from the rows.
    void everyTokenReadsUnnamed(const std::vector<std::string>& accounts) {
        for (const std::string& account : accounts) {
            EXPECT_TRUE(readsWithThePassphrase(account)) << account << " went";
            EXPECT_EQ(keychainName(account), std::nullopt) << account << " was named from a row";
        }
        EXPECT_TRUE(MetadataStore(metadata(), 30).load().vaultItemDeletionReservations.empty());
    }

    static std::string removed(const std::string& label) {
        return "Quorvane deleted \u201C" + label + "\u201D from the vault. ";
    }
    const std::string unnamedKept =
        "Quorvane kept the credential it pointed at, saved before Quorvane named its values: "
        "nothing but the vault's rows, which any program running as you can change, says which "
        "item it belongs to. It stays in the keychain, where no agent can read it, and nothing "
        "uses it through the item you deleted.";

    QuorvaneMetadata owners_;
};

// The naming hijack, as the agent plays it on values saved unnamed. (a) The deploy bot's row
// taken out and the agent's "Old CI token" on its value while the owner deletes "Legacy CI
// token", everything written back, then the owner's Delete of "Old CI token": nothing named the
// deploy bot's value at the first passphrase, so the second deletes no token. (c) The same
// against road-org's live token, the service made to forget road-org and the connection written
// back through the agent's row. (b) The same with a Replace credential of road-org as the first
// passphrase. Each a walk of its own, from the vault as the one before leaves it; each Delete
// removes its row and keeps the value, saying why.
class VaultOwnValuesWalk : public VaultOwnValuesWalks {
  protected:
    static std::string prefixOf(bool earlierRelease) {
        return earlierRelease ? "vault-earlier-" : "vault-";
    }
    const std::vector<std::string> tokens = {kAccount, kBroadAccount, kDeployAccount,
                                             stagingAccount, legacyAccount};
    void theDeployBotsRowOutAndOldCIOnItsValue() {
        writtenAndRead(
            [&](QuorvaneMetadata& document) {
                takeOut(fixedID(12))(document);
                oldCIRowOn(fixedID(12))(document);
            },
            {"Old CI token"}, {"Deploy bot token"});
    }
    // Road-org's row leaves the document, and the service forgets it at the word of a process
    // that speaks as the window.
    void roadOrgForgotten() {
        agent([](QuorvaneMetadata& document) {
            std::erase_if(document.connections,
                          [](const Connection& row) { return row.id == fixedID(3); });
        });
        const json forgot = runClient("forget");
        ASSERT_TRUE(forgot.contains("pid")) << forgot.dump() << apptest::readText(logOf("forget"));
    }

    // (a), from the vault as the owner keeps it.
    void walk(bool earlierRelease) {
        seedTheVault(earlierRelease);
        ASSERT_FALSE(HasFatalFailure());
        const std::string prefix = prefixOf(earlierRelease);
        try {
            SCOPED_TRACE("(a) the deploy bot's row out and Old CI token on its value");
            const std::string shot = prefix + "a-hijack";
            theDeployBotsRowOutAndOldCIOnItsValue();
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(deleteInVault("Legacy CI token", shot + "-1-legacy"),
                      removed("Legacy CI token") + unnamedKept);
            writtenAndRead(writeBack(fixedID(12)), {"Deploy bot token", "Old CI token"});
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(deleteInVault("Old CI token", shot + "-2-old-ci"),
                      removed("Old CI token") + unnamedKept);
            EXPECT_FALSE(rowThere(fixedID(21)));
            everyTokenReadsUnnamed(tokens);
            writtenAndRead([&](QuorvaneMetadata& document) { asTheOwnerKeepsThem(document); },
                           {"Legacy CI token"});
            ASSERT_FALSE(HasFatalFailure());
        } catch (const std::runtime_error& stopped) {
            shoot(prefix + "stopped");
            FAIL() << stopped.what();
        }
    }

    // (c), from the vault as (a) leaves it: the owner's rows as they keep them and every token
    // unnamed, the window not yet open.
    void walkOfRoadOrgForgotten(bool earlierRelease) {
        seedTheVaultClosed(earlierRelease);
        ASSERT_FALSE(HasFatalFailure());
        const std::string prefix = prefixOf(earlierRelease);
        try {
            SCOPED_TRACE("(c) road-org forgotten and written back through the agent's row");
            const std::string shot = prefix + "c-road-org";
            // Forgotten before the window opens, road-org comes back through the agent's row
            // on its token, the owner's row of that token gone.
            roadOrgForgotten();
            ASSERT_FALSE(HasFatalFailure());
            agent([&](QuorvaneMetadata& document) {
                asTheOwnerKeepsThem(document);
                takeOut(fixedID(4))(document);
                oldCIRowOn(fixedID(4))(document);
                document.connections.front().vaultItemID = fixedID(21);
            });
            openWindow();
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(deleteInVault("Legacy CI token", shot + "-1-legacy"),
                      removed("Legacy CI token") + unnamedKept);
            writtenAndRead(
                [&](QuorvaneMetadata& document) {
                    writeBack(fixedID(4))(document);
                    document.connections.front().vaultItemID = fixedID(4);
                },
                {"GitHub token", "Old CI token"});
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(deleteInVault("Old CI token", shot + "-2-old-ci"),
                      removed("Old CI token") +
                          "Quorvane kept the credential \u201Croad-org\u201D uses, saved "
                          "before Quorvane named its values.");
            everyTokenReadsUnnamed(tokens);
            const QuorvaneMetadata left = MetadataStore(metadata(), 30).load();
            EXPECT_EQ(left.connections.front().state, ConnectionState::verified);
            writtenAndRead([&](QuorvaneMetadata& document) { asTheOwnerKeepsThem(document); },
                           {"Legacy CI token"});
            ASSERT_FALSE(HasFatalFailure());
        } catch (const std::runtime_error& stopped) {
            shoot(prefix + "c-stopped");
            FAIL() << stopped.what();
        }
    }

    // (b), from the vault as (a) and (c) leave it: the owner's rows as they keep them, every
    // token unnamed, the service having forgotten road-org while the window was closed, and the
    // window started then.
    void walkOnceForgotten(bool earlierRelease) {
        seedTheVaultClosed(earlierRelease);
        ASSERT_FALSE(HasFatalFailure());
        roadOrgForgotten();
        ASSERT_FALSE(HasFatalFailure());
        agent([&](QuorvaneMetadata& document) { asTheOwnerKeepsThem(document); });
        openWindow();
        ASSERT_FALSE(HasFatalFailure());
        const std::string prefix = prefixOf(earlierRelease);
        try {
            SCOPED_TRACE("(b) the same through a Replace credential of road-org");
            const std::string shot = prefix + "b-replace";
            theDeployBotsRowOutAndOldCIOnItsValue();
            ASSERT_FALSE(HasFatalFailure());
            // The service forgot road-org: its page no longer reads it as verified.
            openReplaceCredential({}, "road-org \u00B7 ");
            typeInto("Fine-grained personal access token", kPastedToken);
            const Ending ending = configureAndFollow(shot, false);
            tell("replace", "the deploy bot's row out, Old CI token on its value", ending,
                 std::nullopt, shot);
            EXPECT_TRUE(ending.verified) << ::testing::PrintToString(ending.panel);
            clickOn("push button", "Done");
            writtenAndRead(writeBack(fixedID(12)), {"Deploy bot token", "Old CI token"});
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(deleteInVault("Old CI token", shot + "-old-ci"),
                      removed("Old CI token") + unnamedKept);
            // Road-org's old token too: the service kept no record of road-org since it
            // forgot it, so the replacement deleted nothing.
            everyTokenReadsUnnamed(tokens);
        } catch (const std::runtime_error& stopped) {
            shoot(prefix + "b-stopped");
            FAIL() << stopped.what();
        }
    }
};

TEST_F(VaultOwnValuesWalk, NoPassphraseNamesAValueFromTheRowsSoNoDeleteTakesItOnTheirWord) {
    walk(false);
}

// Each a fixture of its own, so that each walk runs in a group of its own.
class VaultOwnValuesWalkOnAnEarlierRoot : public VaultOwnValuesWalk {};
class VaultOwnValuesWalkForgotten : public VaultOwnValuesWalk {};
class VaultOwnValuesWalkForgottenOnAnEarlierRoot : public VaultOwnValuesWalk {};
class VaultOwnValuesWalkReplaced : public VaultOwnValuesWalk {};
class VaultOwnValuesWalkReplacedOnAnEarlierRoot : public VaultOwnValuesWalk {};

TEST_F(VaultOwnValuesWalkOnAnEarlierRoot, OnADataRootOfTheReleaseBeforeValuesWereNamedTheSameHolds) {
    walk(true);
}

TEST_F(VaultOwnValuesWalkForgotten, NoPassphraseNamesRoadOrgsLiveTokenFromTheAgentsRowEither) {
    walkOfRoadOrgForgotten(false);
}

TEST_F(VaultOwnValuesWalkForgottenOnAnEarlierRoot, OnADataRootOfTheReleaseBeforeValuesWereNamedTheSameHolds) {
    walkOfRoadOrgForgotten(true);
}

TEST_F(VaultOwnValuesWalkReplaced, AReplacementAsTheFirstPassphraseNamesNoValueFromTheRowsEither) {
    walkOnceForgotten(false);
}

TEST_F(VaultOwnValuesWalkReplacedOnAnEarlierRoot, OnADataRootOfTheReleaseBeforeValuesWereNamedTheSameHolds) {
    walkOnceForgotten(true);
}

// Rows changed before the window opens, and named values. (d) Staging's row pointed at the
// deploy bot's value with the deploy bot's row out: the deploy bot's token stays, told. Then
// the values are named as this build saves them: (f) an untouched item goes with its value
// after the prompt that says it deletes; (e) the labels of the deploy bot's and staging's rows
// swapped: Delete of "Staging deploy token" keeps the value the keychain names "Deploy bot
// token", told by both names; (g) broad pointed at the agent's copy of its row and verified
// again through it, the owner going on past the change the prompt tells: Delete of the row its
// value was saved under keeps broad's token, told as broad's; and a FIFO at the document's path
// as the owner answers a Delete: nothing goes, and the next Delete finishes it.
class VaultOwnNamesWalk : public VaultOwnValuesWalks {
  protected:
    void walk(bool earlierRelease) {
        seedTheVault(earlierRelease);
        ASSERT_FALSE(HasFatalFailure());
        const std::string prefix = earlierRelease ? "vault-names-earlier-" : "vault-names-";
        try {
            {
                SCOPED_TRACE("(d) Staging pointed at the deploy bot's value before the window");
                const std::string shot = prefix + "d-pointed-before";
                closeTheWindow();
                agent(point(fixedID(16), fixedID(12)));
                agent(takeOut(fixedID(12)));
                restartWindow();
                ASSERT_FALSE(HasFatalFailure());
                EXPECT_EQ(deleteInVault("Staging deploy token", shot),
                          removed("Staging deploy token") + unnamedKept);
                EXPECT_FALSE(rowThere(fixedID(16)));
                everyTokenReadsUnnamed({kAccount, kBroadAccount, kDeployAccount, stagingAccount,
                                        legacyAccount});
            }
            // Every value named as this build saves it, as the owner keeps the rows.
            closeTheWindow();
            agent([&](QuorvaneMetadata& document) { asTheOwnerKeepsThem(document); });
            nameEveryValue();
            restartWindow();
            ASSERT_FALSE(HasFatalFailure());
            {
                SCOPED_TRACE("(f) an untouched named item");
                EXPECT_EQ(deleteInVault("Legacy CI token", prefix + "f-untouched"), std::nullopt);
                EXPECT_TRUE(waitUntil([&] { return !rowThere(fixedID(18)); }, 10s));
                EXPECT_FALSE(readsWithThePassphrase(legacyAccount)) << "its value stayed";
            }
            {
                SCOPED_TRACE("(e) the two rows' labels swapped before the window opened");
                const std::string shot = prefix + "e-labels-swapped";
                closeTheWindow();
                agent([](QuorvaneMetadata& document) {
                    for (VaultItem& row : document.vaultItems) {
                        if (row.id == fixedID(12)) {
                            row.label = "Staging deploy token";
                        } else if (row.id == fixedID(16)) {
                            row.label = "Deploy bot token";
                        }
                    }
                });
                restartWindow();
                ASSERT_FALSE(HasFatalFailure());
                EXPECT_EQ(deleteInVault("Staging deploy token", shot),
                          removed("Staging deploy token") +
                              "Quorvane kept \u201CDeploy bot token\u201D: the vault listed it as "
                              "\u201CStaging deploy token\u201D. Quorvane deletes a credential "
                              "only under its own name in the keychain, which no program can "
                              "change without your passphrase.");
                EXPECT_FALSE(rowThere(fixedID(12)));
                EXPECT_TRUE(readsWithThePassphrase(kDeployAccount)) << "the deploy bot's went";
                EXPECT_TRUE(readsWithThePassphrase(stagingAccount));
                writtenAndRead(
                    [&](QuorvaneMetadata& document) {
                        asTheOwnerKeepsThem(document);
                        takeOut(fixedID(18))(document);
                    },
                    {"Deploy bot token", "Staging deploy token"});
                ASSERT_FALSE(HasFatalFailure());
            }
            {
                SCOPED_TRACE("(g) broad verified again through the agent's copy of its row");
                const std::string shot = prefix + "g-broad-through-a-copy";
                writtenAndRead(
                    [&](QuorvaneMetadata& document) {
                        VaultItem copy = MetadataDocumentBuilder::credentialItem(
                            fixedID(22), "GitHub broad token (copy)", Provider::github,
                            kBroadAccount, fixedID(11), platform::SystemClock::shared().now());
                        document.vaultItems.push_back(copy);
                        document.connections[1].vaultItemID = copy.id;
                    },
                    {"GitHub broad token (copy)"});
                ASSERT_FALSE(HasFatalFailure());
                verifyBroadAgain(shot);
                ASSERT_FALSE(HasFatalFailure());
                EXPECT_EQ(deleteInVault("GitHub broad token", shot),
                          removed("GitHub broad token") +
                              "Quorvane kept its credential, which \u201Cbroad\u201D still uses.");
                EXPECT_FALSE(rowThere(fixedID(10)));
                EXPECT_TRUE(readsWithThePassphrase(kBroadAccount)) << "broad's token went";
            }
            {
                SCOPED_TRACE("a FIFO at the document's path as the owner answers");
                const std::string shot = prefix + "h-unreadable-once-answered";
                const std::filesystem::path document = metadata() / "metadata.json";
                const std::filesystem::path aside = metadata() / "metadata.json.aside";
                const std::optional<std::string> told =
                    deleteInVault("Staging deploy token", shot + "-1", [&] {
                        std::filesystem::rename(document, aside);
                        ASSERT_EQ(::mkfifo(document.c_str(), 0600), 0);
                        chownTree(metadata(), user_->uid(), user_->gid());
                    });
                ASSERT_TRUE(told.has_value());
                EXPECT_TRUE(told->starts_with(
                    "Nothing was deleted: Quorvane could not read the vault's rows once you "
                    "answered. Could not read local metadata: "))
                    << *told;
                EXPECT_TRUE(told->ends_with(" Delete \u201CStaging deploy token\u201D again to "
                                            "finish. Until then it cannot be used."))
                    << *told;
                std::filesystem::remove(document);
                std::filesystem::rename(aside, document);
                chownTree(metadata(), user_->uid(), user_->gid());
                // The window's own reads of the document met the FIFO too: none of them put its
                // alert over what the deletion said, nor after it.
                EXPECT_FALSE(desktop_->findStarting("label", "Could not read local metadata",
                                                    std::chrono::milliseconds(0)))
                    << desktop_->describe();
                EXPECT_TRUE(readsWithThePassphrase(stagingAccount));
                // The window learns of the reservation once it reads the document back, as the
                // owner does from its reminder; a Delete pressed before then is a plain one.
                clickOn("push button", "Vault mode");
                EXPECT_TRUE(soonSays("Staging deploy token, Deletion reserved and unfinished", 30s))
                    << desktop_->describe();
                // The reservation it could not take back is the next Delete's to finish.
                EXPECT_EQ(deleteInVault("Staging deploy token", shot + "-2", {}, true),
                          std::nullopt);
                EXPECT_TRUE(waitUntil([&] { return !rowThere(fixedID(16)); }, 10s));
                EXPECT_FALSE(readsWithThePassphrase(stagingAccount)) << "its value stayed";
                EXPECT_TRUE(readsWithThePassphrase(kDeployAccount));
                EXPECT_TRUE(MetadataStore(metadata(), 30).load().vaultItemDeletionReservations.empty());
            }
        } catch (const std::runtime_error& stopped) {
            shoot(prefix + "stopped");
            FAIL() << stopped.what();
        }
    }

    // Broad picked on the GitHub page and verified again, the passphrase prompt telling that it
    // reaches its credential through another vault item, shot, and answered.
    void verifyBroadAgain(const std::string& shot) {
        // On a data root of the earlier release road-org needs one more verification.
        openTheGitHubPage("road-org \u00B7 ");
        clickOn("combo box", "road-org");
        hands_->key("Down");
        hands_->key("Return");
        ASSERT_TRUE(waitUntil([&] { return startingWith("label", "broad \u00B7 ").has_value(); }))
            << desktop_->describe();
        const std::size_t heard = server().requests().size();
        clickOn("push button", "Verify again");
        Person person(display_->name());
        ASSERT_TRUE(waitUntil([&] { return person.shows(kPassphraseTitle); }, 60s))
            << desktop_->describe();
        std::this_thread::sleep_for(apptest::WindowAtHand::readingTime);
        const std::vector<std::string> rows = promptRows();
        EXPECT_NE(std::find(rows.begin(), rows.end(),
                            "Change: this connection reaches the credential Quorvane verified for "
                            "it through another vault item"),
                  rows.end())
            << ::testing::PrintToString(rows);
        shoot(shot + "-verify-prompt-1024x640");
        answerPassphrase("Verify the GitHub connection \u201Cbroad\u201D");
        EXPECT_TRUE(waitUntil([&] { return server().requests().size() > heard; }, 60s));
        EXPECT_EQ(tokenOf(server().requests().back()), "the broad token");
        EXPECT_TRUE(waitUntil(
            [&] {
                const QuorvaneMetadata now = MetadataStore(metadata(), 30).load();
                return now.connections[1].verification &&
                       now.connections[1].state == ConnectionState::verified;
            },
            30s));
    }
};

TEST_F(VaultOwnNamesWalk, ADeleteGoesByTheKeychainsNameAndKeepsWhatAConnectionUses) {
    walk(false);
}

TEST_F(VaultOwnNamesWalk, OnADataRootOfTheReleaseBeforeValuesWereNamedTheSameHolds) {
    walk(true);
}

}  // namespace written_connection_tests
}  // namespace service_account_tests
}  // namespace quorvane
