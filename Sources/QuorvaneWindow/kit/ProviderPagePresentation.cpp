/*
 * Supplies the parts of a provider's page: cover pictures listed in a manifest, a hero panel that
 * fades the provider's cover in towards its right edge, and a layout that sets facts in columns by
 * width. The hero asks the cover catalogue for an image at each paint and shows the plain backdrop
 * when it gets a null one. The layout takes its height and its placement from one geometry
 * calculation, so what it reports and what it does agree. A separate check compares a covers
 * folder with the service catalog.
 */
#include "QuorvaneWindow/kit/ProviderPagePresentation.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QSet>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "QuorvaneWindow/desktop/Resources.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane::kit {

namespace provider_covers {

bool integral(const QJsonValue& value) {
    const double number = value.toDouble();
    return value.isDouble() && std::floor(number) == number && std::abs(number) <= 9.0e15;
}

}  // namespace provider_covers

// Either the whole manifest decodes or nothing is returned, so one bad cover row drops all the
// others with it. An empty covers array is accepted.
std::optional<ProviderCoverManifest> ProviderCoverManifest::decode(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue revision = root.value(QLatin1String("revision"));
    const QJsonValue provenance = root.value(QLatin1String("provenance"));
    const QJsonValue covers = root.value(QLatin1String("covers"));
    if (!provider_covers::integral(revision) || !provenance.isString() || !covers.isArray()) {
        return std::nullopt;
    }
    ProviderCoverManifest manifest{revision.toInteger(), provenance.toString(), {}};
    for (const QJsonValue& value : covers.toArray()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        const QJsonValue hue = object.value(QLatin1String("hue"));
        const QJsonValue composition = object.value(QLatin1String("composition"));
        ProviderCoverEntry entry;
        // Pairs each key with the field it fills, so the four strings share one type check. The
        // pointers lead into the entry made in this turn of the outer loop, which is moved away
        // only after the last write.
        for (const auto& [key, field] :
             {std::pair{"id", &entry.id}, std::pair{"name", &entry.name},
              std::pair{"file", &entry.file}, std::pair{"motif", &entry.motif}}) {
            const QJsonValue text = object.value(QLatin1String(key));
            if (!text.isString())
                return std::nullopt;
            *field = text.toString();
        }
        // A hue may be a fraction, so being a number is enough; composition has to be whole.
        if (!hue.isDouble() || !provider_covers::integral(composition))
            return std::nullopt;
        entry.hue = hue.toDouble();
        entry.composition = composition.toInteger();
        manifest.covers.push_back(std::move(entry));
    }
    return manifest;
}

// Writes the same keys that decode requires, none of them optional, so the result can be read
// back.
QByteArray ProviderCoverManifest::encode() const {
    QJsonArray array;
    for (const auto& cover : covers) {
        array.append(QJsonObject{{"id", cover.id},
                                 {"name", cover.name},
                                 {"file", cover.file},
                                 {"motif", cover.motif},
                                 {"hue", cover.hue},
                                 {"composition", cover.composition}});
    }
    return QJsonDocument(
               QJsonObject{{"revision", revision}, {"provenance", provenance}, {"covers", array}})
        .toJson(QJsonDocument::Indented);
}

ProviderCoverCatalogue::ProviderCoverCatalogue(std::optional<QString> directory)
    : directory_(std::move(directory)) {}

const std::optional<ProviderCoverManifest>& ProviderCoverCatalogue::manifest() const {
    if (!loaded_) {
        // Marked as loaded before the attempt, so a missing or broken manifest is tried once per
        // catalogue and later calls return the empty optional.
        loaded_ = true;
        if (directory_) {
            QFile file(QDir(*directory_).filePath(QStringLiteral("manifest.json")));
            if (file.open(QIODevice::ReadOnly))
                manifest_ = ProviderCoverManifest::decode(file.readAll());
        }
    }
    return manifest_;
}

// Gives a null image for an unknown id, a missing manifest and an unreadable file alike, so
// callers test isNull(). Only successes are kept: a file that fails to load is tried again at the
// next call.
QImage ProviderCoverCatalogue::image(const QString& id) {
    if (const auto cached = cache_.constFind(id); cached != cache_.cend())
        return *cached;
    const auto& covers = manifest();
    if (!covers || !directory_)
        return {};
    const auto entry =
        std::find_if(covers->covers.begin(), covers->covers.end(),
                     [&](const ProviderCoverEntry& cover) { return cover.id == id; });
    if (entry == covers->covers.end())
        return {};
    QImage picture(QDir(*directory_).filePath(entry->file));
    if (picture.isNull())
        return {};
    cache_.insert(id, picture);
    return picture;
}

