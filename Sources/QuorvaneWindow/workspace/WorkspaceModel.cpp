#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/DeviceConnectionReport.hpp"
#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/disclosure/HumanDisclosure.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/vaultstore/VaultAttachmentStore.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePlatform/WaitingPrompts.hpp"

namespace quorvane {

namespace workspace_model_core {

// One quit-time run of the lock handlers. Shared by the handlers' continuations, which may
// arrive after the quitting caller stopped waiting.
struct LockRun {
    std::vector<GrantSecretLock::Handler> handlers;
    std::size_t next = 0;
    bool finished = false;
    QPointer<QEventLoop> waiting;
};

void advance(const std::shared_ptr<LockRun>& run) {
    if (run->next >= run->handlers.size()) {
        run->finished = true;
        if (run->waiting) {
            run->waiting->quit();
        }
        return;
    }
    auto& handler = run->handlers[run->next++];
    // A handler that answers twice moves the run on once.
    auto answered = std::make_shared<bool>(false);
    handler([run, answered](bool) {
        if (*answered) {
            return;
        }
        *answered = true;
        advance(run);
    });
}

}  // namespace workspace_model_core

// --- GrantSecretLock ---------------------------------------------------------------------

GrantSecretLock& GrantSecretLock::shared() {
    static GrantSecretLock lock;
    return lock;
}

void GrantSecretLock::add(Handler handler) {
    std::lock_guard guard(mutex_);
    handlers_.push_back(std::move(handler));
}

std::size_t GrantSecretLock::handlerCount() const {
    std::lock_guard guard(mutex_);
    return handlers_.size();
}

std::vector<GrantSecretLock::Handler> GrantSecretLock::handlers() const {
    std::lock_guard guard(mutex_);
    return handlers_;
}

void GrantSecretLock::lockBeforeTerminating(std::chrono::milliseconds timeout) {
    auto run = std::make_shared<workspace_model_core::LockRun>();
    {
        std::lock_guard guard(mutex_);
        run->handlers = handlers_;
    }
    QEventLoop loop;
    run->waiting = &loop;
    workspace_model_core::advance(run);
    if (run->finished) {
        return;
    }
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
}

// --- Construction ------------------------------------------------------------------------

QuorvaneMetadata WorkspaceModel::freshDocument() {
    return QuorvaneMetadata::fresh();
}

WorkspaceModel::WorkspaceModel(std::shared_ptr<MetadataStore> store, bool startsAutomatically,
                               WorkspaceServices services, QObject* parent)
    : QObject(parent),
      state_(std::make_shared<const QuorvaneMetadata>(freshDocument())),
      store_(std::move(store)),
      services_(std::move(services)),
      brokerCache_(std::make_shared<BrokerCache>()) {
    vault_ = services_.vault ? services_.vault : std::make_shared<KeychainVault>();
    authenticator_ = services_.authenticator ? services_.authenticator
                                             : std::make_shared<LocalOwnerAuthentication>();
    accountClient_ = services_.accountClient;
    // The receipt log of the store this model shows, so that a model over another
    // directory never shows this machine's receipts. Reads never close a dangling
    // invocation: that is the broker's recovery, not the window's.
    receipts_ = services_.receipts
                    ? services_.receipts
                    : std::make_shared<ReceiptStore>(store_->directory(), ReceiptStoreFaults{},
                                                     /*recoversDanglingInvocations=*/false);
    brokerCache_->compose = services_.composeBroker;

    if (startsAutomatically) {
        QTimer::singleShot(0, this, [this] {
            refresh();
            refreshActivity();
        });
        if (!services_.prompts) {
            services_.prompts = platform::OwnerPromptsReader::system();
        }
    }
    watchPrompts();
    watchServiceAnswers();
    // One clock for every page's relative times, so that a page left open stays true: each
    // minute, and sooner while a verification's words count seconds.
    minuteTimer_ = new QTimer(this);
    minuteTimer_->setSingleShot(true);
    connect(minuteTimer_, &QTimer::timeout, this, [this] { minutePassed(); });
    connect(this, &WorkspaceModel::changed, this, [this](Aspects aspects) {
        if (aspects & (StateAspect | AgentUseAspect)) {
            watchTimeWords();
        }
    });
    watchTimeWords();
    connectTasks_ = ProjectTemplateTaskStore::inDirectory(store_->directory()).load();
    if (startsAutomatically) {
        QPointer<WorkspaceModel> model(this);
        GrantSecretLock::shared().add([model](std::function<void(bool)> done) {
            if (!model) {
                done(false);
                return;
            }
            // A model released while its broker call runs still answers, with false.
            auto pending = std::make_shared<std::function<void(bool)>>(std::move(done));
            auto answer = [pending](bool confirmed) {
                if (*pending) {
                    auto once = std::move(*pending);
                    *pending = nullptr;
                    once(confirmed);
                }
            };
            QObject::connect(model.data(), &QObject::destroyed, [answer] { answer(false); });
            model->lockGrantSecrets(answer);
        });
    }
}

WorkspaceModel::~WorkspaceModel() {
    // The watches' threads stop before anything they tell of goes.
    promptWatch_.reset();
    platform::ServiceAnswers::shared().unwatch(serviceAnswersWatch_);
    // What this window read of the owner's prompts no longer holds.
    platform::ServiceWatch::shared().setOwnerAsked(false);
}

// --- Change notification -----------------------------------------------------------------

void WorkspaceModel::notify(Aspects aspects) {
    changes_.add(this, aspects, [this](Aspects changes) { Q_EMIT changed(changes); });
}

desktop::Background& WorkspaceModel::background() const {
    return services_.background ? *services_.background : desktop::Background::shared();
}

// --- Plain state -------------------------------------------------------------------------

void WorkspaceModel::setErrorMessage(std::optional<std::string> message) {
    errorMessage_ = std::move(message);
    notify(ErrorAspect);
}

void WorkspaceModel::setNotice(ShellPage page, std::string message) {
    setNoticeValue(PageStatusNotice{page, std::move(message)});
}

void WorkspaceModel::withdrawNotice(std::string_view message) {
    if (statusNotice_ && statusNotice_->message == message) {
        setNoticeValue(std::nullopt);
    }
}

void WorkspaceModel::setNoticeValue(std::optional<PageStatusNotice> notice) {
    statusNotice_ = std::move(notice);
    notify(NoticeAspect);
}

void WorkspaceModel::clearPendingRemoval() {
    setPendingRemoval(std::nullopt);
}

void WorkspaceModel::setPendingRemoval(std::optional<PendingRemoval> removal) {
    pendingRemoval_ = std::move(removal);
    notify(PendingRemovalAspect);
}

void WorkspaceModel::setVaultScope(std::optional<VaultScope> scope) {
    vaultScope_ = std::move(scope);
    notify(VaultScopeAspect);
}

void WorkspaceModel::setSelectedVaultItemID(std::optional<UUID> id) {
    selectedVaultItemID_ = std::move(id);
    notify(SelectionAspect);
}

void WorkspaceModel::setCollapsedFolders(std::set<UUID> folders) {
    collapsedFolders_ = std::move(folders);
    notify(CollapsedAspect);
}

void WorkspaceModel::setCollapsedVaults(std::set<UUID> vaults) {
    collapsedVaults_ = std::move(vaults);
    notify(CollapsedAspect);
}

void WorkspaceModel::setRotationSeed(std::optional<RotationSeed> seed) {
    rotationSeed_ = std::move(seed);
    notify(RotationSeedAspect);
}

void WorkspaceModel::setSeededAllowedOperations(const UUID& connectionID,
                                                std::set<Operation> operations) {
    seededAllowedOperations_[connectionID] = std::move(operations);
    notify(SeededOperationsAspect);
}

void WorkspaceModel::setClipboardLease(std::optional<ClipboardLeaseDisplay> lease) {
    clipboardLease_ = std::move(lease);
    notify(ClipboardAspect);
}

void WorkspaceModel::setDisclosureInFlight(std::optional<UUID> itemID) {
    disclosureInFlight_ = std::move(itemID);
    notify(DisclosureAspect);
}

void WorkspaceModel::setConnectTasks(std::vector<ProjectConnectTask> tasks) {
    connectTasks_ = std::move(tasks);
    notify(ConnectTasksAspect);
}

// --- Failure texts -----------------------------------------------------------------------

std::string WorkspaceModel::ownSentence(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return Redactor::publicError(error);
    }
}

