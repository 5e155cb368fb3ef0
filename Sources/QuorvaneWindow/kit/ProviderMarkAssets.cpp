/*
 * Turns a provider id into a painted tile. A folder's JSON manifest is decoded into entries and
 * aliases, the catalogue resolves an id to an entry with its picture, and the widget asks the
 * catalogue at every paint, drawing the short name when it gets nothing. The catalogue loads
 * lazily inside const getters and keeps hits and misses in plain members without a lock, so it
 * belongs to one thread. A separate check walks the manifest, its folder and the service catalog
 * together and returns the first broken rule as a sentence.
 */
#include "QuorvaneWindow/kit/ProviderMarkAssets.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <limits>

#include "QuorvaneWindow/desktop/Resources.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane::kit {

namespace provider_marks {

// A field of a decoded object; a wrong type fails the whole manifest.
struct Reader {
    // A reference, not a copy: the object has to outlive the reader, so decode holds each
    // value.toObject() in a named local before building one.
    const QJsonObject& object;
    // Goes from true to false and never back, so a caller can read several fields in a row and
    // test once at the end. The values read count only while it is still true.
    bool ok = true;

    QString string(const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString()) {
            ok = false;
            return {};
        }
        return value.toString();
    }
    // Absent and null both give nothing and leave ok as it was. Another type, such as a number
    // under an optional key, clears ok and so fails the decode like a bad required field.
    std::optional<QString> optionalString(const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            ok = false;
            return std::nullopt;
        }
        return value.toString();
    }
    qint64 integer(const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        const double number = value.toDouble();
        // Within the range where a double holds every integer exactly.
        if (!value.isDouble() || std::floor(number) != number || std::abs(number) > 9.0e15) {
            ok = false;
            return 0;
        }
        return value.toInteger();
    }
    // On a wrong type the caller still gets an empty array, so it can go on reading the other
    // fields before it looks at ok. The same holds for child() and its empty object.
    QJsonArray array(const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isArray())
            ok = false;
        return value.toArray();
    }
    QJsonObject child(const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isObject())
            ok = false;
        return value.toObject();
    }
};

// Valid JSON whose root is an array is refused as well, since the callers read named keys from the
// root.
std::optional<QJsonObject> parseObject(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

}  // namespace provider_marks

// Works all or nothing: the first bad field or row gives up the manifest, so a caller never sees a
// partly filled one. The root fields are read together and checked once, then the marks, the
// aliases and the missing rows are walked in turn.
std::optional<ProviderMarkManifest> ProviderMarkManifest::decode(const QByteArray& json) {
    const auto root = provider_marks::parseObject(json);
    if (!root)
        return std::nullopt;
    provider_marks::Reader reader{*root};
    ProviderMarkManifest manifest;
    manifest.revision = reader.integer("revision");
    manifest.fetchedOn = reader.string("fetchedOn");
    manifest.policy = reader.string("policy");
    const QJsonArray marks = reader.array("marks");
    const QJsonObject aliases = reader.child("aliases");
    const QJsonArray missing = reader.array("missing");
    if (!reader.ok)
        return std::nullopt;
    for (const QJsonValue& value : marks) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        provider_marks::Reader mark{object};
        // Braced initialisers run from left to right, and the order here has to follow the order
        // of the fields in ProviderMarkEntry. Most of them are plain strings, so two swapped lines
        // would still compile.
        ProviderMarkEntry entry{mark.string("id"),
                                mark.string("file"),
                                mark.string("variant"),
                                mark.string("colour"),
                                mark.string("sourceUrl"),
                                mark.string("pageUrl"),
                                mark.optionalString("guidelinesUrl"),
                                mark.optionalString("notes")};
        // Tested before the entry is stored, because a failed string() leaves an empty value in
        // it.
        if (!mark.ok)
            return std::nullopt;
        manifest.marks.push_back(std::move(entry));
    }
    // QJsonObject walks its keys sorted, so the aliases come out in key order.
    for (auto it = aliases.begin(); it != aliases.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        manifest.aliases.emplace_back(it.key(), it.value().toString());
    }
    for (const QJsonValue& value : missing) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        provider_marks::Reader row{object};
        ProviderMarkMissing entry{row.string("id"), row.string("reason")};
        if (!row.ok)
            return std::nullopt;
        manifest.missing.push_back(std::move(entry));
    }
    return manifest;
}

