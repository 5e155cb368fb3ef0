#include "Gallery/GalleryReveal.hpp"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/secrets/RevealSheet.hpp"
#include "QuorvaneWindow/pages/secrets/SecretDetailSheet.hpp"
#include "QuorvaneCore/disclosure/RevealHandle.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"

namespace quorvane::gallery {

namespace gallery_reveal_detail {

using namespace std::chrono_literals;

const Date sampleNow = Date(std::chrono::seconds(1'800'000'000));

UUID sampleID(std::uint8_t n) {
    return UUID(UUID::ByteArray{0x47, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, n});
}

DisclosureClock fixedClock() {
    return [] { return sampleNow; };
}

SecretText sampleText(std::string_view text) {
    return SecretText(text);
}

std::shared_ptr<SingleRendering> sampleHandle() {
    const std::string_view placeholder = "sample";
    return std::make_shared<RevealHandle>(
        sampleID(1), "Stripe", "Secret Key",
        VaultSecret(platform::ByteView(reinterpret_cast<const std::uint8_t*>(placeholder.data()),
                                       placeholder.size())),
        sampleNow, RevealHandle::defaultWindow, fixedClock());
}

QWidget* valueWindow() {
    return new pages::ValueRevealWindow(
        "Stripe \u2014 Secret Key",
        sampleText("sk_test_51HxQvSampleOnlyNotARealKey0000AbCdEfGhIjKlMnOpQrStUvWxYz"),
        sampleHandle(), sampleNow + 20s, fixedClock());
}

QWidget* multilineWindow() {
    return new pages::ValueRevealWindow(
        "Deploy key \u2014 Private Key",
        sampleText("-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ"
                   "AAAAAAAAABAAAAMwAAAAtzc2gtZWQyNTUxOQ\nSAMPLEONLYAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                   "\n-----END OPENSSH PRIVATE KEY-----"),
        sampleHandle(), sampleNow + 7s, fixedClock());
}

QWidget* attachmentWindow(bool drawn) {
    VaultItemAttachment attachment(std::string(64, 'a'), sampleID(9),
                                   drawn ? "image/png" : "application/x-pem-file",
                                   drawn ? "passport-scan.png" : "api-client.pem",
                                   drawn ? 12'500 : 3'000,
                                   drawn ? VaultAttachmentRole::image
                                         : VaultAttachmentRole::keyMaterial,
                                   std::nullopt, sampleNow);
    QImage image;
    if (drawn) {
        image.loadFromData(samplePicture(), "PNG");
    }
    return new pages::AttachmentRevealWindow(
        "Passport \u2014 " + attachment.fileName, image, attachment, attachment.byteCount,
        sampleHandle(), sampleNow + 14s, fixedClock());
}

IdleDisclosureSource& idleSource() {
    static IdleDisclosureSource* source = new IdleDisclosureSource;
    return *source;
}

IdleDisclosureSource& copyingSource() {
    static IdleDisclosureSource* source = [] {
        auto* made = new IdleDisclosureSource;
        made->state.inFlight = sampleID(1);
        made->state.lease =
            SecretDisclosureState::Lease{sampleID(1), 37, ClipboardLeaseOutcome::pending};
        return made;
    }();
    return *source;
}

QWidget* detailSheet(IdleDisclosureSource& source, bool scrolledToEnd = false) {
    QWidget* page = canvas();
    page->layout()->addWidget(caption(QStringLiteral("The vault page below the sheet")));
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    auto* host = new SheetHost(page);
    host->setParent(page);
    pages::SecretDetailSheet::presentIn(*host, source, sampleSecretRow(sampleNow), sampleNow, [] {});
    if (scrolledToEnd) {
        // Once laid out, the sheet's scroll area shows its last sections.
        QTimer::singleShot(100, page, [page] {
            if (auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("secretDetail.scroll"))) {
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            }
        });
    }
    return page;
}

}  // namespace gallery_reveal_detail

using namespace gallery_reveal_detail;

std::vector<GalleryEntry> revealGalleryEntries() {
    return {
        {"reveal-value-window", valueWindow, QSize()},
        {"reveal-value-multiline", multilineWindow, QSize()},
        {"reveal-attachment-image", [] { return attachmentWindow(true); }, QSize(560, 520)},
        {"reveal-attachment-undrawable", [] { return attachmentWindow(false); }, QSize(560, 240)},
        {"secret-detail-sheet", [] { return detailSheet(idleSource()); }, QSize(900, 720)},
        {"secret-detail-copying", [] { return detailSheet(copyingSource()); }, QSize(900, 720)},
        {"secret-detail-attachments", [] { return detailSheet(idleSource(), true); },
         QSize(900, 720)},
    };
}

}  // namespace quorvane::gallery