std::string WorkspaceModel::publicSentence(const std::exception_ptr& error) {
    return Redactor::publicError(error);
}

// --- Lazy services -----------------------------------------------------------------------

VaultAttachmentStore& WorkspaceModel::attachmentStore() {
    if (!attachmentStore_) {
        attachmentStore_ = std::make_shared<VaultAttachmentStore>(store_->directory(), vault_);
    }
    return *attachmentStore_;
}

DeviceConnectionMetadataReporter& WorkspaceModel::connectionReporter() {
    if (!connectionReporter_) {
        connectionReporter_ =
            std::make_shared<DeviceConnectionMetadataReporter>(store_, connectionReports());
    }
    return *connectionReporter_;
}

HumanDisclosureService& WorkspaceModel::disclosure() {
    if (!disclosure_) {
        HumanDisclosureService::Collaborators collaborators;
        collaborators.metadata = store_;
        collaborators.vault = vault_;
        attachmentStore();
        collaborators.attachments = attachmentStore_;
        collaborators.revealWindow = 20;
        collaborators.leaseDuration = 45;
        disclosure_ = std::make_shared<HumanDisclosureService>(std::move(collaborators));
    }
    return *disclosure_;
}

std::shared_ptr<DeviceConnectionReporting> WorkspaceModel::connectionReports() const {
    if (services_.connectionReports) {
        return services_.connectionReports;
    }
    return accountClient_;
}

