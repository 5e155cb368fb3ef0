#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/OwnerActions.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/broker/BrokerFacade.hpp"
#include "QuorvaneCore/broker/WrittenConnection.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/content/services/ConnectedProviderContent.hpp"

namespace quorvane {

namespace workspace_model_connections {

constexpr const char* itemChanged =
    "The selected protected vault item changed or is being deleted.";
constexpr const char* itemUnavailable =
    "The connection's protected item is unavailable or being deleted.";
std::string itemForProvider(Provider provider) {
    return "Select a vault item created for " + provider.title() + ".";
}

const VaultItem* findItem(const QuorvaneMetadata& document, const UUID& id) {
    auto found = std::find_if(document.vaultItems.begin(), document.vaultItems.end(),
                              [&](const VaultItem& item) { return item.id == id; });
    return found == document.vaultItems.end() ? nullptr : &*found;
}

Connection* findConnection(QuorvaneMetadata& document, const UUID& id) {
    auto found = std::find_if(document.connections.begin(), document.connections.end(),
                              [&](const Connection& connection) { return connection.id == id; });
    return found == document.connections.end() ? nullptr : &*found;
}

// The item exists, was made for no provider or for `provider`, and is not being deleted.
bool usableFor(const QuorvaneMetadata& document, const UUID& itemID, Provider provider) {
    const VaultItem* item = findItem(document, itemID);
    return item != nullptr && (!item->provider || *item->provider == provider) &&
           !MetadataRemoval::deletionReservation(itemID, document);
}

// The owner cancelled the passphrase prompt or it did not take the passphrase: the credential
// was not read, so nothing went to the provider. The broker's answer keeps this kind on
// either side of its socket.
bool isNotApproved(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const QuorvaneError& error) {
        return error.kind() == QuorvaneError::Kind::approvalDenied;
    } catch (...) {
    }
    return false;
}

}  // namespace workspace_model_connections

using namespace workspace_model_connections;

