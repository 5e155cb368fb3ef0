#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <chrono>
#include <memory>
#include <string>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/pages/activity/ActivityView.hpp"
#include "QuorvaneWindow/pages/activity/RemoteActivityViews.hpp"
#include "QuorvaneWindow/pages/remote/RemoteApprovalsSettingsPane.hpp"
#include "QuorvaneWindow/pages/remote/RemoteMirroringCard.hpp"
#include "QuorvaneWindow/pages/remote/RemotePairingCeremonySheet.hpp"
#include "QuorvaneWindow/workspace/RemoteArmingModel.hpp"
#include "QuorvaneWindow/workspace/RemoteMirroringModel.hpp"
#include "QuorvaneWindow/workspace/RemotePairingCeremonyModel.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteApprovalBroker.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane::gallery {

namespace gallery_remote {

using namespace std::chrono_literals;

Date galleryNow() { return platform::SystemClock::shared().now(); }

// Two paired phones and a mirroring setting, answered at once.
class GalleryRemoteBroker final : public RemoteApprovalBroker {
  public:
    std::vector<RemotePairedDevice> pairedDevices() override {
        return {{"PHONE-1", "Ada's iPhone", galleryNow() - 240h, 1, 2, 1},
                {"PHONE-2", "Work phone", galleryNow() - 30h, 2, 0, 0}};
    }
    std::vector<std::string> unpair(const std::string&) override { return {}; }
    RemoteArmingDisclosureProjection armingPrompt(const UUID&) override {
        throw QuorvaneError::unsupported("Remote approvals are not configured on this computer.");
    }
    GrantSummary arm(const UUID&) override {
        throw QuorvaneError::unsupported("Remote approvals are not configured on this computer.");
    }
    RemoteDecisionOutcomeProjection applyDecision(const std::string&) override {
        throw QuorvaneError::unsupported("Remote approvals are not configured on this computer.");
    }
    RemoteMirroringSetting remoteMirroringSetting() override { return {}; }
    RemoteMirroringSetting acknowledgeRemoteMirroringConsent(const std::string& id) override {
        return RemoteMirroringSetting{}.acknowledged(galleryNow(), id);
    }
    RemoteMirroringSetting moveRemoteMirroring(RemoteMirrorEligibility::Position p) override {
        return RemoteMirroringSetting{}.acknowledged(galleryNow(), "PHONE-1").movedTo(p);
    }
};

RemotePairingPayload payload() {
    RemotePairingPayload p;
    p.pairingId = "B6F7A7E2-4D1C-4E0B-9B7A-0F5E3C2D1A90";
    p.macDeviceId = "7C1D9A40-2F7B-4C55-8E21-5A0B3D9C6E11";
    p.accountSubject = "owner-4821";
    p.macSigThumbprint = "q3Lr0dJmZk2v9bW1xYcT5nQpA8sE7uHf4gKiO6lMzNw";
    p.macKexThumbprint = "Zp8Hc1vB0nXm3QeR5tY7uI9oP2aS4dF6gJ8kL0zWx1c";
    p.nonce = "m9Tq2Wb7Lr4Xc1Vn8Zs5Kd3Hf6Gj0Pa2Ye4Ui7Ro9Qw";
    p.createdAt = std::chrono::duration_cast<std::chrono::seconds>(
                      galleryNow().time_since_epoch())
                      .count();
    return p;
}

QWidget* hosted(QWidget* sheet) {
    auto* holder = canvas(0);
    static_cast<QVBoxLayout*>(holder->layout())->addWidget(sheet);
    return holder;
}

RemoteArmingDisclosureProjection disclosure() {
    RemoteArmingDisclosureProjection d;
    d.grantID = UUID::random();
    d.scopeLabel = "Shop · all environments";
    d.durationLabel = "1 day";
    d.expiresAt = galleryNow() + 20h;
    d.environmentLabels = {"Shop / staging", "Shop / production"};
    d.operationLabels = {"github.read", "cloudflare.purgeCache"};
    d.mutationLabels = {"cloudflare.purgeCache"};
    d.includesProduction = true;
    d.productionEnvironmentLabels = {"Shop / production"};
    d.decidingDeviceName = "Ada's iPhone";
    d.promptReason = "Start the approval you made on Ada's iPhone: Shop · all environments, 1 day.";
    return d;
}

Grant phoneGrant(bool production, bool armed) {
    Grant g;
    g.id = UUID::random();
    g.includesProduction = production;
    g.createdAt = galleryNow() - 1h;
    g.duration = GrantDuration::oneDay;
    g.expiresAt = galleryNow() + (production ? 20h : 6h);
    g.policyRevision = std::string(Grant::currentPolicyRevision);
    g.digest = std::string(64, 'c');
    g.decidingDeviceID = "Ada's iPhone";
    g.mac = std::string(64, 'a');
    if (armed) {
        g.armedAt = galleryNow() - 30min;
    }
    return g;
}

}  // namespace gallery_remote