void WorkspaceModel::reportConnectionMetadata() {
    if (!connectionReports()) {
        return;
    }
    connectionReporter();
    auto reporter = connectionReporter_;
    // Nobody waits for the report and its outcome reaches no one.
    background().run(
        nullptr, [reporter] { reporter->report(); }, [] {}, [](std::exception_ptr) {});
}

void WorkspaceModel::refreshReportingConnections(std::function<void()> done) {
    refresh([this, done = std::move(done)] {
        reportConnectionMetadata();
        if (done) {
            done();
        }
    });
}

std::shared_ptr<const VaultLandingProjection> WorkspaceModel::vaultLanding() const {
    vaultLandingAskedFor_ = true;
    if (!vaultLanding_) {
        vaultLanding_ = std::make_shared<const VaultLandingProjection>(state_);
    }
    return vaultLanding_;
}

// --- Reloads -----------------------------------------------------------------------------

std::optional<WorkspaceModel::FileStamp> WorkspaceModel::stampOf(
    const std::filesystem::path& file) {
    std::error_code failure;
    const auto modified = std::filesystem::last_write_time(file, failure);
    if (failure) {
        return std::nullopt;
    }
    const std::uintmax_t size = std::filesystem::file_size(file, failure);
    if (failure) {
        return std::nullopt;
    }
    return FileStamp{static_cast<std::int64_t>(modified.time_since_epoch().count()), size};
}

void WorkspaceModel::prepareVaultLandingAfterThisFrame() {
    // Queued behind the repaint the notification just asked for, so the frame with the
    // loaded page is drawn first; nothing waits for this build, and a reader that comes
    // before it ends builds its own.
    QTimer::singleShot(0, this, [this, document = state_] {
        if (state_ != document || vaultLanding_) {
            return;
        }
        background().run(
            this,
            [document] { return std::make_shared<const VaultLandingProjection>(document); },
            [this, document](std::shared_ptr<const VaultLandingProjection> built) {
                if (state_ == document && !vaultLanding_) {
                    vaultLanding_ = std::move(built);
                }
            },
            [](std::exception_ptr) {
                // The first reader builds it and meets the failure itself.
            });
    });
}

WorkspaceModel::InvocationsRead WorkspaceModel::readInvocations(
    ReceiptStore& receipts, std::atomic<std::uint64_t>& reads) {
    InvocationsRead read{++reads, {}, {}};
    try {
        read.invocations = receipts.invocations();
    } catch (...) {
        // A log that cannot be read lists nothing, and says why, with where it is, for
        // the owner to mend.
        read.problem = ownSentence(std::current_exception()) + " Its folder is " +
                       receipts.directory().string() + ".";
    }
    return read;
}