// Writes the keys that decode requires, so the result can be read back. The two optional keys are
// left out when they hold nothing, which decode reads as absent again.
QByteArray ProviderMarkManifest::encode() const {
    QJsonArray marksArray;
    for (const auto& mark : marks) {
        QJsonObject object{
            {"id", mark.id},         {"file", mark.file},           {"variant", mark.variant},
            {"colour", mark.colour}, {"sourceUrl", mark.sourceUrl}, {"pageUrl", mark.pageUrl}};
        if (mark.guidelinesUrl)
            object.insert("guidelinesUrl", *mark.guidelinesUrl);
        if (mark.notes)
            object.insert("notes", *mark.notes);
        marksArray.append(object);
    }
    QJsonObject aliasObject;
    for (const auto& [key, value] : aliases)
        aliasObject.insert(key, value);
    QJsonArray missingArray;
    for (const auto& row : missing) {
        missingArray.append(QJsonObject{{"id", row.id}, {"reason", row.reason}});
    }
    return QJsonDocument(QJsonObject{{"revision", revision},
                                     {"fetchedOn", fetchedOn},
                                     {"policy", policy},
                                     {"marks", marksArray},
                                     {"aliases", aliasObject},
                                     {"missing", missingArray}})
        .toJson(QJsonDocument::Indented);
}

// A linear search that returns the first pair with this key. It gives the id the alias points to,
// without checking that a mark exists under it; entry() does that.
std::optional<QString> ProviderMarkManifest::alias(const QString& id) const {
    for (const auto& [key, value] : aliases) {
        if (key == id)
            return value;
    }
    return std::nullopt;
}

// The suffix alone picks the decoder, in any letter case: "svg" goes to the vector renderer,
// everything else to QImage. Exactly one of vector_ and bitmap_ is set in a returned picture, and
// the other methods tell the kinds apart by testing vector_.
std::shared_ptr<const MarkPicture> MarkPicture::load(const QString& path) {
    auto picture = std::make_shared<MarkPicture>();
    if (QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0) {
        auto renderer = std::make_shared<QSvgRenderer>(path);
        if (!renderer->isValid())
            return nullptr;
        picture->vector_ = std::move(renderer);
    } else {
        picture->bitmap_ = QImage(path);
        if (picture->bitmap_.isNull())
            return nullptr;
    }
    const QSizeF size = picture->size();
    // draw() divides by both sides, so a picture without a positive width and height is refused
    // here. Written as a negated comparison, the test refuses a NaN as well.
    if (!(size.width() > 0) || !(size.height() > 0))
        return nullptr;
    return picture;
}

// For a vector the view box comes first, since it carries the drawing's proportions; the
// renderer's default size stands in when the box is empty. Only the ratio of the sides matters to
// draw(), not the unit.
QSizeF MarkPicture::size() const {
    if (vector_) {
        const QRectF box = vector_->viewBoxF();
        return box.isValid() ? box.size() : QSizeF(vector_->defaultSize());
    }
    return QSizeF(bitmap_.size());
}

