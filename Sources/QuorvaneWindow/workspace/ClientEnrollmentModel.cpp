/*
 * Keeps the state behind a list of enrolled clients, running store and broker work on a background
 * runner and applying the results in continuations. Enrolling and rotating share one issuing path,
 * which permits one run at a time, turns the new credential into a snippet held in issued_ until
 * it is dismissed or replaced, and then reloads the list. Revoking goes through the metadata store
 * or a broker, depending on the client's kind. Failures become message text, and observers hear of
 * changes through one coalesced signal.
 */
#include "QuorvaneWindow/workspace/ClientEnrollmentModel.hpp"

#include <QtCore/QMetaObject>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneCore/disclosure/ClipboardLease.hpp"
#include "QuorvaneCore/disclosure/DisclosureTimer.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane {

namespace client_enrollment_model_detail {

// Every client of the document, newest first; equal creation times keep document order.
std::vector<EnrolledClient> newestFirst(std::vector<EnrolledClient> clients) {
    // With creation times 5, 9, 5 the result is 9, the first 5, then the second 5; std::sort would
    // be free to swap the two equal entries.
    std::stable_sort(
        clients.begin(), clients.end(),
        [](const EnrolledClient& a, const EnrolledClient& b) { return a.createdAt > b.createdAt; });
    return clients;
}

// The cast only views the characters as bytes, so no intermediate std::string holding the
// credential is made on the way.
VaultSecret secretOf(std::string_view text) {
    return VaultSecret(
        platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace client_enrollment_model_detail

namespace enrollment_detail = client_enrollment_model_detail;

ClientEnrollmentModel::ClientEnrollmentModel(std::shared_ptr<MetadataStore> store,
                                             ClientEnrollmentEnvironment environment,
                                             QObject* parent)
    : QObject(parent), store_(std::move(store)), environment_(std::move(environment)) {}

ClientEnrollmentModel::~ClientEnrollmentModel() = default;

// An injected runner is borrowed through a raw pointer, so its owner must keep it alive for as
// long as the model uses it.
desktop::Background& ClientEnrollmentModel::background() const {
    return environment_.background != nullptr ? *environment_.background
                                              : desktop::Background::shared();
}

const platform::Clock& ClientEnrollmentModel::clock() const {
    return environment_.clock != nullptr ? *environment_.clock : platform::SystemClock::shared();
}

// Emission is queued, so a slot reads the state as it stands at delivery. MessageAspect (4)
// followed by ClientsAspect (1) in the same turn arrives as one signal carrying 5.
void ClientEnrollmentModel::notify(Aspects aspects) {
    changes_.add(this, aspects, [this](Aspects changes) { Q_EMIT changed(changes); });
}

void ClientEnrollmentModel::setMessage(std::optional<std::string> message) {
    message_ = std::move(message);
    notify(MessageAspect);
}

std::string ClientEnrollmentModel::executablePath() const {
    // The snippet tells an agent host what to start, so only the resolved program itself
    // will do: never the first command-line argument, which any caller may set.
    std::string path = environment_.executablePath ? environment_.executablePath()
                                                   : MCPInstallSnippet::runningExecutablePath();
    // A relative result such as bin/app counts as unknown, because a host would resolve it against
    // its own working directory.
    if (path.empty() || !std::filesystem::path(path).is_absolute()) {
        return {};
    }
    // Purely textual: /opt/app/../bin/tool becomes /opt/bin/tool without a look at the disk, so
    // symbolic links stay unresolved.
    return std::filesystem::path(path).lexically_normal().string();
}

void ClientEnrollmentModel::reload(std::function<void()> done) {
    auto store = store_;
    // The job captures the store's shared pointer and not the model, so it reads no model state
    // off the GUI thread and the store lives until the job ends.
    background().run(
        this, [store] { return enrollment_detail::newestFirst(store->load().enrolledClients); },
        [this, done](std::vector<EnrolledClient> clients) {
            clients_ = std::move(clients);
            notify(ClientsAspect);
            if (done) {
                done();
            }
        },
        [this, done](std::exception_ptr error) {
            // A failed load leaves the previous clients_ in place and still runs done.
            setMessage(Redactor::publicError(error));
            if (done) {
                done();
            }
        });
}

// Reloads even though the change failed, so the list matches what the store now holds. If that
// reload fails too, its error replaces this message.
void ClientEnrollmentModel::fail(std::exception_ptr error, std::function<void()> done) {
    setMessage(Redactor::publicError(error));
    reload(std::move(done));
}

// The change runs on the background runner inside the store's update, so it must capture plain
// values and never touch the model.
void ClientEnrollmentModel::issue(
    std::function<ClientEnrollment::Issue(QuorvaneMetadata&, Date)> change,
    MCPInstallSnippet::Host host, std::function<void()> done) {
    if (isIssuing_) {
        setMessage(std::string(issuingMessage));
        if (done) {
            done();
        }
        return;
    }
    // Without the program's own path no snippet can be made, and a credential minted
    // without one would be unreachable: the document is left as it is.
    const std::string path = executablePath();
    if (path.empty()) {
        setMessage(std::string(executableMissingMessage));
        reload(std::move(done));
        return;
    }
    // Raised before the job is queued and lowered first thing in both continuations, so neither
    // outcome leaves later requests refused. It is touched only on the GUI thread and needs no
    // lock.
    isIssuing_ = true;
    notify(WorkingAspect);
    auto store = store_;
    // Captured as a bare pointer for use on the background runner, so an injected clock must
    // outlive the jobs started with it.
    const platform::Clock* clock = &this->clock();
    background().run(
        this,
        [store, clock, change = std::move(change)] {
            // The time is read inside the update callback, so the change is given the moment it is
            // applied and not the moment it was requested.
            return store->updateResult(
                [&](QuorvaneMetadata& document) { return change(document, clock->now()); });
        },
        [this, host, path, done](ClientEnrollment::Issue issue) {
            isIssuing_ = false;
            MCPInstallSnippet::Snippet snippet =
                MCPInstallSnippet::snippet(host, path, issue.credential);
            // Replaces any earlier snippet still held, so at most one credential is on show.
            issued_.emplace(IssuedSnippet{std::move(issue.client), host, std::move(snippet)});
            message_.reset();
            notify(IssuedAspect | MessageAspect | WorkingAspect);
            // isIssuing_ is already false here, so another request may start while the list is
            // still loading; done waits for the reload.
            reload(done);
        },
        [this, done](std::exception_ptr error) {
            isIssuing_ = false;
            notify(WorkingAspect);
            fail(error, done);
        });
}

void ClientEnrollmentModel::enroll(std::string displayName, MCPInstallSnippet::Host host,
                                   std::function<void()> done) {
    const std::string hint = MCPInstallSnippet::configPath(host);
    const std::string label = MCPInstallSnippet::title(host);
    issue(
        [displayName = std::move(displayName), hint, label](QuorvaneMetadata& document, Date now) {
            // The kind passed here is legacyBearer; revoke sends every kind except pairedInstance
            // through the store and not the broker.
            return ClientEnrollment::enroll(displayName, hint, label, now,
                                            EnrolledClientKind::legacyBearer, document);
        },
        host, std::move(done));
}

void ClientEnrollmentModel::rotate(const EnrolledClient& client, MCPInstallSnippet::Host host,
                                   std::function<void()> done) {
    // Takes only a copy of the id, because client may refer to an element of clients_, which a
    // reload can replace before the job runs.
    issue([id = client.id](QuorvaneMetadata& document,
                           Date now) { return ClientEnrollment::rotate(id, now, document); },
          host, std::move(done));
}

void ClientEnrollmentModel::revoke(const EnrolledClient& client, std::function<void()> done) {
    // Copied for the same reason: the closures below outlive this call, and the caller's reference
    // may not.
    const UUID id = client.id;
    const std::string name = client.displayName;
    auto succeeded = [this, done](std::string sentence) {
        setMessage(std::move(sentence));
        reload(done);
    };
    auto failed = [this, done](std::exception_ptr error) { fail(error, done); };

    if (client.kind != EnrolledClientKind::pairedInstance) {
        auto store = store_;
        const platform::Clock* clock = &this->clock();
        background().run(
            this,
            [store, clock, id] {
                (void)store->update([&](QuorvaneMetadata& document) {
                    (void)ClientEnrollment::revoke(id, clock->now(), document);
                });
            },
            [succeeded, name] {
                succeeded(name +
                          " was revoked. Its credential no longer names it in any approval "
                          "prompt.");
            },
            failed);
        return;
    }
    // The broker ends the client, its pairing and the grants keyed on it. It is opened for
    // this revocation alone and released when it ends.
    auto openBroker = environment_.openBroker;
    background().run(
        this,
        [openBroker, id] {
            // Thrown and not reported directly, because this runs off the GUI thread; the
            // exception reaches failed, which sets the message there. A missing factory and one
            // that returns null end the same way.
            if (!openBroker) {
                throw QuorvaneError::policyDenied(std::string(noBrokerMessage));
            }
            std::shared_ptr<DesktopBrokerFacade> broker = openBroker();
            if (!broker) {
                throw QuorvaneError::policyDenied(std::string(noBrokerMessage));
            }
            (void)broker->revokeAgent(id);
        },
        [succeeded, name] {
            succeeded(name +
                      " was revoked: its pairing and every auto-allow grant keyed on it ended. "
                      "No other agent was touched.");
        },
        failed);
}

void ClientEnrollmentModel::copyIssuedSnippet() {
    if (!issued_) {
        return;
    }
    std::shared_ptr<ConcealedPasteboard> pasteboard =
        environment_.pasteboard ? environment_.pasteboard
                                : std::make_shared<SystemConcealedPasteboard>();
    std::int64_t count = 0;
    try {
        const VaultSecret value = enrollment_detail::secretOf(issued_->snippet.body.view());
        count = pasteboard->writeConcealed(value);
    } catch (...) {
        setMessage(std::string(copyFailedMessage));
        return;
    }
    // A fresh id for each copy lets two overlapping copies each remove only their own ownership
    // entry at expiry.
    const UUID ownership = UUID::random();
    ClipboardOwnership::shared().add(ownership, pasteboard, count);
    // Captures nothing of the model, so the expiry still works once the snippet has been dismissed
    // or the model destroyed.
    auto expire = [pasteboard, ownership, count] {
        // The count returned by the write identifies this copy. If it was 7 and another write has
        // since made it 8, the clipboard holds something newer and is left alone; the ownership
        // entry goes either way.
        if (pasteboard->changeCount() == count) {
            (void)pasteboard->clear();
        }
        ClipboardOwnership::shared().remove(ownership);
    };
    const auto delay = std::chrono::seconds(clipboardSeconds);
    if (environment_.schedule) {
        environment_.schedule(delay, std::move(expire));
    } else {
        DisclosureTimer::shared().schedule(delay, std::move(expire));
    }
    setMessage(
        std::string(PlatformWording::text(
            "Enrolled MCP clients", "The snippet is on the clipboard as concealed text for ")) +
        std::to_string(clipboardSeconds) + " seconds. Paste it into " +
        issued_->snippet.configPath +
        " now; the clipboard is cleared at expiry unless something else has written to "
        "it.");
}

// A copy already on the clipboard is not affected and stays until its own expiry.
void ClientEnrollmentModel::dismissIssued() {
    issued_.reset();
    notify(IssuedAspect);
}

}  // namespace quorvane