// Rules about the lists come first and need no picture files; then each cover's file is read. The
// first broken rule is returned, so a folder with several faults reports them one at a time.
std::optional<QString> ProviderCoverCatalogue::validate(const std::optional<QString>& directory,
                                                        const ServiceCatalog& catalog) {
    if (!directory)
        return QStringLiteral("No covers folder was found.");
    const ProviderCoverCatalogue catalogue(directory);
    const auto& manifest = catalogue.manifest();
    if (!manifest) {
        return QStringLiteral("The covers manifest in %1 cannot be read or decoded.")
            .arg(*directory);
    }
    QSet<QString> catalogIDs;
    for (const auto& provider : catalog.providers)
        catalogIDs.insert(qText(provider.id));
    QSet<QString> coverIDs;
    for (const auto& cover : manifest->covers)
        coverIDs.insert(cover.id);
    // Both directions are compared at once. With a catalog of A and B and covers for B and C, the
    // sentence names A as without a cover and C as not in the catalog. Sorting makes the text
    // stable, as a QSet has no fixed order.
    if (coverIDs != catalogIDs) {
        QStringList without = QStringList(catalogIDs.begin(), catalogIDs.end());
        without.removeIf([&](const QString& id) { return coverIDs.contains(id); });
        QStringList unknown = QStringList(coverIDs.begin(), coverIDs.end());
        unknown.removeIf([&](const QString& id) { return catalogIDs.contains(id); });
        without.sort();
        unknown.sort();
        return QStringLiteral(
                   "The covers do not match the catalog: without a cover [%1]; "
                   "not in the catalog [%2].")
            .arg(without.join(QStringLiteral(", ")), unknown.join(QStringLiteral(", ")));
    }
    // The set drops repeats and the list keeps them, so a difference in size means a shared id:
    // covers A, B, B give 2 against 3.
    if (static_cast<std::size_t>(coverIDs.size()) != manifest->covers.size()) {
        return QStringLiteral("Two covers share an id.");
    }
    // Holds digests instead of whole files, which is enough to notice two covers with identical
    // bytes.
    QSet<QByteArray> earlier;
    for (const auto& cover : manifest->covers) {
        QFile file(QDir(*directory).filePath(cover.file));
        if (!file.open(QIODevice::ReadOnly)) {
            return QStringLiteral("The cover of %1 (%2) cannot be read.").arg(cover.id, cover.file);
        }
        // Read once and used twice, so the digest and the decoded picture are of the same bytes.
        const QByteArray bytes = file.readAll();
        const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        if (earlier.contains(digest)) {
            return QStringLiteral("The cover of %1 has the same bytes as an earlier cover.")
                .arg(cover.id);
        }
        earlier.insert(digest);
        const QImage picture = QImage::fromData(bytes);
        if (picture.isNull()) {
            return QStringLiteral("The cover of %1 does not decode as a picture.").arg(cover.id);
        }
        // The sentence below spells out 640 by 400, so it has to be changed together with these
        // two constants.
        if (picture.width() != ProviderCoverAssets::width ||
            picture.height() != ProviderCoverAssets::height) {
            return QStringLiteral("The cover of %1 measures %2 by %3, not 640 by 400.")
                .arg(cover.id)
                .arg(picture.width())
                .arg(picture.height());
        }
        if (!desktop::Symbols::known(utf8(cover.motif))) {
            return QStringLiteral("The cover of %1 names the motif %2, which is not a symbol.")
                .arg(cover.id, cover.motif);
        }
    }
    return std::nullopt;
}

// Made at the first call and kept for the life of the process, so pictures loaded for one page are
// there for the next.
ProviderCoverCatalogue& ProviderCoverAssets::shared() {
    static ProviderCoverCatalogue catalogue(
        desktop::Resources::locate(QString::fromLatin1(folderName)));
    return catalogue;
}