bool WorkspaceModel::keepInvocations(InvocationsRead read) {
    if (read.number < invocationsKept_) {
        return false;
    }
    invocationsKept_ = read.number;
    // The same list again is no change: the pages keep what they show, scroll position
    // included.
    if (read.invocations == openInvocations_ && read.problem == receiptLogProblem_) {
        return false;
    }
    openInvocations_ = std::move(read.invocations);
    receiptLogProblem_ = std::move(read.problem);
    return true;
}

void WorkspaceModel::refresh(std::function<void()> done) {
    auto store = store_;
    auto receipts = receipts_;
    auto reads = invocationReads_;
    // Over ten thousand items the vault landing projection costs more than a frame. Once
    // the sidebar or a page has asked for it, it comes with the document, built off the
    // window's thread; until then (a window that opens on another mode) the loaded page
    // is drawn without waiting for it, and it is built after that frame.
    const bool withVaultLanding = vaultLandingAskedFor_;
    auto tried = std::make_shared<std::optional<FileStamp>>();
    background().run(
        this,
        [store, receipts, reads, withVaultLanding, tried] {
            return loadDocument(*store, *receipts, *reads, withVaultLanding, *tried);
        },
        [this, done](LoadedDocument loaded) { applyLoaded(std::move(loaded), done); },
        [this, done, tried](std::exception_ptr error) {
            // The file that failed is not loaded again until it changes, whoever asked for
            // this read: a broken file raises its alert once, and a following poll does not
            // put its alert over what the flow that asked for the read says of it. Something
            // that has no stamp (a FIFO, a link to nothing) is loaded again once it has one.
            documentStamp_ = *tried;
            documentAbsent_ = false;
            errorMessage_ = ownSentence(error);
            hasLoaded_ = true;
            notify(ErrorAspect | LoadedAspect);
            if (done) {
                done();
            }
        });
}

WorkspaceModel::LoadedDocument WorkspaceModel::loadDocument(MetadataStore& store,
                                                            ReceiptStore& receipts,
                                                            std::atomic<std::uint64_t>& reads,
                                                            bool withVaultLanding,
                                                            std::optional<FileStamp>& tried) {
    // Taken before the read: a file replaced during it reads as changed at the next look,
    // which costs one more load and never misses a write.
    std::optional<FileStamp> stamp = stampOf(store.fileURL());
    tried = stamp;
    std::error_code failure;
    const bool absent = !stamp && !std::filesystem::exists(store.fileURL(), failure) && !failure;
    LoadedDocument loaded{store.loadShared(), nullptr, stamp, absent, {}};
    // The log is read after the document, so every request the document's audit names
    // is in the list it comes with: a run begun a moment ago is never shown as one that
    // never finished.
    loaded.invocations = readInvocations(receipts, reads);
    // Should it fail, the first reader builds it and meets the failure itself, as it would
    // without this.
    if (withVaultLanding) {
        try {
            loaded.vaultLanding = std::make_shared<const VaultLandingProjection>(loaded.document);
        } catch (const std::exception&) {
            loaded.vaultLanding = nullptr;
        }
    }
    return loaded;
}

void WorkspaceModel::applyLoaded(LoadedDocument loaded, const std::function<void()>& done) {
    documentStamp_ = loaded.stamp;
    // The store hands back the document it decoded before while the file holds the same
    // bytes: that is no change, and the pages keep what they draw (the window reloads
    // whenever it becomes active). Nor is a second fresh document while there is still no
    // file: it is made anew on each read, yet holds the same.
    const bool stillAbsent = loaded.absent && documentAbsent_;
    documentAbsent_ = loaded.absent;
    const bool activity = keepInvocations(std::move(loaded.invocations));
    if (hasLoaded_ && loaded.document != nullptr && state_ != nullptr &&
        (loaded.document == state_ || stillAbsent)) {
        if (activity) {
            notify(ActivityAspect);
        }
        if (done) {
            done();
        }
        return;
    }
    state_ = std::move(loaded.document);
    vaultLanding_ = std::move(loaded.vaultLanding);
    const bool first = !hasLoaded_;
    hasLoaded_ = true;
    notify(activity ? StateAspect | LoadedAspect | ActivityAspect : StateAspect | LoadedAspect);
    watchVerificationTimes();
    // What the broker recorded of the connections the first document names (and, once a
    // broker is composed for it, which grants it verified) is read now, not at the next
    // poll: the pages draw the whole of it as they first come up, rather than redraw once
    // it comes seconds later.
    if (first) {
        readRecordedVerifications();
    }
    if (!vaultLanding_) {
        prepareVaultLandingAfterThisFrame();
    }
    if (done) {
        done();
    }
}

