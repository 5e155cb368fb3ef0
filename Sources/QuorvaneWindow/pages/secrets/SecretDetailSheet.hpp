#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvanePresentation/content/secrets/SecretDetailContent.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

// The sheet the vault page opens for one vault item: everything about it that is not
// secret, and for each protected value and sealed file the only ways to see it (reveal,
// copy, show), which go to the workspace's disclosure operations. The sheet never holds a
// protected value: a secret field shows only its mask, a sealed file only a placeholder.
namespace quorvane {
class SecretDisclosureSource;
}

namespace quorvane::pages {

class SecretDetailSheet : public QWidget {
    Q_OBJECT
  public:
    static constexpr int width = 620;
    static constexpr int height = 640;

    // `row` is the item as the page had it when it opened the sheet; `now` judges the
    // certificate's expiry; `dismiss` closes the sheet (Done or Escape).
    SecretDetailSheet(SecretDisclosureSource& source, VaultItemRow row, Date now,
                      std::function<void()> dismiss, QWidget* parent = nullptr);

    // Shows the sheet in `host` at its size, Escape calling `dismiss`.
    static SheetHost::Token presentIn(SheetHost& host, SecretDisclosureSource& source,
                                      VaultItemRow row, Date now, std::function<void()> dismiss);

    const SecretDetailContent& content() const { return content_; }
    // Takes the disclosure state again and updates the buttons' titles, states and hints.
    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* header();
    QWidget* certificateSection(const SecretDetailContent::CertificateSection& section);
    QWidget* fieldsSection();
    QWidget* fieldCard(const SecretDetailContent::FieldCard& field);
    QWidget* attachmentsSection();
    QWidget* attachmentCard(const SecretDetailContent::AttachmentCard& attachment);
    QWidget* properties();
    void applyButtons();

    QPointer<SecretDisclosureSource> source_;
    VaultItemRow row_;
    Date now_;
    std::function<void()> dismiss_;
    SecretDetailContent content_;

    enum class ButtonKind { reveal, copy, show };
    struct DisclosureButton {
        QPointer<kit::SecondaryButton> button;
        ButtonKind kind;
    };
    std::vector<DisclosureButton> buttons_;
};

}  // namespace quorvane::pages