std::vector<GalleryEntry> remoteGalleryEntries() {
    using namespace gallery_remote;
    return {
        {"remote-pairing-qr",
         [] {
             auto* holder = canvas(0);
             auto* model = new RemotePairingCeremonyModel(payload(), std::nullopt, std::nullopt,
                                                          holder);
             static_cast<QVBoxLayout*>(holder->layout())
                 ->addWidget(new pages::RemotePairingCeremonySheet(*model, [] {}, holder));
             return holder;
         },
         QSize(620, 660)},
        {"remote-pairing-words",
         [] {
             auto* holder = canvas(0);
             auto* model = new RemotePairingCeremonyModel(
                 payload(), std::nullopt,
                 RemoteSASWordlist::loadForRuntime(RemoteSASBundle::main(),
                                                   RemoteSASWordlist::processEnvironment()),
                 holder);
             RemoteSASInputs inputs;
             inputs.nonce = payload().nonce;
             inputs.macSigThumbprint = payload().macSigThumbprint;
             model->phoneResponded(inputs);
             static_cast<QVBoxLayout*>(holder->layout())
                 ->addWidget(new pages::RemotePairingCeremonySheet(*model, [] {}, holder));
             return holder;
         },
         QSize(620, 660)},
        {"remote-consent",
         [] {
             auto* holder = canvas(0);
             auto* model = new RemoteMirroringModel(std::shared_ptr<RemoteApprovalBroker>(), {},
                                                    holder);
             static_cast<QVBoxLayout*>(holder->layout())
                 ->addWidget(new pages::RemoteMirroringConsentSheet(*model, std::string("PHONE-1"),
                                                                    holder));
             return holder;
         },
         QSize(640, 620)},
        {"remote-settings-cards",
         [] {
             auto* page = canvas();
             pages::RemoteApprovalsSettingsPane::Inputs inputs;
             inputs.broker = std::make_shared<GalleryRemoteBroker>();
             // As a build that names an account service draws them: with the switch.
             inputs.accountService = true;
             static_cast<QVBoxLayout*>(page->layout())
                 ->addWidget(new pages::RemoteApprovalsSettingsPane(inputs, page));
             static_cast<QVBoxLayout*>(page->layout())->addStretch(1);
             return page;
         },
         QSize(760, 1000)},
        {"remote-arming-prompt",
         [] {
             auto* holder = canvas(0);
             auto* model = new RemoteArmingModel(nullptr, {}, holder);
             static_cast<QVBoxLayout*>(holder->layout())
                 ->addWidget(new pages::RemoteArmingPromptSheet(disclosure(), *model, holder));
             return holder;
         },
         QSize(620, 640)},
        {"remote-activity-rows",
         [] {
             auto* page = canvas();
             auto* layout = static_cast<QVBoxLayout*>(page->layout());
             layout->addWidget(caption(QStringLiteral(
                 "Production banners (unarmed, armed), a pending-arm row and decision outcomes")));
             GrantPolicy::ProductionBanner banner;
             banner.grantID = UUID::random();
             banner.environmentLabels = {"Shop / production"};
             banner.expiresAt = galleryNow() + 20h;
             banner.decidingDeviceName = "Ada's iPhone";
             layout->addWidget(new pages::RemoteProductionBanner(banner, [] {}, [] {}, {}, page));
             banner.isArmed = true;
             banner.environmentLabels.clear();
             layout->addWidget(new pages::RemoteProductionBanner(banner, [] {}, [] {}, {}, page));
             layout->addWidget(new pages::RemotePendingArmRow(phoneGrant(false, false), [] {}, {}, page));
             RemoteDecisionOutcomeProjection outcome;
             outcome.kind = RemoteDecisionOutcomeProjection::Kind::grantedPendingArm;
             outcome.decidingDeviceName = "Ada's iPhone";
             outcome.coveredProduction = true;
             layout->addWidget(new pages::RemoteDecisionOutcomeView(outcome, page));
             outcome.kind = RemoteDecisionOutcomeProjection::Kind::refused;
             outcome.refusedAtCheck = "4";
             outcome.refusalReason = "request_changed";
             outcome.wireCancelReason = "request_changed";
             outcome.coveredProduction = false;
             layout->addWidget(new pages::RemoteDecisionOutcomeView(outcome, page));
             layout->addWidget(new pages::RemoteDecisionOutcomeView(
                 RemoteDecisionOutcomeProjection::noDecisionYet(), page));
             layout->addStretch(1);
             return page;
         },
         QSize(720, 900)},
        {"activity-phone-section",
         [] {
             static QTemporaryDir directory;
             auto* holder = new QWidget;
             auto store = std::make_shared<MetadataStore>(
                 directory.filePath(QStringLiteral("metadata-phone")).toStdString());
             store->update([](QuorvaneMetadata& metadata) {
                 metadata.grants = {phoneGrant(true, false), phoneGrant(false, false)};
             });
             auto* model = new WorkspaceModel(store, false, {}, holder);
             model->refresh();
             auto* layout = new QVBoxLayout(holder);
             layout->setContentsMargins(0, 0, 0, 0);
             layout->addWidget(new pages::ActivitySheet(*model, [] {}, {}, holder));
             return holder;
         },
         QSize(pages::ActivitySheet::idealWidth, pages::ActivitySheet::idealHeight)},
    };
}

}  // namespace quorvane::gallery