void MarkPicture::draw(QPainter& painter, const QRectF& bounds,
                       const std::optional<QColor>& templateColour) const {
    const QSizeF natural = size();
    // The smaller ratio makes the whole picture fit. A 200 by 100 picture in 50 by 50 bounds gets
    // min(0.25, 0.5) = 0.25, so it is drawn 50 by 25 with 12.5 left free above and below.
    const qreal scale =
        std::min(bounds.width() / natural.width(), bounds.height() / natural.height());
    const QSizeF fitted = natural * scale;
    const QRectF target(bounds.center().x() - fitted.width() / 2,
                        bounds.center().y() - fitted.height() / 2, fitted.width(), fitted.height());
    // Shared by both ways of drawing, so a vector and a bitmap take the same path. It may change
    // the painter's hints, so the direct way wraps it in save and restore.
    const auto drawInto = [this](QPainter& into, const QRectF& rect) {
        if (vector_) {
            vector_->render(&into, rect);
        } else {
            into.setRenderHint(QPainter::SmoothPixmapTransform);
            into.drawImage(rect, bitmap_);
        }
    };
    if (!templateColour) {
        painter.save();
        drawInto(painter, target);
        painter.restore();
        return;
    }
    // The picture's coverage, filled with one colour: a template keeps only its alpha.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The mask is sized in device pixels to stay sharp: 50 by 25 at a ratio of 2 gives 100 by 50.
    // At least one pixel each way is kept, because a painter cannot open on an empty image.
    QImage mask((fitted * ratio).toSize().expandedTo(QSize(1, 1)),
                QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        // The inner block ends this painter before the mask is changed and drawn below.
        QPainter into(&mask);
        into.setRenderHint(QPainter::Antialiasing);
        drawInto(into, QRectF(QPointF(0, 0), QSizeF(mask.size())));
        // SourceIn keeps the alpha already in the mask and takes the colour from the fill. The
        // picture therefore has to be drawn first; its own colours are lost and its soft edges
        // stay.
        into.setCompositionMode(QPainter::CompositionMode_SourceIn);
        into.fillRect(mask.rect(), *templateColour);
    }
    // Set only after the mask is painted. A painter opened on an image with a ratio scales its
    // coordinates by it, and the drawing above already counts in the mask's own pixels.
    mask.setDevicePixelRatio(ratio);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, mask);
    painter.restore();
}

ProviderMarkCatalogue::ProviderMarkCatalogue(std::optional<QString> directory)
    : directory_(std::move(directory)) {}

// Const for callers, with the loading done on mutable members. No folder, no file and an
// undecodable file all end as an empty optional, which callers cannot tell apart.
const std::optional<ProviderMarkManifest>& ProviderMarkCatalogue::manifest() const {
    if (!loaded_) {
        // Set before the attempt, so a failed read is not repeated at the next call. A manifest
        // that appears later is seen only by a new catalogue.
        loaded_ = true;
        if (directory_) {
            QFile file(QDir(*directory_).filePath(QStringLiteral("manifest.json")));
            if (file.open(QIODevice::ReadOnly))
                manifest_ = ProviderMarkManifest::decode(file.readAll());
        }
        if (manifest_) {
            // The first mark under an id wins; later duplicates are ignored.
            for (const auto& mark : manifest_->marks) {
                if (!entries_.contains(mark.id))
                    entries_.insert(mark.id, mark);
            }
        }
    }
    return manifest_;
}

const QHash<QString, ProviderMarkEntry>& ProviderMarkCatalogue::entriesByID() const {
    // Called for its effect: it fills entries_ on the first use. Without it the first lookup would
    // find an empty table.
    manifest();
    return entries_;
}

// A mark of its own beats an alias under the same id. manifest_ can be read directly below because
// entriesByID() has loaded it by then.
std::optional<ProviderMarkEntry> ProviderMarkCatalogue::entry(const QString& id) const {
    const auto& entries = entriesByID();
    if (const auto found = entries.constFind(id); found != entries.cend())
        return *found;
    if (!manifest_)
        return std::nullopt;
    // One step only: an alias naming another alias finds no mark under that name.
    if (const auto target = manifest_->alias(id)) {
        if (const auto found = entries.constFind(*target); found != entries.cend())
            return *found;
    }
    return std::nullopt;
}