// The content may be null, which leaves an empty panel; otherwise the layout makes it a child of
// this widget, which then owns it. The covers catalogue is only borrowed and must outlive the
// widget.
ProviderHeroSurface::ProviderHeroSurface(const QString& providerID, QWidget* content,
                                         QWidget* parent, ProviderCoverCatalogue* covers)
    : QWidget(parent), providerID_(providerID), content_(content), covers_(covers) {
    auto* layout = new QVBoxLayout(this);
    const int inset = static_cast<int>(padding);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(0);
    if (content_)
        layout->addWidget(content_);
}

ProviderCoverCatalogue& ProviderHeroSurface::covers() const {
    return covers_ ? *covers_ : ProviderCoverAssets::shared();
}

void ProviderHeroSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QPainterPath shape = squirclePath(bounds, radius);
    painter.save();
    // The clip cuts both the backdrop and the cover to the rounded shape. It is undone by the
    // restore further down, before the border is stroked.
    painter.setClipPath(shape);
    QLinearGradient backdrop(bounds.topLeft(), bounds.bottomRight());
    backdrop.setColorAt(0, V1::surfaceRaised);
    backdrop.setColorAt(1, QColor::fromRgbF(0.075f, 0.095f, 0.16f));
    painter.fillRect(bounds, backdrop);
    if (showsCover(bounds.width())) {
        const QImage cover = covers().image(providerID_);
        if (!cover.isNull()) {
            // A strip along the right edge, over the full height; the backdrop alone shows to the
            // left of it.
            const QRectF frame(bounds.right() - coverWidth, bounds.top(), coverWidth,
                               bounds.height());
            const qreal ratio = devicePixelRatioF();
            // The cover is faded in a buffer of its own. The fade below works on everything
            // already in its target, so done straight on the widget it would eat into the backdrop
            // as well.
            QImage faded((frame.size() * ratio).toSize().expandedTo(QSize(1, 1)),
                         QImage::Format_ARGB32_Premultiplied);
            faded.fill(Qt::transparent);
            {
                QPainter into(&faded);
                into.setRenderHint(QPainter::SmoothPixmapTransform);
                const QSizeF area(faded.size());
                // Filled with the aspect kept, centred, cut at the frame's edges.
                const qreal scale =
                    std::max(area.width() / cover.width(), area.height() / cover.height());
                const QSizeF drawn = QSizeF(cover.size()) * scale;
                into.drawImage(
                    QRectF((area.width() - drawn.width()) / 2, (area.height() - drawn.height()) / 2,
                           drawn.width(), drawn.height()),
                    cover);
                QLinearGradient fade(0, 0, area.width(), 0);
                fade.setColorAt(0, white(0));
                fade.setColorAt(1, white(coverOpacity));
                // DestinationIn multiplies the picture by the alpha of the gradient and ignores
                // its colour. The cover is therefore invisible at the strip's left edge, with no
                // visible seam, and reaches coverOpacity at the right.
                into.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                into.fillRect(faded.rect(), fade);
            }
            // Comes after the buffer's painter has closed, since all the drawing above counts in
            // device pixels.
            faded.setDevicePixelRatio(ratio);
            painter.drawImage(frame, faded);
        }
    }
    painter.restore();
    strokeInside(painter, bounds, radius, V1::borderStrong, 1.0);
}

// Spacing goes between rows only: rows of 40 and 60 with a spacing of 10 make 110. The empty case
// has to leave first, because size() - 1 on an unsigned zero would wrap to a huge number.
qreal FactsGeometry::height(qreal spacing) const {
    if (rowHeights.empty())
        return 0;
    qreal total = spacing * static_cast<qreal>(rowHeights.size() - 1);
    for (const qreal row : rowHeights)
        total += row;
    return total;
}

// From 720 up, all facts share one row; from 480 there are two columns, or one for a single fact;
// below that they are stacked. The result is at least 1 even for no facts, and callers divide by
// it.
int factsColumns(qreal width, int count) {
    if (width >= 720)
        return std::max(1, count);
    if (width >= 480)
        return count <= 1 ? 1 : 2;
    return 1;
}

