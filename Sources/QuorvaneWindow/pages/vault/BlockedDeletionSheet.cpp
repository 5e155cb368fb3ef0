/*
 * Builds a sheet that lists the uses blocking a deletion, and wires the ways it closes. The
 * constructor turns the label and references into child widgets and keeps only the close callback.
 * present() creates the sheet, gives it to the host and returns the host's token. The Close button
 * and Escape both end in closeSheet(), which runs that callback: first the host's dismissal, then
 * the caller's own follow-up.
 */
#include "QuorvaneWindow/pages/vault/BlockedDeletionSheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/vault/VaultSheetChrome.hpp"

namespace quorvane::pages {

namespace blocked_deletion_sheet_detail {

// The list of uses: the raised surface in a rounded rectangle of corner 8.
class UsesBox : public QWidget {
  public:
    explicit UsesBox(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Takes the shape from rect() at each paint, so the surface follows whatever height the
        // rows give the box.
        kit::fillSquircle(painter, QRectF(rect()), 8, kit::V::raised);
    }
};

}  // namespace blocked_deletion_sheet_detail

namespace blocked_words = DeletionSheetsContent;

BlockedDeletionSheet::BlockedDeletionSheet(std::string label, std::vector<std::string> references,
                                           std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("blocked-deletion-sheet"));
    setAccessibleName(vault_sheets::qt(blocked_words::blockedTitle(label)));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    QVBoxLayout* column = vault_sheets::sheetColumn(this, sheetWidth);
    column->addLayout(vault_sheets::headerRow(
        this, vault_sheets::qt(blocked_words::blockedTitle(label)),
        vault_sheets::qt(blocked_words::close), QStringLiteral("close"), [this] { closeSheet(); }));
    column->addWidget(vault_sheets::wrappedText(vault_sheets::qt(blocked_words::blockedExplanation),
                                                kit::V::body.font(), kit::V::secondaryText, this));

    auto* box = new blocked_deletion_sheet_detail::UsesBox(this);
    box->setObjectName(QStringLiteral("references"));
    auto* list = new QVBoxLayout(box);
    list->setContentsMargins(12, 12, 12, 12);
    list->setSpacing(8);
    // Rows stand 8 apart inside margins of 12: three uses make the box 24 + 16 high plus the rows
    // themselves. An empty list adds no rows but still shows the box.
    for (const std::string& reference : references) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(kit::symbolView(vault_sheets::qt(blocked_words::referenceSymbol),
                                       kit::V::meta.pixelSize, QFont::Normal, kit::V::warning, box),
                       0, Qt::AlignTop);
        QLabel* text = vault_sheets::wrappedText(vault_sheets::qt(reference), kit::V::body.font(),
                                                 kit::V::text, box);
        // Stretch 1 against the symbol's 0 gives the text the spare width to wrap in; top
        // alignment keeps the symbol beside the first line when the text runs to several.
        row->addWidget(text, 1, Qt::AlignTop);
        list->addLayout(row);
    }
    column->addWidget(box);

    column->addWidget(vault_sheets::wrappedText(vault_sheets::qt(blocked_words::blockedFooter),
                                                kit::V::meta.font(), kit::V::secondaryText, this));
}

SheetHost::Token BlockedDeletionSheet::present(SheetHost& host, const BlockedDeletion& blocked,
                                               std::function<void()> dismissed) {
    // The close callback has to exist before the host issues a token, so it captures this shared
    // cell. The cell holds 0 until host.present returns and the assignment below fills it; a later
    // close then reads the real token.
    auto token = std::make_shared<SheetHost::Token>(0);
    QPointer<SheetHost> guard(&host);
    auto* sheet = new BlockedDeletionSheet(blocked.label, blocked.references,
                                           [guard, token, dismissed] {
                                               if (guard) {
                                                   guard->dismiss(*token);
                                               }
                                               // Stands outside the host check, so the caller is
                                               // still told when the host no longer exists.
                                               if (dismissed) {
                                                   dismissed();
                                               }
                                           });
    QPointer<BlockedDeletionSheet> shown(sheet);
    SheetHost::Keys keys;
    // The host holds this handler, so it captures a guarded pointer: once the sheet is destroyed,
    // the pointer reads null and Escape does nothing.
    keys.onEscape = [shown] {
        if (shown) {
            shown->closeSheet();
        }
    };
    sheet->adjustSize();
    *token = host.present(sheet, QSize(sheetWidth, vault_sheets::sheetHeight(sheet)), keys);
    return *token;
}

void BlockedDeletionSheet::closeSheet() {
    // Running the callback can destroy the sheet, and dismiss_ with it. The local copy keeps the
    // closure and its captures alive until the call returns.
    auto dismiss = dismiss_;
    if (dismiss) {
        dismiss();
    }
}

}  // namespace quorvane::pages