std::optional<ResolvedMark> ProviderMarkCatalogue::mark(const QString& id) {
    if (const auto cached = cache_.constFind(id); cached != cache_.cend())
        return *cached;
    if (misses_.contains(id))
        return std::nullopt;
    // An entry is found only when there is a folder, so directory_ can be dereferenced in the next
    // line whenever found is set.
    const auto found = directory_ ? entry(id) : std::nullopt;
    auto picture = found ? MarkPicture::load(QDir(*directory_).filePath(found->file)) : nullptr;
    if (!picture) {
        // An unknown id and a picture that does not decode land in the same set. This spares a
        // tile without a picture from going back to the disk at every repaint.
        misses_.insert(id);
        return std::nullopt;
    }
    // Cached under the id asked for: an alias and its target each keep their own picture.
    ResolvedMark resolved{*found, std::move(picture)};
    cache_.insert(id, resolved);
    return resolved;
}

// The entries are fragments, looked for anywhere in an address and in any letter case. A new one
// has to be specific enough not to occur in a provider's own address.
const QStringList& ProviderMarkCatalogue::redistributors() {
    static const QStringList hosts{
        QStringLiteral("wikipedia.org"),   QStringLiteral("wikimedia.org"),
        QStringLiteral("simpleicons.org"), QStringLiteral("simple-icons"),
        QStringLiteral("iconify"),         QStringLiteral("icons8"),
        QStringLiteral("flaticon"),        QStringLiteral("brandfetch"),
        QStringLiteral("clearbit"),        QStringLiteral("worldvectorlogo"),
        QStringLiteral("seeklogo"),        QStringLiteral("logowik"),
        QStringLiteral("svgrepo"),         QStringLiteral("iconfinder"),
        QStringLiteral("freepik"),
    };
    return hosts;
}