void WorkspaceModel::refreshActivity(std::function<void()> done) {
    const std::uint64_t number = ++activityReadsStarted_;
    auto receipts = receipts_;
    auto reads = invocationReads_;
    struct Read {
        InvocationsRead invocations;
        std::optional<FileStamp> document;
    };
    const std::filesystem::path documentFile = store_->fileURL();
    background().run(
        this,
        [receipts, reads, documentFile] {
            std::optional<FileStamp> document = stampOf(documentFile);
            return Read{readInvocations(*receipts, *reads), document};
        },
        [this, done](Read read) {
            // A read that finished after a later one was kept would show an older list.
            if (keepInvocations(std::move(read.invocations))) {
                notify(ActivityAspect);
            }
            followDocument(read.document);
            if (done) {
                done();
            }
        },
        [done](std::exception_ptr) {
            if (done) {
                done();
            }
        });
    readVerifiedGrants(number);
    readRecordedVerifications();
}

void WorkspaceModel::readVerifiedGrants(std::uint64_t number) {
    // The grants the pages show as active are the ones the broker verified, never the ones
    // that merely carry a code in the document (any process of this user can write one).
    auto cache = brokerCache_;
    {
        std::lock_guard guard(cache->mutex);
        if (!cache->broker) {
            return;
        }
    }
    auto ids = std::make_shared<std::set<UUID>>();
    ++brokerReadsUnderWay_;
    withBroker(
        [ids](BrokerFacade& broker) {
            for (const auto& grant : broker.listGrants()) {
                if (grant.isVerified) {
                    ids->insert(grant.id);
                }
            }
        },
        [this, ids, number](std::exception_ptr failure) {
            --brokerReadsUnderWay_;
            // Numbered with the activity reads: an older list never replaces a newer one.
            if (number < verifiedGrantsApplied_) {
                return;
            }
            verifiedGrantsApplied_ = number;
            std::set<UUID> verified = failure ? std::set<UUID>{} : *ids;
            if (verified == verifiedGrantIDs_) {
                return;
            }
            verifiedGrantIDs_ = std::move(verified);
            notify(ActivityAspect);
        });
}

void WorkspaceModel::followDocument(const std::optional<FileStamp>& seen) {
    // Only a file that changed since the snapshot was read is loaded again, and one load
    // at a time: a slow document never piles reloads up behind one another.
    if (!hasLoaded_ || followingDocument_ || seen == documentStamp_) {
        return;
    }
    followingDocument_ = true;
    // A document that fails to load is tried again only once it changes again, so a
    // broken file raises its alert once and not at every poll.
    documentStamp_ = seen;
    refresh([this] { followingDocument_ = false; });
}

std::function<bool(const Grant&)> WorkspaceModel::grantVerdict() const {
    return [verified = verifiedGrantIDs_](const Grant& grant) {
        return verified.count(grant.id) == 1;
    };
}

void WorkspaceModel::reloadAll(std::function<void()> done) {
    refresh([this, done] { refreshActivity(done); });
}

// --- Broker access -----------------------------------------------------------------------

std::shared_ptr<BrokerFacade> WorkspaceModel::composedBroker(BrokerCache& cache) {
    std::lock_guard guard(cache.mutex);
    if (!cache.broker) {
        if (!cache.compose) {
            throw QuorvaneError::unsupported(std::string(noBrokerComposerMessage));
        }
        // Only a composed broker is kept; a failure is thrown to this operation and the
        // next one composes again.
        cache.broker = cache.compose();
    }
    return cache.broker;
}

void WorkspaceModel::withBroker(std::function<void(BrokerFacade&)> step,
                                std::function<void(std::exception_ptr)> then) {
    auto cache = brokerCache_;
    background().run(
        this,
        [cache, step = std::move(step)] {
            const std::shared_ptr<BrokerFacade> broker = composedBroker(*cache);
            step(*broker);
        },
        [then] { then(nullptr); }, [then](std::exception_ptr failure) { then(failure); });
}

