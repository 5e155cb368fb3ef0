#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QLayout>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace quorvane {
struct ServiceCatalog;
}

// What the provider pages share: the cover illustrations and the hero they sit in, and the
// layout of the overview card's fact tiles.
namespace quorvane::kit {

struct ProviderCoverEntry {
    QString id;
    QString name;
    QString file;
    QString motif;
    double hue = 0;
    qint64 composition = 0;
    friend bool operator==(const ProviderCoverEntry&, const ProviderCoverEntry&) = default;
};

struct ProviderCoverManifest {
    qint64 revision = 0;
    QString provenance;
    std::vector<ProviderCoverEntry> covers;

    // Every key required; a wrong type or a fraction where an integer belongs fails it.
    static std::optional<ProviderCoverManifest> decode(const QByteArray& json);
    QByteArray encode() const;
};

// One covers folder's catalogue: the manifest read once, each picture decoded on first
// use and kept. Only successes are kept: a miss walks the manifest again. Main thread only.
class ProviderCoverCatalogue {
  public:
    explicit ProviderCoverCatalogue(std::optional<QString> directory);

    const std::optional<QString>& directory() const { return directory_; }
    const std::optional<ProviderCoverManifest>& manifest() const;
    // The cover of the first entry under `id`, or a null image.
    QImage image(const QString& id);

    // The first rule a cover set breaks, as a sentence, or nothing when it holds: the
    // folder's manifest reads and decodes; its ids are the catalog's, each once; and every
    // file reads, differs from every earlier file, decodes, measures exactly 640 by 400
    // and names a motif of the symbol table.
    static std::optional<QString> validate(const std::optional<QString>& directory,
                                           const ServiceCatalog& catalog);

  private:
    std::optional<QString> directory_;
    mutable bool loaded_ = false;
    mutable std::optional<ProviderCoverManifest> manifest_;
    QHash<QString, QImage> cache_;
};

struct ProviderCoverAssets {
    ProviderCoverAssets() = delete;
    static constexpr const char* folderName = "ProviderCovers";
    static constexpr int width = 640;
    static constexpr int height = 400;
    // The process's catalogue over the folder the resource locator finds.
    static ProviderCoverCatalogue& shared();
};

// The hero backdrop of a provider page: the content inset by 18 on a dark diagonal
// gradient, with the provider's cover fading in along the trailing edge once the hero is
// wider than 550 points, clipped to radius 16 and bordered.
class ProviderHeroSurface : public QWidget {
  public:
    static constexpr qreal padding = 18;
    static constexpr qreal radius = 16;
    static constexpr qreal coverWidth = 250;
    static constexpr qreal coverOpacity = 0.44;
    // Wider than 550 points.
    static bool showsCover(qreal width) { return width > 550; }

    ProviderHeroSurface(const QString& providerID, QWidget* content, QWidget* parent = nullptr,
                        ProviderCoverCatalogue* covers = nullptr);
    QWidget* content() const { return content_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ProviderCoverCatalogue& covers() const;

    QString providerID_;
    QWidget* content_;
    ProviderCoverCatalogue* covers_;
};

// The fact tiles' arrangement at one width: all in one row from 720, two columns from
// 480, one below; each row as tall as its tallest tile.
struct FactsGeometry {
    int columns = 1;
    qreal columnWidth = 0;
    std::vector<qreal> rowHeights;
    // The rows' heights and the spacing between them; 0 without rows.
    qreal height(qreal spacing) const;
    friend bool operator==(const FactsGeometry&, const FactsGeometry&) = default;
};
int factsColumns(qreal width, int count);
// Each child's height at a proposed width, in the children's order.
FactsGeometry factsGeometry(qreal width, qreal spacing,
                            const std::vector<std::function<qreal(qreal)>>& heightAtWidth);

// The facts layout over `factsGeometry`: each child proposed the column width, placed at
// its row and column, keeping its own height. Without a width it asks for 720.
class ProviderFactsLayout : public QLayout {
  public:
    explicit ProviderFactsLayout(qreal spacing = 10, QWidget* parent = nullptr);
    ~ProviderFactsLayout() override;

    static constexpr int idealWidth = 720;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

    FactsGeometry geometryAt(qreal width) const;

  private:
    qreal spacing_;
    std::vector<QLayoutItem*> items_;
};

}  // namespace quorvane::kit