// Stops at the first broken rule, and later steps build on earlier ones: the alias rules need the
// full set of mark ids, and the picture test needs those ids to be unique.
std::optional<QString> ProviderMarkCatalogue::validate(const std::optional<QString>& directory,
                                                       const ServiceCatalog& catalog) {
    if (!directory)
        return QStringLiteral("No marks folder was found.");
    // A catalogue of its own, so the answer comes from the folder as it is now and not from
    // pictures or misses another catalogue has kept.
    ProviderMarkCatalogue catalogue(directory);
    const auto& manifest = catalogue.manifest();
    if (!manifest) {
        return QStringLiteral("The marks manifest in %1 cannot be read or decoded.")
            .arg(*directory);
    }
    QSet<QString> catalogIDs;
    for (const auto& provider : catalog.providers)
        catalogIDs.insert(QString::fromStdString(provider.id));
    QSet<QString> markIDs;
    for (const auto& mark : manifest->marks) {
        // Has to look at the manifest's list, since the catalogue's table keeps one entry per id
        // and would hide a duplicate.
        if (markIDs.contains(mark.id))
            return QStringLiteral("Two marks share the id %1.").arg(mark.id);
        if (!catalogIDs.contains(mark.id)) {
            return QStringLiteral("The mark %1 is for no catalog provider.").arg(mark.id);
        }
        markIDs.insert(mark.id);
    }
    for (const auto& [key, value] : manifest->aliases) {
        if (!catalogIDs.contains(key)) {
            return QStringLiteral("The alias %1 is for no catalog provider.").arg(key);
        }
        // Aliases must name a mark directly. With a mark only under A, an alias B to A passes,
        // while C to B fails here, in line with the single step entry() takes.
        if (!markIDs.contains(value)) {
            return QStringLiteral("The alias %1 names %2, which has no mark.").arg(key, value);
        }
        // entry() prefers the mark, so an alias with the same key would never be used.
        if (markIDs.contains(key)) {
            return QStringLiteral("The alias %1 is also the id of a mark.").arg(key);
        }
    }
    const QDir folder(*directory);
    // Matches href="http: as well as xlink:href = 'https:, with spaces allowed around the equals
    // sign. A reference inside the drawing, such as href="#shape", does not match.
    static const QRegularExpression remoteReference(QStringLiteral(R"(href\s*=\s*["']https?:)"));
    for (const auto& mark : manifest->marks) {
        const QString path = folder.filePath(mark.file);
        if (!QFileInfo(path).isFile()) {
            return QStringLiteral("The file %1 of the mark %2 is missing.").arg(mark.file, mark.id);
        }
        const QString suffix = QFileInfo(mark.file).suffix().toLower();
        if (suffix != QLatin1String("svg") && suffix != QLatin1String("png")) {
            return QStringLiteral("The mark %1 is neither SVG nor PNG.").arg(mark.id);
        }
        if (!QStringList{"mark", "wordmark", "lockup"}.contains(mark.variant) ||
            !QStringList{"full", "light", "dark"}.contains(mark.colour)) {
            return QStringLiteral("The mark %1 has an unknown variant or colour.").arg(mark.id);
        }
        for (const QString& address : {mark.sourceUrl, mark.pageUrl}) {
            if (!address.startsWith(QLatin1String("https://"))) {
                return QStringLiteral("The mark %1 was not fetched over https.").arg(mark.id);
            }
            for (const QString& host : redistributors()) {
                if (address.contains(host, Qt::CaseInsensitive)) {
                    return QStringLiteral(
                               "The mark %1 comes from a redistributor (%2), not the "
                               "provider.")
                        .arg(mark.id, host);
                }
            }
        }
        // Goes through the same lookup the tiles use. Since ids are known to be unique by now, the
        // entry found is this mark's own and not an earlier one's.
        if (!catalogue.mark(mark.id)) {
            return QStringLiteral("The mark %1 does not decode as a picture.").arg(mark.id);
        }
        if (suffix == QLatin1String("svg")) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString text = QString(utf8.decode(file.readAll())).toLower();
            if (utf8.hasError())
                continue;
            for (const char* unsafe : {"<script", "<foreignobject", "onload=", "url(http"}) {
                if (text.contains(QLatin1String(unsafe))) {
                    return QStringLiteral("The mark %1 carries %2.")
                        .arg(mark.id, QLatin1String(unsafe));
                }
            }
            if (text.contains(remoteReference)) {
                return QStringLiteral("The mark %1 refers to a remote address.").arg(mark.id);
            }
        }
    }
    // Hidden and system files are listed too, so a stray one is reported. The manifest and the
    // Finder's .DS_Store are the two names allowed beside the pictures.
    QStringList files = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    files.removeAll(QStringLiteral("manifest.json"));
    files.removeAll(QStringLiteral(".DS_Store"));
    QStringList named;
    for (const auto& mark : manifest->marks)
        named.append(mark.file);
    files.sort();
    named.sort();
    // Sorted lists are compared, not sets, so each file must be named exactly once: two marks
    // sharing one picture fail. entryList gives bare names from this folder alone, so a mark whose
    // file lies in a subfolder fails too.
    if (files != named) {
        QStringList extra = files;
        extra.removeIf([&](const QString& file) { return named.contains(file); });
        QStringList absent = named;
        absent.removeIf([&](const QString& file) { return files.contains(file); });
        return QStringLiteral(
                   "The marks folder does not hold exactly the marks' files: without a "
                   "mark [%1]; without a file [%2].")
            .arg(extra.join(QStringLiteral(", ")), absent.join(QStringLiteral(", ")));
    }
    QSet<QString> missingIDs;
    for (const auto& row : manifest->missing)
        missingIDs.insert(row.id);
    for (const auto& provider : catalog.providers) {
        const QString id = QString::fromStdString(provider.id);
        // Uses entry() and not the mark ids, so a provider covered through an alias counts as
        // having a mark. The loop below applies the same test the other way round.
        if (!catalogue.entry(id) && !missingIDs.contains(id)) {
            return QStringLiteral("The provider %1 has no mark and is not listed missing.").arg(id);
        }
    }
    for (const auto& row : manifest->missing) {
        if (!catalogIDs.contains(row.id)) {
            return QStringLiteral("The missing entry %1 is for no catalog provider.").arg(row.id);
        }
        if (catalogue.entry(row.id)) {
            return QStringLiteral("The provider %1 is listed missing but has a mark.").arg(row.id);
        }
    }
    for (const auto& row : manifest->missing) {
        if (row.reason.isEmpty()) {
            return QStringLiteral("The missing entry %1 gives no reason.").arg(row.id);
        }
    }
    return std::nullopt;
}

// Built at the first call and kept until the process ends, so the folder is located once.
ProviderMarkCatalogue& ProviderMarkAssets::shared() {
    static ProviderMarkCatalogue catalogue(
        desktop::Resources::locate(QString::fromLatin1(folderName)));
    return catalogue;
}

// Fixed shares of the side. A tile of 40 gets a radius of 11.2, an inset of 7.2 and a font size of
// 15.2; with the inset on both sides, the picture has 25.6 to fit into.
ProviderMarkMetrics ProviderMarkMetrics::forSize(qreal size) {
    return {size * 0.28, size * 0.18, size * 0.38};
}

ProviderMark::ProviderMark(const CatalogProvider& provider, qreal size, QWidget* parent,
                           ProviderMarkCatalogue* catalogue)
    : ProviderMark(QString::fromStdString(provider.id), QString::fromStdString(provider.shortName),
                   size, parent, catalogue) {}

// The catalogue is borrowed: one passed in must outlive the widget. Null stands for the shared
// one, which is looked up at use and so is not built just by making a tile.
ProviderMark::ProviderMark(QString id, QString shortName, qreal size, QWidget* parent,
                           ProviderMarkCatalogue* catalogue)
    : QWidget(parent),
      id_(std::move(id)),
      shortName_(std::move(shortName)),
      size_(size),
      catalogue_(catalogue) {
    // Rounded up so that a fractional tile is not cut: 22.5 gives a widget of 23, with the tile
    // painted 22.5 wide from the top left corner.
    const int side = static_cast<int>(std::ceil(size_));
    setFixedSize(side, side);
    accessibility::mark(this, accessibility::Mark::Hidden);
}

QSize ProviderMark::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

ProviderMarkCatalogue& ProviderMark::catalogue() const {
    return catalogue_ ? *catalogue_ : ProviderMarkAssets::shared();
}

// Asks for the mark itself, so it decodes and keeps the picture if that has not happened yet. The
// answer then agrees with what paintTile draws.
bool ProviderMark::showsPicture() const {
    return catalogue().mark(id_).has_value();
}

void ProviderMark::paintTile(QPainter& painter, const QRectF& bounds, const QString& id,
                             const QString& shortName, ProviderMarkCatalogue& catalogue) {
    // The geometry follows the width alone, so bounds is expected to be square.
    const auto metrics = ProviderMarkMetrics::forSize(bounds.width());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (const auto mark = catalogue.mark(id)) {
        fillSquircle(painter, bounds, metrics.radius, V1::providerMarkSurface);
        const QRectF inner =
            bounds.adjusted(metrics.inset, metrics.inset, -metrics.inset, -metrics.inset);
        // An entry whose colour is "dark" is drawn as a template in the text colour, as dark
        // artwork would hardly show on the near-black surface. Other entries keep their own
        // colours.
        mark->picture->draw(painter, inner,
                            mark->entry.colour == QLatin1String("dark")
                                ? std::optional<QColor>(V1::text)
                                : std::nullopt);
    } else {
        fillSquircle(painter, bounds, metrics.radius, white(0.1));
        // Never below 1: for a tile of side 1 the share is 0.38, which would round to 0, not a
        // usable font size.
        QFont font = systemFont(
            std::max(1, static_cast<int>(std::lround(metrics.fallbackFontSize))), V1::Weight::bold);
        painter.setFont(font);
        painter.setPen(V1::text);
        painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, shortName);
    }
    // Drawn last and for both kinds of tile, so the border lies over the fill, the picture and the
    // text.
    strokeInside(painter, bounds, metrics.radius, V1::border, 1.0);
    painter.restore();
}

void ProviderMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTile(painter, QRectF(0, 0, size_, size_), id_, shortName_, catalogue());
}

}  // namespace quorvane::kit