void WorkspaceModel::withDesktopBroker(std::function<void(DesktopBrokerFacade&)> step,
                                       std::function<void(std::exception_ptr)> then) {
    withBroker(
        [step = std::move(step)](BrokerFacade& broker) {
            auto* desktop = dynamic_cast<DesktopBrokerFacade*>(&broker);
            if (desktop == nullptr) {
                throw QuorvaneError::unsupported(std::string(noDesktopBrokerMessage));
            }
            step(*desktop);
        },
        std::move(then));
}

void WorkspaceModel::lockGrantSecrets(std::function<void(bool)> done) {
    const ShellPage page = activePage_;
    auto remaining = std::make_shared<std::int64_t>(0);
    withBroker(
        [remaining](BrokerFacade& broker) { *remaining = broker.lockGrantSecrets(); },
        [this, page, remaining, done](std::exception_ptr failure) {
            bool confirmed = false;
            if (failure) {
                setErrorMessage("Lock could not be confirmed: the broker did not answer (" +
                                publicSentence(failure) + "). Quit Quorvane to be sure.");
            } else if (*remaining > 0) {
                setErrorMessage("Lock could not be confirmed: " +
                                platform::text::counted(*remaining, "cached secret") +
                                (*remaining == 1 ? " remains" : " remain") +
                                " in the broker. Quit Quorvane to be sure.");
            } else {
                setNotice(page, std::string(lockConfirmedMessage));
                confirmed = true;
            }
            if (done) {
                done(confirmed);
            }
        });
}

// --- Reads -------------------------------------------------------------------------------

std::optional<std::string> WorkspaceModel::status(ShellPage page) const {
    if (!statusNotice_) {
        return std::nullopt;
    }
    return statusNotice_->messageOn(page);
}

std::optional<std::string> WorkspaceModel::statusMessage() const {
    if (!statusNotice_) {
        return std::nullopt;
    }
    return statusNotice_->message;
}

std::vector<Environment> WorkspaceModel::environments(const Project& project) const {
    std::vector<Environment> found;
    for (const auto& environment : state_->environments) {
        if (environment.projectID == project.id) {
            found.push_back(environment);
        }
    }
    return found;
}

std::vector<Connection> WorkspaceModel::connections(const Provider& provider) const {
    std::vector<Connection> found;
    for (const auto& connection : state_->connections) {
        if (connection.provider == provider) {
            found.push_back(connection);
        }
    }
    return found;
}

std::vector<VaultItem> WorkspaceModel::vaultItems(const Provider& provider) const {
    std::vector<VaultItem> found;
    for (const auto& item : state_->vaultItems) {
        if (!item.provider || *item.provider == provider) {
            found.push_back(item);
        }
    }
    return found;
}

std::optional<std::set<Operation>> WorkspaceModel::seededOperations(
    const UUID& connectionID) const {
    const bool bound =
        std::any_of(state_->bindings.begin(), state_->bindings.end(),
                    [&](const Binding& binding) { return binding.connectionID == connectionID; });
    if (bound) {
        return std::nullopt;
    }
    auto seeded = seededAllowedOperations_.find(connectionID);
    if (seeded == seededAllowedOperations_.end()) {
        return std::nullopt;
    }
    return seeded->second;
}

// --- Edits -------------------------------------------------------------------------------

void WorkspaceModel::edit(std::function<std::optional<std::string>(QuorvaneMetadata&)> change,
                          std::function<void(std::optional<std::string>)> succeeded,
                          std::function<void(std::exception_ptr)> failed, bool reloadOnFailure) {
    auto store = store_;
    background().run(
        this,
        [store, change = std::move(change)] {
            return store->updateResult(
                [&](QuorvaneMetadata& document) { return change(document); });
        },
        [this, succeeded](std::optional<std::string> answer) {
            // The published snapshot is always a document that was on disk.
            refresh([succeeded, answer] {
                if (succeeded) {
                    succeeded(answer);
                }
            });
        },
        [this, failed, reloadOnFailure](std::exception_ptr error) {
            if (failed) {
                failed(error);
            } else {
                setErrorMessage(ownSentence(error));
            }
            if (reloadOnFailure) {
                refresh();
            }
        });
}

}  // namespace quorvane
