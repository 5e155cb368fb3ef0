#pragma once

#include <QWidget>

#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvanePresentation/content/services/ProviderDocsContent.hpp"

// The provider pages' knowledge and documentation panels, shown by the provider's page,
// the connected provider page and the connect panel's overview. Each is built once from
// its catalog row; a page makes a new one when the provider changes.
namespace quorvane::kit {

// A label in a 92-point column beside its value, which wraps fully; top aligned.
class LabeledRow : public QWidget {
  public:
    LabeledRow(const QString& label, const QString& value, QWidget* parent = nullptr);
};

// One line of text shortened in the middle when it does not fit, as a document's address.
class MiddleElidedText : public QWidget {
  public:
    MiddleElidedText(const QString& text, const QFont& font, const QColor& colour,
                     QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    const QString& text() const { return text_; }
    // What fits at the current width.
    QString shown() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    QColor colour_;
};

// "What we know about" a service: its research record, capability tracks, research notes
// and documentation links.
class ProviderKnowledgeSection : public kit::Panel {
  public:
    // None for a row with neither research nor capabilities: there is no panel then.
    static ProviderKnowledgeSection* make(const CatalogProvider& provider,
                                          desktop::UrlOpener& opener, QWidget* parent = nullptr);

  private:
    ProviderKnowledgeSection(const ProviderKnowledgeContent& content, desktop::UrlOpener& opener,
                             QWidget* parent);
};

// "Official documentation": the provider's own pages as rows that open in the owner's
// browser, or the sentence that none are recorded, then the knowledge panel.
class ProviderDocsSection : public kit::Panel {
  public:
    explicit ProviderDocsSection(const CatalogProvider& provider,
                                 desktop::UrlOpener& opener = desktop::UrlOpener::shared(),
                                 QWidget* parent = nullptr);
};

}  // namespace quorvane::kit
