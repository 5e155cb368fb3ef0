/*
 * Shows provisioning requests as a panel of open requests and as single resolution sheets.
 * request() fills a card with fixed sample data, and each builder changes the few fields its state
 * needs before handing the card to the view. The sheets also take the callbacks from idle(), which
 * do nothing, and go through presented() to appear over a page. The times stem from one constant
 * and the ids from small numbers, so the card data is the same on each run.
 */
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/provisioning/ProvisioningViews.hpp"

namespace quorvane::gallery {

namespace gallery_provisioning {

using Step = PendingProvisioning::Step;

// A constant rather than the clock's time: 56 times 365 days, or 20,440 days, after a default
// Date.
const Date now = Date{} + std::chrono::hours(24 * 365 * 56);

// Only the last byte varies, so distinct numbers give distinct ids. The 0x40 and 0x80 bytes carry
// the version 4 and variant bits of a standard UUID. Requests use 1 to 4 and the choices 100 and
// 101, so a new request should stay clear of those two.
UUID id(std::uint8_t n) {
    return UUID(UUID::ByteArray{0x61, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, n});
}

ProvisioningRequestCard request(std::uint8_t n, Step step, ProvisioningCapability capability,
                                std::string project, std::string environment, bool production) {
    ProvisioningRequestCard made;
    made.id = id(n);
    made.projectName = std::move(project);
    made.environmentName = std::move(environment);
    made.isProduction = production;
    made.capability = capability;
    made.step = step;
    made.connectionLabel = "Cloudflare ops";
    made.verifiedPrincipal = "ops@example.com";
    made.requestedAt = now - std::chrono::seconds(55);
    made.expiresAt = now + std::chrono::seconds(845);
    // The remaining time is a separate field and is not worked out from expiresAt, so it repeats
    // the 845 seconds, which is 14 minutes 5 seconds. With the 55 seconds already gone, the
    // request's whole span is 900 seconds.
    made.remainingSeconds = 845;
    // The two choices differ in their text and in the final flag: one is already a runtime source
    // in the environment, the other was created here. Each card gets both, whatever its step.
    made.choices = {
        {id(100), "Cloudflare DNS token",
         "Already authorized as a runtime source in this environment. Selecting it adds a "
         "binding; it moves no value.",
         false},
        {id(101), "Shop Production Edit DNS records",
         "Created here by Quorvane on Jan 3, 2026, 9:14 AM. Its value has never left the "
         "encrypted local keychain.",
         true},
    };
    made.resolvable = true;
    return made;
}

// The sheet over a page of the window, as the window's sheet host shows it.
QWidget* presented(QWidget* sheet, QSize size) {
    QWidget* page = canvas();
    page->layout()->addWidget(caption(QStringLiteral("The page below the sheet")));
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    auto* host = new SheetHost(page);
    host->setParent(page);
    host->present(sheet, size);
    return page;
}

QWidget* panel() {
    QWidget* page = canvas();
    page->layout()->addWidget(caption(QStringLiteral(
        "Open requests: a production selection, a creation, and one whose connection is gone")));
    ProvisioningRequestCard gone = request(3, Step::resourceSelection,
                                           ProvisioningCapability::cloudflareDNSEdit, "Blog",
                                           "(removed environment)", false);
    // This card stands for a request whose connection is gone, so the label is cleared and the
    // request can't be resolved. The changes must come before the vector below, which stores a
    // copy.
    gone.connectionLabel.reset();
    gone.resolvable = false;
    gone.remainingSeconds = 42;
    const std::vector<ProvisioningRequestCard> cards{
        request(1, Step::resourceSelection, ProvisioningCapability::cloudflareDNSEdit, "Shop",
                "Production", true),
        request(2, Step::creationAuthorization, ProvisioningCapability::cloudflareWorkersDeploy,
                "A project with a rather long name", "Staging environment for previews", false),
        gone,
    };
    // The first callback is asked per card and returns the action for that card; here that is a
    // function that does nothing, so the panel has something to call.
    page->layout()->addWidget(pages::ProvisioningSection::make(
        cards, [](const ProvisioningRequestCard&) { return std::function<void()>([] {}); },
        [](const ProvisioningRequestCard&) {}, nullptr));
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    return page;
}

// The select and authorize callbacks drop their completion function without calling it, so a sheet
// that submits gets neither success nor failure back.
pages::ProvisioningAnswers idle() {
    pages::ProvisioningAnswers answers;
    answers.select = [](const UUID&, const UUID&, const std::string&, std::function<void(bool)>) {};
    answers.authorize = [](const UUID&, const CloudflareTokenTarget&, const std::string&,
                           std::function<void(bool)>) {};
    answers.deny = [](const UUID&) {};
    return answers;
}

QWidget* selection() {
    const ProvisioningRequestCard card = request(
        1, Step::resourceSelection, ProvisioningCapability::cloudflareDNSEdit, "Shop", "Production", true);
    // The size is computed from the same card the sheet is made from, so the host's frame matches
    // the content for that step.
    return presented(pages::ProvisioningResolutionSheet::make(idle(), card, [] {}),
                     pages::ProvisioningResolutionSheet::size(card));
}

QWidget* creation() {
    const ProvisioningRequestCard card =
        request(2, Step::creationAuthorization, ProvisioningCapability::cloudflareDNSEdit, "Shop",
                "Production", true);
    return presented(pages::ProvisioningResolutionSheet::make(idle(), card, [] {}),
                     pages::ProvisioningResolutionSheet::size(card));
}

QWidget* workersCreation() {
    ProvisioningRequestCard card =
        request(4, Step::creationAuthorization, ProvisioningCapability::cloudflareWorkersDeploy,
                "Shop", "Staging", false);
    // Without a verified principal, this picture shows the creation sheet for a connection whose
    // account is not known, beside the creation() sheet that has one.
    card.verifiedPrincipal.reset();
    return presented(pages::ProvisioningResolutionSheet::make(idle(), card, [] {}),
                     pages::ProvisioningResolutionSheet::size(card));
}

}  // namespace gallery_provisioning

std::vector<GalleryEntry> provisioningGalleryEntries() {
    using namespace gallery_provisioning;
    // The heights differ by content: the panel stacks three requests and gets 1000, while the
    // creation sheets get 40 more than the selection sheet.
    return {
        {"provisioning-panel", panel, QSize(720, 1000)},
        {"provisioning-selection-sheet", selection, QSize(900, 760)},
        {"provisioning-creation-sheet", creation, QSize(900, 800)},
        {"provisioning-creation-sheet-workers", workersCreation, QSize(900, 800)},
    };
}

}  // namespace quorvane::gallery
