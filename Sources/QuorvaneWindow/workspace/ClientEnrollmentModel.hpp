#pragma once

#include <QtCore/QFlags>
#include <QtCore/QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneWindow/workspace/CoalescedChanges.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/agents/MCPInstallSnippets.hpp"
#include "QuorvaneCore/broker/BrokerFacade.hpp"
#include "QuorvaneCore/disclosure/ConcealedPasteboard.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane {

namespace desktop {
class Background;
}

// What the enrolment model runs on and reaches. Absent members are the window's shared
// runner, the system clock, the session's clipboard, the disclosures' timer for the
// clipboard expiry and the running program's own path.
struct ClientEnrollmentEnvironment {
    desktop::Background* background = nullptr;
    const platform::Clock* clock = nullptr;
    std::shared_ptr<ConcealedPasteboard> pasteboard;
    // Runs a job once the delay has passed; nothing cancels it.
    std::function<void(std::chrono::nanoseconds, std::function<void()>)> schedule;
    std::function<std::string()> executablePath;
    // Opens the broker for revoking a paired agent, under the one placement rule and with
    // the process's approval prompts; called off the GUI thread, it throws what the
    // composition refuses with (a declared service that is missing, a failed
    // negotiation). Without one, a paired agent cannot be revoked from here.
    std::function<std::shared_ptr<DesktopBrokerFacade>()> openBroker;
};

// The model behind the enrolled MCP clients section: every enrolled client of the
// document, newest first; enrolment and rotation, each issuing the install snippet that
// carries the new credential for one showing; revocation, through the document for a
// legacy credential and through the broker for a paired agent; and the concealed copy of
// the issued snippet.
//
// Confined to the GUI thread. Store updates and the broker run on the background runner;
// state changes only in their continuations. No operation throws: each reports in
// message().
class ClientEnrollmentModel : public QObject {
    Q_OBJECT

  public:
    enum Aspect : unsigned {
        ClientsAspect = 1u << 0,
        IssuedAspect = 1u << 1,
        MessageAspect = 1u << 2,
        WorkingAspect = 1u << 3,
    };
    Q_DECLARE_FLAGS(Aspects, Aspect)

    static constexpr int clipboardSeconds = 45;

    static constexpr std::string_view copyFailedMessage =
        "The snippet could not be placed on the clipboard; nothing was copied.";
    static constexpr std::string_view executableMissingMessage =
        "Quorvane could not find the absolute path of its own executable, so nothing was "
        "changed and no install snippet was made.";
    static constexpr std::string_view issuingMessage =
        "An install snippet is still being issued. Wait for it before starting another.";
    static constexpr std::string_view noBrokerMessage =
        "This window cannot reach the credential broker, so the paired agent was not revoked.";

    // A snippet issued once, after an enrolment or a rotation. Move-only: the body holds
    // the credential in the secret text type and is wiped when the snippet goes.
    struct IssuedSnippet {
        EnrolledClient client;
        MCPInstallSnippet::Host host = MCPInstallSnippet::Host::claudeCode;
        MCPInstallSnippet::Snippet snippet;

        const UUID& id() const noexcept { return client.id; }
    };

    explicit ClientEnrollmentModel(std::shared_ptr<MetadataStore> store,
                                   ClientEnrollmentEnvironment environment = {},
                                   QObject* parent = nullptr);
    ~ClientEnrollmentModel() override;

    const std::vector<EnrolledClient>& clients() const { return clients_; }
    const std::optional<IssuedSnippet>& issued() const { return issued_; }
    const std::optional<std::string>& message() const { return message_; }
    // An enrolment or rotation is under way.
    bool isIssuing() const { return isIssuing_; }
    const std::shared_ptr<MetadataStore>& store() const { return store_; }

    // The running program's absolute path, which snippets name; empty when unknown.
    std::string executablePath() const;

    // Each `done` runs once the operation has finished, its reload included.
    void reload(std::function<void()> done = {});
    // Refused while another enrolment or rotation runs.
    void enroll(std::string displayName, MCPInstallSnippet::Host host,
                std::function<void()> done = {});
    void rotate(const EnrolledClient& client, MCPInstallSnippet::Host host,
                std::function<void()> done = {});
    void revoke(const EnrolledClient& client, std::function<void()> done = {});
    // Puts the issued snippet's body on the clipboard as concealed text for 45 seconds.
    void copyIssuedSnippet();
    // The sheet closed: the snippet, and the only copy of its credential, is wiped.
    void dismissIssued();

  Q_SIGNALS:
    void changed(ClientEnrollmentModel::Aspects aspects);

  private:
    void issue(std::function<ClientEnrollment::Issue(QuorvaneMetadata&, Date)> change,
               MCPInstallSnippet::Host host, std::function<void()> done);
    void fail(std::exception_ptr error, std::function<void()> done);
    void setMessage(std::optional<std::string> message);
    void notify(Aspects aspects);
    desktop::Background& background() const;
    const platform::Clock& clock() const;

    std::shared_ptr<MetadataStore> store_;
    ClientEnrollmentEnvironment environment_;
    std::vector<EnrolledClient> clients_;
    std::optional<IssuedSnippet> issued_;
    std::optional<std::string> message_;
    bool isIssuing_ = false;
    CoalescedChanges<Aspects> changes_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ClientEnrollmentModel::Aspects)

}  // namespace quorvane
