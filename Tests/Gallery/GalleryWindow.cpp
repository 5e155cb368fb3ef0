#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>
#include <string>

#include "Gallery/Gallery.hpp"
#include "QuorvaneDialogs/dialogs/PromptDialog.hpp"
#include "QuorvaneWindow/window/OwnerPassphraseDialog.hpp"

namespace quorvane::gallery {

namespace gallery_window {

// The first-passphrase dialog as the owner meets it, laid into the page rather than over
// it; with `refusal` it shows the sentence a refused entry leaves under the fields.
QWidget* ownerPassphrase(std::optional<std::string> refusal) {
    PromptDialog* dialog = OwnerPassphraseDialog::make(
        [](platform::SecureBytes, std::function<void(std::optional<std::string>)>) {});
    dialog->setWindowFlags(Qt::Widget);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    if (refusal) {
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("refusal"))) {
            label->setText(qText(*refusal));
            label->show();
        }
    }
    return dialog;
}

QWidget* ownerPassphrasePage() {
    QWidget* page = canvas();
    auto* column = static_cast<QVBoxLayout*>(page->layout());
    column->addWidget(caption(QStringLiteral("No passphrase yet: the first one, typed twice")));
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    layout->addWidget(ownerPassphrase(std::nullopt), 0, Qt::AlignTop);
    layout->addWidget(ownerPassphrase(std::string(OwnerPassphraseDialog::mismatchMessage)), 0,
                      Qt::AlignTop);
    column->addWidget(row);
    column->addStretch(1);
    return page;
}

}  // namespace gallery_window

std::vector<GalleryEntry> windowGalleryEntries() {
    return {
        {"window-owner-passphrase", gallery_window::ownerPassphrasePage, QSize(960, 420)},
    };
}

}  // namespace quorvane::gallery