void WorkspaceModel::createConnection(Provider provider, const VaultItem& item,
                                      const std::string& label,
                                      const std::optional<std::string>& region,
                                      Outcome<Connection> done) {
    auto fail = [done](std::exception_ptr error) {
        if (done) {
            done(std::nullopt, error);
        }
    };
    Connection connection;
    try {
        if (item.provider && *item.provider != provider) {
            throw QuorvaneError::invalidInput(itemForProvider(provider));
        }
        connection.label = platform::text::trimmed(label);
        if (connection.label.empty()) {
            throw QuorvaneError::invalidInput("A connection label is required.");
        }
        connection.region = ProviderRegionDirectory::validated(region, provider);
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    connection.id = UUID::random();
    connection.provider = provider;
    connection.vaultItemID = item.id;
    connection.state = ConnectionState::unverified;

    auto store = this->store();
    background().run(
        this,
        [store, connection] {
            store->update([&](QuorvaneMetadata& document) {
                if (!usableFor(document, connection.vaultItemID, connection.provider)) {
                    throw QuorvaneError::policyDenied(itemChanged);
                }
                document.connections.push_back(connection);
            });
        },
        [this, connection, done] {
            refresh([this, connection, done] {
                reportConnectionMetadata();
                if (done) {
                    done(connection, nullptr);
                }
            });
        },
        fail);
}

void WorkspaceModel::verifyConnection(const Connection& connection,
                                      std::function<void(std::exception_ptr)> done) {
    verifyThroughBroker(connection.id, connection.vaultItemID, std::nullopt, std::move(done));
}

void WorkspaceModel::verifyWrittenConnection(const WrittenConnection& written,
                                             std::function<void(std::exception_ptr)> done) {
    verifyThroughBroker(written.connectionID, written.vaultItemID, written, std::move(done));
}

void WorkspaceModel::verifyThroughBroker(const UUID& connectionID, const UUID& vaultItemID,
                                         std::optional<WrittenConnection> written,
                                         std::function<void(std::exception_ptr)> done) {
    auto answer = [done](std::exception_ptr failure) {
        if (done) {
            done(failure);
        }
    };
    const VaultItem* found = findItem(state(), vaultItemID);
    if (found == nullptr || MetadataRemoval::deletionReservation(found->id, state())) {
        answer(std::make_exception_ptr(QuorvaneError::policyDenied(itemUnavailable)));
        return;
    }
    // The broker service holds the credential and reaches the provider as it does for an
    // agent's request; the window only learns the outcome, from the document it rewrote and
    // what the broker now records of the credential, passed or not. The same step reads both
    // as soon as the broker answers, and the pages learn that the verification ended from
    // the change that brings them: they say what it came to as it returns, never after a
    // later read that could wait behind the window's others.
    struct Returned {
        std::exception_ptr failure;
        std::optional<std::uint64_t> recordsRead;
        std::vector<RecordedVerification> records;
        std::optional<LoadedDocument> loaded;
    };
    auto returned = std::make_shared<Returned>();
    auto cache = brokerCache_;
    auto store = store_;
    auto receipts = receipts_;
    auto reads = invocationReads_;
    const bool withVaultLanding = vaultLandingAskedFor_;
    withDesktopBroker(
        [returned, connectionID, written = std::move(written), cache, store, receipts, reads,
         withVaultLanding](DesktopBrokerFacade& broker) {
            try {
                if (written && !written->action.empty()) {
                    // The service names the action by a token of its own drawing, asked for
                    // once per action on this connection; this process's own names it here.
                    auto& actions = desktop::OwnerActions::shared();
                    std::string service = actions.serviceToken(written->action);
                    if (service.empty()) {
                        service = broker.beginOwnerAction();
                        actions.adoptServiceToken(written->action, service);
                    }
                    WrittenConnection named = *written;
                    named.action = service;
                    broker.verifyWrittenConnection(named);
                } else if (written) {
                    broker.verifyWrittenConnection(*written);
                } else {
                    broker.verifyConnection(connectionID);
                }
            } catch (...) {
                returned->failure = std::current_exception();
            }
            try {
                const std::uint64_t number = ++cache->recordReadsStarted;
                returned->records = broker.recordedVerifications();
                returned->recordsRead = number;
            } catch (...) {
                // A broker that did not answer leaves what was known.
            }
            try {
                std::optional<FileStamp> tried;
                returned->loaded =
                    loadDocument(*store, *receipts, *reads, withVaultLanding, tried);
            } catch (...) {
                // The reload below meets the failure itself.
            }
        },
        [this, answer, returned](std::exception_ptr unreached) {
            if (returned->recordsRead) {
                applyRecordedVerifications(*returned->recordsRead, std::move(returned->records));
            }
            const std::exception_ptr failure = returned->failure ? returned->failure : unreached;
            const auto finish = [this, answer, failure] {
                reportConnectionMetadata();
                answer(failure);
            };
            if (returned->loaded) {
                applyLoaded(std::move(*returned->loaded), finish);
            } else {
                refresh(finish);
            }
        });
}

ConnectionAgentUse WorkspaceModel::agentUse(const Connection& connection, Date now) const {
    return ConnectionAgentUse::of(connection, state(), recordedVerifications_, now);
}

void WorkspaceModel::readRecordedVerifications() {
    const auto& connections = state().connections;
    const bool anyVerified =
        std::any_of(connections.begin(), connections.end(), [](const Connection& connection) {
            return connection.state == ConnectionState::verified;
        });
    if (!anyVerified) {
        return;
    }
    bool composes = false;
    {
        std::lock_guard guard(brokerCache_->mutex);
        composes = !brokerCache_->broker;
    }
    if (composes) {
        // Once the broker told what it recorded, later reads ride on a broker something else
        // composed, as the grants' do. Until it has, each read composes one, one at a time:
        // a first read that met no service (ending, or starting again) would otherwise
        // leave the window without the broker's word for good, claiming nothing of any
        // verification, so that the reminders would say nothing needs attention.
        if (recordReadComposing_ ||
            (brokerCache_->recordReadsStarted > 0 && recordedVerifications_)) {
            return;
        }
        recordReadComposing_ = true;
    }
    const std::uint64_t number = ++brokerCache_->recordReadsStarted;
    auto told = std::make_shared<std::vector<RecordedVerification>>();
    ++brokerReadsUnderWay_;
    withDesktopBroker(
        [told](DesktopBrokerFacade& broker) { *told = broker.recordedVerifications(); },
        [this, told, number, composes](std::exception_ptr failure) {
            --brokerReadsUnderWay_;
            if (composes) {
                recordReadComposing_ = false;
            }
            // A broker that did not answer leaves what was known.
            if (!failure) {
                applyRecordedVerifications(number, std::move(*told));
            }
            // The broker this read composed answers which grants it verified as well, which
            // no read could ask before there was one.
            if (composes && !failure) {
                readVerifiedGrants(activityReadsStarted_);
            }
        });
}

void WorkspaceModel::readRecordedVerificationsNow(
    std::function<void(std::optional<std::vector<RecordedVerification>>)> done) {
    const std::uint64_t number = ++brokerCache_->recordReadsStarted;
    auto told = std::make_shared<std::vector<RecordedVerification>>();
    withDesktopBroker(
        [told](DesktopBrokerFacade& broker) { *told = broker.recordedVerifications(); },
        [this, told, number, done = std::move(done)](std::exception_ptr failure) {
            if (failure) {
                done(std::nullopt);
                return;
            }
            applyRecordedVerifications(number, *told);
            done(std::move(*told));
        });
}

void WorkspaceModel::applyRecordedVerifications(std::uint64_t number,
                                                std::vector<RecordedVerification> told) {
    // An older answer never replaces a newer one.
    if (number < recordReadApplied_) {
        return;
    }
    recordReadApplied_ = number;
    if (recordedVerifications_ == told) {
        return;
    }
    recordedVerifications_ = std::move(told);
    verificationTimesPassed();
}

void WorkspaceModel::verificationTimesPassed() {
    notify(AgentUseAspect);
    watchVerificationTimes();
}

void WorkspaceModel::minutePassed() {
    Q_EMIT timeWordsDue();
    watchTimeWords();
}

std::chrono::milliseconds WorkspaceModel::untilWordsChange(Date verifiedAt, Date now,
                                                           std::chrono::milliseconds longest) {
    using std::chrono::milliseconds;
    const auto age = std::chrono::duration_cast<milliseconds>(now - verifiedAt);
    if (age < milliseconds(0)) {
        return longest;
    }
    // The words count whole seconds, minutes or hours of the age (cut, not rounded): they
    // change as the next whole one is reached.
    milliseconds unit = std::chrono::hours(1);
    if (age < std::chrono::minutes(1)) {
        unit = std::chrono::seconds(1);
    } else if (age < std::chrono::hours(1)) {
        unit = std::chrono::minutes(1);
    }
    return std::min(longest, unit - age % unit);
}

void WorkspaceModel::watchTimeWords() {
    if (minuteTimer_ == nullptr) {
        return;
    }
    const auto minute = std::chrono::milliseconds(std::chrono::minutes(1));
    const Date now = platform::SystemClock::shared().now();
    std::chrono::milliseconds wait = minute;
    for (const Connection& connection : state().connections) {
        for (const std::optional<Date>& when :
             {connection.lastVerifiedAt, agentUse(connection, now).verifiedAt}) {
            if (when) {
                wait = untilWordsChange(*when, now, wait);
            }
        }
    }
    // A moment past the change, so the words read it.
    wait += std::chrono::milliseconds(20);
    if (!minuteTimer_->isActive() ||
        std::chrono::milliseconds(minuteTimer_->remainingTime()) > wait) {
        minuteTimer_->start(wait);
    }
}

void WorkspaceModel::watchVerificationTimes() {
    if (verificationTimer_ == nullptr) {
        verificationTimer_ = new QTimer(this);
        verificationTimer_->setSingleShot(true);
        connect(verificationTimer_, &QTimer::timeout, this,
                [this] { verificationTimesPassed(); });
    }
    const Date now = platform::SystemClock::shared().now();
    std::optional<Date> next;
    for (const Connection& connection : state().connections) {
        const ConnectionAgentUse use = agentUse(connection, now);
        if (use.standing == ConnectionAgentUse::Standing::current && use.until &&
            (!next || *use.until < *next)) {
            next = use.until;
        }
    }
    if (!next) {
        verificationTimer_->stop();
        return;
    }
    // A moment past the last one that counts; a far one is looked at again within the hour.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - now) +
                      std::chrono::seconds(1);
    verificationTimer_->start(std::clamp(wait, std::chrono::milliseconds(0),
                                         std::chrono::milliseconds(std::chrono::hours(1))));
}

void WorkspaceModel::verify(const Connection& connection) {
    if (!verifying_.insert(connection.id).second) {
        return;
    }
    notify(VerifyingAspect);
    QPointer<WorkspaceModel> model(this);
    const UUID id = connection.id;
    verifyConnection(connection, [model, id](std::exception_ptr failure) {
        if (!model) {
            return;
        }
        model->verifying_.erase(id);
        model->notify(VerifyingAspect);
        if (failure) {
            // The document and the broker's records are read again before this answer: what
            // the failure left of the connection is told after its sentence, by the
            // connection as it now stands and the time of the broker's record of it, never
            // the document's, which an agent can write.
            const auto& connections = model->state().connections;
            const auto kept = std::find_if(connections.begin(), connections.end(),
                                           [&](const Connection& c) { return c.id == id; });
            const Date now = platform::SystemClock::shared().now();
            model->setErrorMessage(
                kept == connections.end()
                    ? ownSentence(failure)
                    : ConnectedProviderContent::verificationEnded(
                          ownSentence(failure), isNotApproved(failure), *kept, now,
                          model->agentUse(*kept, now).verifiedAt));
        }
    });
}

void WorkspaceModel::pointBack(const Connection& connection) {
    if (!recordedVerifications_) {
        return;
    }
    const auto& records = *recordedVerifications_;
    // Back at what the broker's gate takes, never at what only an older record names.
    const auto made = std::find_if(records.begin(), records.end(), [&](const RecordedVerification& r) {
        return r.verifiedFor.connectionID == connection.id && !r.earlier;
    });
    if (made == records.end()) {
        return;
    }
    const RecordedVerification recorded = *made;
    auto store = this->store();
    background().run(
        this,
        [store, recorded] {
            store->update([&](QuorvaneMetadata& document) {
                Connection* target = findConnection(document, recorded.verifiedFor.connectionID);
                const auto item = std::find_if(
                    document.vaultItems.begin(), document.vaultItems.end(),
                    [&](const VaultItem& row) { return row.id == recorded.verifiedFor.vaultItemID; });
                if (target == nullptr || item == document.vaultItems.end()) {
                    throw QuorvaneError::policyDenied(itemUnavailable);
                }
                target->vaultItemID = item->id;
                item->keychainAccount = recorded.keychainAccount;
                if (target->verification) {
                    target->verification->keychainAccount = recorded.keychainAccount;
                    if (item->credentialVersion) {
                        target->verification->credentialVersion = *item->credentialVersion;
                    }
                }
            });
        },
        [this] {
            refresh([this] { reportConnectionMetadata(); });
        },
        [this](std::exception_ptr failure) { setErrorMessage(ownSentence(failure)); });
}

void WorkspaceModel::reconnectConnection(const Connection& connection,
                                         const std::optional<std::string>& region,
                                         const VaultItem& item, Outcome<Connection> done,
                                         std::optional<replacement::ReplacedCredential> replaced) {
    auto fail = [done](std::exception_ptr error) {
        if (done) {
            done(std::nullopt, error);
        }
    };
    std::optional<std::string> checkedRegion;
    try {
        if (item.provider && *item.provider != connection.provider) {
            throw QuorvaneError::invalidInput(itemForProvider(connection.provider));
        }
        checkedRegion = ProviderRegionDirectory::validated(region, connection.provider);
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    auto store = this->store();
    const UUID connectionID = connection.id;
    const UUID itemID = item.id;
    background().run(
        this,
        [store, connectionID, itemID, checkedRegion, replaced] {
            store->update([&](QuorvaneMetadata& document) {
                Connection* stored = findConnection(document, connectionID);
                if (stored == nullptr) {
                    throw QuorvaneError::invalidInput(
                        std::string(replacement::ReplacedCredential::removedMark) +
                        "so there is nothing to reconnect.");
                }
                if (replaced) {
                    replaced->requireNamedBy(document);
                }
                if (!usableFor(document, itemID, stored->provider)) {
                    throw QuorvaneError::policyDenied(itemChanged);
                }
                // A refusal after the region was set must leave the stored record whole.
                Connection changed = *stored;
                changed.reconnect(checkedRegion, std::nullopt, itemID);
                *stored = std::move(changed);
            });
        },
        [this, connectionID, done] {
            refresh([this, connectionID, done] {
                reportConnectionMetadata();
                if (!done) {
                    return;
                }
                for (const auto& current : state().connections) {
                    if (current.id == connectionID) {
                        done(current, nullptr);
                        return;
                    }
                }
                done(std::nullopt, std::make_exception_ptr(QuorvaneError::policyDenied(
                                       "The connection changed while it was being reconnected.")));
            });
        },
        fail);
}

void WorkspaceModel::beginCredentialRotation(const UUID& connectionID, const VaultItem& item,
                                             Outcome<replacement::CredentialRotation> done,
                                             std::optional<replacement::ReplacedCredential> replaced) {
    auto store = this->store();
    const UUID itemID = item.id;
    background().run(
        this,
        [store, connectionID, itemID, replaced] {
            return store->updateResult([&](QuorvaneMetadata& document) {
                return replacement::CredentialRotationPlan::begin(connectionID, itemID, document,
                                                                  replaced);
            });
        },
        [this, done](replacement::CredentialRotation rotation) {
            // The caller looks the connection up next: the snapshot shows the switch first.
            refresh([this, done, rotation] {
                reportConnectionMetadata();
                if (done) {
                    done(rotation, nullptr);
                }
            });
        },
        [done](std::exception_ptr error) {
            if (done) {
                done(std::nullopt, error);
            }
        });
}

void WorkspaceModel::rollBackCredentialRotation(const replacement::CredentialRotation& rotation,
                                                std::function<void()> done) {
    auto store = this->store();
    auto finish = [this, done] { refreshReportingConnections(done); };
    background().run(
        this,
        [store, rotation] {
            store->update([&](QuorvaneMetadata& document) {
                replacement::CredentialRotationPlan::rollBack(rotation, document);
            });
        },
        finish,
        [this, finish](std::exception_ptr error) {
            setErrorMessage(ownSentence(error));
            finish();
        });
}

void WorkspaceModel::discardFailedConnectAttempt(const std::optional<UUID>& connectionID,
                                                 const std::optional<VaultItem>& saved,
                                                 const std::string& prompt,
                                                 const std::string& whose,
                                                 std::function<void(std::vector<std::string>)> done) {
    QPointer<WorkspaceModel> model(this);
    // The saved value goes after the connection step, whatever that step answered, and only
    // as the attempt saved it.
    auto deleteItem = [model, saved, prompt, whose, done] {
        if (!model) {
            return;
        }
        if (!saved) {
            if (done) {
                done({});
            }
            return;
        }
        // The flow saved every value of it, each named as the item it saved: those are its
        // own, named or not (a service of an earlier build keeps no names).
        replacement::OwnValues own;
        own.asKnown = *saved;
        own.prompt = prompt;
        own.whose = whose;
        for (const std::string& account : VaultItemTypes::keychainAccounts(*saved)) {
            own.unnamedOwn.insert(account);
            own.namings.emplace(account,
                                ValueNaming{ValueNaming::Kind::named,
                                            {saved->id, saved->label, std::nullopt}});
        }
        // The panel may be gone by now: what was kept is said where the window says it.
        model->deleteOwnVaultItem(
            own, std::string(), [model, done](replacement::DeletionTold told) {
                if (model && !told.kept.empty()) {
                    model->setErrorMessage(platform::text::joined(told.kept, " "));
                }
                if (done) {
                    done(told.kept);
                }
            });
    };
    if (!connectionID) {
        deleteItem();
        return;
    }
    auto store = this->store();
    const UUID id = *connectionID;
    background().run(
        this,
        [store, id] {
            store->update([&](QuorvaneMetadata& document) {
                Connection* stored = findConnection(document, id);
                if (stored == nullptr) {
                    return;
                }
                if (stored->state == ConnectionState::verified) {
                    throw QuorvaneError::policyDenied(
                        "The connection verified while the panel was open; it was kept.");
                }
                MetadataRemoval::connection(id, document);
            });
        },
        [this, deleteItem] { refresh(deleteItem); },
        [this, deleteItem](std::exception_ptr error) {
            setErrorMessage(ownSentence(error));
            refresh(deleteItem);
        });
}

void WorkspaceModel::takeBackRefusedRows(const std::optional<UUID>& connectionID,
                                         const std::optional<UUID>& vaultItemID,
                                         std::function<void()> done) {
    auto store = this->store();
    auto finish = [this, done] { refreshReportingConnections(done); };
    background().run(
        this,
        [store, connectionID, vaultItemID] {
            store->update([&](QuorvaneMetadata& document) {
                if (connectionID) {
                    const Connection* stored = findConnection(document, *connectionID);
                    // A connection verified meanwhile is the owner's: it stays.
                    if (stored != nullptr && stored->state != ConnectionState::verified) {
                        MetadataRemoval::connection(*connectionID, document);
                    }
                }
                if (vaultItemID && findItem(document, *vaultItemID) != nullptr &&
                    MetadataRemoval::references(*vaultItemID, document).isEmpty() &&
                    !MetadataRemoval::deletionReservation(*vaultItemID, document)) {
                    // Only the row: the value the flow saved stays for another attempt.
                    std::erase_if(document.vaultItems,
                                  [&](const VaultItem& item) { return item.id == *vaultItemID; });
                }
            });
        },
        finish,
        [this, finish](std::exception_ptr error) {
            setErrorMessage(ownSentence(error));
            finish();
        });
}

void WorkspaceModel::restoreSavedItemRow(const VaultItem& asSaved, Outcome<VaultItem> done) {
    auto store = this->store();
    background().run(
        this,
        [store, asSaved] {
            store->update([&](QuorvaneMetadata& document) {
                const std::vector<std::string> own = VaultItemTypes::keychainAccounts(asSaved);
                for (const VaultItem& item : document.vaultItems) {
                    bool shares = item.id == asSaved.id;
                    for (const std::string& account : VaultItemTypes::keychainAccounts(item)) {
                        shares = shares ||
                                 std::find(own.begin(), own.end(), account) != own.end();
                    }
                    if (shares) {
                        throw QuorvaneError::policyDenied(itemChanged);
                    }
                }
                document.vaultItems.push_back(asSaved);
            });
        },
        [this, asSaved, done] {
            refresh([done, asSaved] {
                if (done) {
                    done(asSaved, nullptr);
                }
            });
        },
        [done](std::exception_ptr error) {
            if (done) {
                done(std::nullopt, error);
            }
        });
}

}  // namespace quorvane
