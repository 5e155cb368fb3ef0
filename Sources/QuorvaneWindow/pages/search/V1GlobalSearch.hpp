#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/content/search/GlobalSearchContent.hpp"

class QLabel;
class QLineEdit;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace quorvane::pages {

// What the palette is built with. The callbacks are the host's; the palette calls
// `onClose` itself after every opening, also when an opening found nothing to open.
struct GlobalSearchPaletteInputs {
    WorkspaceModel* model = nullptr;
    const ServiceCatalog* catalog = nullptr;
    std::string initialQuery;
    std::function<void(const UUID& itemID)> onOpenVaultItem;
    std::function<void(const std::string& projectName)> onOpenProject;
    std::function<void(const CatalogProvider& provider)> onOpenProvider;
    std::function<void()> onClose;
    // The time resource staleness is judged at; absent: the system clock.
    std::function<platform::Date()> now;
};

// One hit of the palette: a dot in the hit's tint, its title and its kind chip. The whole
// row is the click target; it shows the highlight the palette gives it.
class GlobalSearchRow : public QAbstractButton {
    Q_OBJECT

  public:
    GlobalSearchRow(const GlobalSearchContent::Hit& hit, QWidget* parent);
    const GlobalSearchContent::Hit& hit() const { return hit_; }
    // Shows another state of the same hit (its id is the row's key); repaints only when
    // something drawn or read changed.
    void setHit(const GlobalSearchContent::Hit& hit);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    GlobalSearchContent::Hit hit_;
    bool highlighted_ = false;
};

// The quick-find palette over the vault items, projects, services and provider resources.
// It computes its list once per change of the query or of the model's document, keeps
// one hit highlighted that Up and Down move (both keys always consumed), opens the
// highlighted hit on Return and closes on Escape. It changes no data.
class V1GlobalSearch : public QWidget {
    Q_OBJECT

  public:
    static constexpr int width = 510;
    static constexpr int resultsMaximumHeight = 430;
    static constexpr int cornerRadius = 16;

    explicit V1GlobalSearch(GlobalSearchPaletteInputs inputs, QWidget* parent = nullptr);

    // The size the sheet host gives the palette: its width, and room for the field, a full
    // results area and the hints.
    static QSize sheetSize();

    QLineEdit* field() const { return field_; }
    QString query() const;
    const std::vector<GlobalSearchContent::Hit>& results() const { return results_; }
    int highlighted() const { return highlighted_; }
    const std::vector<GlobalSearchRow*>& rows() const { return rows_; }
    QLabel* emptyLabel() const { return empty_; }
    QScrollArea* resultsArea() const { return area_; }
    // Where the highlight's scroll is headed; the bar's value once the animation ends.
    int scrollTarget() const { return scrollTarget_; }

    void move(int step);
    void openHighlighted();
    void open(const GlobalSearchContent::Hit& hit);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void recompute();
    void rebuildRows();
    void applyHighlight(bool scroll);
    void scrollToHighlight();
    void close();

    GlobalSearchPaletteInputs inputs_;
    QLineEdit* field_ = nullptr;
    QWidget* fieldFrame_ = nullptr;
    QScrollArea* area_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QLabel* empty_ = nullptr;
    std::vector<GlobalSearchContent::Hit> results_;
    std::vector<GlobalSearchRow*> rows_;
    std::vector<QLabel*> headers_;
    int highlighted_ = 0;
    int scrollTarget_ = 0;
    QVariantAnimation* scroll_ = nullptr;
    bool focusedOnce_ = false;
};

}  // namespace quorvane::pages
