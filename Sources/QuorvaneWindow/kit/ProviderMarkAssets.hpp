#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSvgRenderer;

namespace quorvane {
struct CatalogProvider;
struct ServiceCatalog;
}  // namespace quorvane

// Provider marks: the logo tile pages draw for a catalog provider, from a folder of
// pictures listed in a manifest, with the provider's short name when there is no picture.
// This build ships no mark files (we hold no licence to the providers' logos), so the
// text tiles show; a folder with a manifest placed where the locator looks is drawn.
namespace quorvane::kit {

struct ProviderMarkEntry {
    QString id;
    QString file;
    QString variant;
    QString colour;
    QString sourceUrl;
    QString pageUrl;
    std::optional<QString> guidelinesUrl;
    std::optional<QString> notes;
    friend bool operator==(const ProviderMarkEntry&, const ProviderMarkEntry&) = default;
};

struct ProviderMarkMissing {
    QString id;
    QString reason;
    friend bool operator==(const ProviderMarkMissing&, const ProviderMarkMissing&) = default;
};

struct ProviderMarkManifest {
    qint64 revision = 0;
    QString fetchedOn;
    QString policy;
    std::vector<ProviderMarkEntry> marks;
    // In the file's key order.
    std::vector<std::pair<QString, QString>> aliases;
    std::vector<ProviderMarkMissing> missing;

    // Every key required; a wrong JSON type, or a fraction where an integer belongs, makes
    // the whole manifest undecodable. A null optional key counts as absent.
    static std::optional<ProviderMarkManifest> decode(const QByteArray& json);
    QByteArray encode() const;
    std::optional<QString> alias(const QString& id) const;
};

// A decoded picture: a bitmap, or a vector drawn at whatever size the tile asks for.
class MarkPicture {
  public:
    static std::shared_ptr<const MarkPicture> load(const QString& path);
    QSizeF size() const;
    // The picture fitted into `bounds` (aspect kept, centred); a template picture is drawn
    // as its coverage filled with `templateColour`.
    void draw(QPainter& painter, const QRectF& bounds,
              const std::optional<QColor>& templateColour) const;

  private:
    QImage bitmap_;
    std::shared_ptr<QSvgRenderer> vector_;
};

struct ResolvedMark {
    ProviderMarkEntry entry;
    std::shared_ptr<const MarkPicture> picture;
};

// One marks folder's catalogue: the manifest read once, pictures decoded on first use and
// kept, failures remembered. Main thread only. Tests build one over a fixture folder; the
// window uses `ProviderMarkAssets::shared()`.
class ProviderMarkCatalogue {
  public:
    explicit ProviderMarkCatalogue(std::optional<QString> directory);

    const std::optional<QString>& directory() const { return directory_; }
    const std::optional<ProviderMarkManifest>& manifest() const;
    const QHash<QString, ProviderMarkEntry>& entriesByID() const;
    // The mark under `id`, or through its alias (one step only).
    std::optional<ProviderMarkEntry> entry(const QString& id) const;
    // The entry with its picture; a failure is remembered for the life of the catalogue.
    std::optional<ResolvedMark> mark(const QString& id);

    // The first rule a mark set breaks, as a sentence, or nothing when it holds: the
    // manifest reads; mark ids are the catalog's, each once; aliases lend a mark to a
    // catalog row without one; every file is there, an SVG or a PNG of a known variant and
    // colour, downloaded over https from the provider itself (never a redistributor),
    // decodes, and as SVG carries no script, foreign object, load handler or remote
    // reference; the folder holds those files alone; every catalog row has a mark or is
    // listed missing, with a reason, and a missing row has no mark.
    static std::optional<QString> validate(const std::optional<QString>& directory,
                                           const ServiceCatalog& catalog);
    // Address fragments of icon libraries, logo aggregators and lookup services and the
    // online encyclopedias, none of which a mark may come from.
    static const QStringList& redistributors();

  private:
    std::optional<QString> directory_;
    mutable bool loaded_ = false;
    mutable std::optional<ProviderMarkManifest> manifest_;
    mutable QHash<QString, ProviderMarkEntry> entries_;
    QHash<QString, ResolvedMark> cache_;
    QSet<QString> misses_;
};

struct ProviderMarkAssets {
    ProviderMarkAssets() = delete;
    static constexpr const char* folderName = "ProviderMarks";
    // Why a provider has no mark when no marks folder ships at all.
    static constexpr const char* unshippedReason =
        "This build ships no provider mark files: it holds no licence to the providers' logos.";
    // The process's catalogue over the folder the resource locator finds.
    static ProviderMarkCatalogue& shared();
};

// The tile's geometry at side `size`.
struct ProviderMarkMetrics {
    qreal radius = 0;
    qreal inset = 0;
    qreal fallbackFontSize = 0;
    static ProviderMarkMetrics forSize(qreal size);
};

// The square tile of a provider's mark: the picture on the near-black mark surface, or
// the short name in bold on a faint tile. Hidden from screen readers: what it shows is
// always named beside it.
class ProviderMark : public QWidget {
  public:
    ProviderMark(const CatalogProvider& provider, qreal size, QWidget* parent = nullptr,
                 ProviderMarkCatalogue* catalogue = nullptr);
    ProviderMark(QString id, QString shortName, qreal size, QWidget* parent = nullptr,
                 ProviderMarkCatalogue* catalogue = nullptr);

    QSize sizeHint() const override;
    // Whether the tile draws a picture (else the short name).
    bool showsPicture() const;

    // The tile drawn into `bounds`.
    static void paintTile(QPainter& painter, const QRectF& bounds, const QString& id,
                          const QString& shortName, ProviderMarkCatalogue& catalogue);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ProviderMarkCatalogue& catalogue() const;

    QString id_;
    QString shortName_;
    qreal size_;
    ProviderMarkCatalogue* catalogue_;
};

}  // namespace quorvane::kit