// Places the facts row by row and makes each row as tall as its tallest fact. Three facts at width
// 500 with spacing 20 give two columns of (500 - 20) / 2 = 240; the first two share row 0 and the
// third starts row 1.
FactsGeometry factsGeometry(qreal width, qreal spacing,
                            const std::vector<std::function<qreal(qreal)>>& heightAtWidth) {
    FactsGeometry geometry;
    const int count = static_cast<int>(heightAtWidth.size());
    geometry.columns = factsColumns(width, count);
    geometry.columnWidth =
        std::max<qreal>(0, (width - spacing * (geometry.columns - 1)) / geometry.columns);
    for (int index = 0; index < count; ++index) {
        const auto row = static_cast<std::size_t>(index / geometry.columns);
        const qreal height = heightAtWidth[static_cast<std::size_t>(index)](geometry.columnWidth);
        // The row number grows by at most one per step, so adding a single entry is enough before
        // it is indexed.
        if (row >= geometry.rowHeights.size())
            geometry.rowHeights.push_back(0);
        geometry.rowHeights[row] = std::max(geometry.rowHeights[row], height);
    }
    return geometry;
}

ProviderFactsLayout::ProviderFactsLayout(qreal spacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing) {
    // With no margins, the measuring and placing below can use the full rectangle. Setting margins
    // later would have no effect on them.
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, so those still in the list are deleted here. An item that wraps a
// widget does not delete that widget.
ProviderFactsLayout::~ProviderFactsLayout() {
    for (QLayoutItem* item : items_)
        delete item;
}

void ProviderFactsLayout::addItem(QLayoutItem* item) {
    items_.push_back(item);
}
int ProviderFactsLayout::count() const {
    return static_cast<int>(items_.size());
}
QLayoutItem* ProviderFactsLayout::itemAt(int index) const {
    // Qt walks a layout by raising the index until it gets null, so an index out of range has to
    // be answered and not asserted.
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}
// Hands the item to the caller, who must delete it, and closes the gap, so later items move down
// by one index.
QLayoutItem* ProviderFactsLayout::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

FactsGeometry ProviderFactsLayout::geometryAt(qreal width) const {
    std::vector<std::function<qreal(qreal)>> heights;
    heights.reserve(items_.size());
    for (QLayoutItem* item : items_) {
        heights.emplace_back([item](qreal columnWidth) -> qreal {
            // Rounded down in the same way as in setGeometry, so an item is measured at the very
            // width it will get. Measured wider, wrapped text could need one more line than its
            // row has room for.
            const int proposed = static_cast<int>(std::floor(columnWidth));
            return item->hasHeightForWidth() ? item->heightForWidth(proposed)
                                             : item->sizeHint().height();
        });
    }
    return factsGeometry(width, spacing_, heights);
}

int ProviderFactsLayout::heightForWidth(int width) const {
    // Rounded up so that a fraction of a point does not cut the last row.
    return static_cast<int>(std::ceil(geometryAt(width).height(spacing_)));
}

QSize ProviderFactsLayout::sizeHint() const {
    return {idealWidth, static_cast<int>(std::ceil(geometryAt(idealWidth).height(spacing_)))};
}

QSize ProviderFactsLayout::minimumSize() const {
    // A width of 0 falls into the single-column case, so this is the height of all the facts
    // stacked and measured at that width.
    return {0, heightForWidth(0)};
}

// Works the geometry out again for the width actually given, which need not be one that was asked
// about before.
void ProviderFactsLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const FactsGeometry geometry = geometryAt(rect.width());
    qreal top = rect.top();
    for (std::size_t index = 0; index < items_.size(); ++index) {
        const auto row = index / static_cast<std::size_t>(geometry.columns);
        const auto column = index % static_cast<std::size_t>(geometry.columns);
        // The top moves on once per row, at its first item, by the height of the row just
        // finished. The first row stays at the top of the rectangle.
        if (column == 0 && row > 0)
            top += geometry.rowHeights[row - 1] + spacing_;
        QLayoutItem* item = items_[index];
        const int width = static_cast<int>(std::floor(geometry.columnWidth));
        // Each item keeps its own height and is not stretched to the row's, so the facts of a row
        // line up at the top.
        const int height =
            item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
        // Computed from the unrounded column width, so rounding does not add up across columns. At
        // width 501 with spacing 20 and two columns of 240.5, the second starts at 260.5, rounds
        // to 261, and with its width of 240 ends at 501.
        const qreal left =
            rect.left() + static_cast<qreal>(column) * (geometry.columnWidth + spacing_);
        item->setGeometry(QRect(static_cast<int>(std::lround(left)),
                                static_cast<int>(std::lround(top)), width, height));
    }
}

}  // namespace quorvane::kit
