// Draws one cover illustration per catalog provider and the manifest that lists them.
// Usage: quorvane-cover-generator <covers folder>
//
// Every picture is abstract artwork of our own: a dark field in the provider's hue, one
// of a few compositions, a scatter of linked nodes placed from the row's seed, and the
// motif symbol drawn large. Nothing here reproduces a provider's logo.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvanePresentation/content/services/ProviderCoverRecipe.hpp"

namespace cover_generator {

using quorvane::ProviderCoverRecipe;

// A small deterministic generator, so a seed always scatters the same details.
class Scatter {
  public:
    // A xorshift state of zero would stay zero and put every draw at the same spot, so seed 0 is
    // swapped for a fixed nonzero constant.
    explicit Scatter(std::uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    // One xorshift32 step, with the bits shifted past 32 dropped. The state is below 2^32, so the
    // quotient stays below 1 and a position scaled by it stays inside the frame.
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 4294967296.0;
    }

  private:
    std::uint32_t state_;
};

// Callers shift the hue by small steps, so it is wrapped here into one turn: 350 + 28 gives 738
// mod 360 = 18, and 10 - 27 gives 343. Adding 360 first matters because fmod keeps the sign of a
// negative hue, which holds down to -360.
QColor hsv(double hue, double saturation, double value, double alpha = 1.0) {
    QColor colour = QColor::fromHsvF(static_cast<float>(std::fmod(hue + 360.0, 360.0) / 360.0),
                                     static_cast<float>(saturation), static_cast<float>(value));
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// Draws the layer between the glow and the nodes. A composition of 3 or more falls to the orbits.
// The pen and brush are left as the chosen case set them, so the caller sets its own before
// drawing on.
void drawComposition(QPainter& painter, const ProviderCoverRecipe& recipe, QPointF centre) {
    const double hue = recipe.hue;
    const QRectF frame(0, 0, ProviderCoverRecipe::width, ProviderCoverRecipe::height);
    painter.setBrush(Qt::NoBrush);
    switch (recipe.composition) {
        case 0:  // rings around the glow
            for (int ring = 1; ring <= 9; ++ring) {
                // Opacity falls with each ring, from 0.275 at the first to 0.075 at the ninth; a
                // thirteenth ring would take it below zero. The width cycles through 3, 4 and 2.
                painter.setPen(QPen(hsv(hue, 0.55, 0.95, 0.30 - ring * 0.025), 2.0 + (ring % 3)));
                const double radius = ring * 38.0;
                painter.drawEllipse(centre, radius, radius);
            }
            break;
        case 1: {  // diagonal bands
            painter.save();
            painter.translate(frame.center());
            painter.rotate(-28);
            for (int band = -9; band <= 9; ++band) {
                // Comparing with 0 also works left of the middle, where an odd band such as -3
                // leaves a remainder of -1.
                const double alpha = band % 2 == 0 ? 0.16 : 0.07;
                // Bands start 44 apart and widen from 22 in the middle to 40 at the ends, so a gap
                // of at least 4 remains and the translucent fills do not overlap.
                painter.fillRect(QRectF(band * 44.0, -500, 22 + std::abs(band) * 2, 1000),
                                 hsv(hue + band * 3.0, 0.6, 0.9, alpha));
            }
            painter.restore();
            break;
        }
        case 2:  // a dot grid that swells towards the glow
            painter.setPen(Qt::NoPen);
            for (int y = 12; y < ProviderCoverRecipe::height; y += 24) {
                for (int x = 12; x < ProviderCoverRecipe::width; x += 24) {
                    const double distance = std::hypot(x - centre.x(), y - centre.y());
                    // The radius shrinks from 5.5 at the glow to its floor of 0.8 about 329 pixels
                    // away, close to where the opacity reaches its own floor of 0.06, so distant
                    // dots stay faintly visible.
                    const double radius = std::max(0.8, 5.5 - distance / 70.0);
                    painter.setBrush(hsv(hue, 0.5, 0.95, std::max(0.06, 0.42 - distance / 900.0)));
                    painter.drawEllipse(QPointF(x, y), radius, radius);
                }
            }
            break;
        default:  // tilted orbits
            for (int orbit = 0; orbit < 6; ++orbit) {
                // Saved and restored for each orbit, so the angles are absolute (-20, 10, 40 and
                // so on) instead of adding up.
                painter.save();
                painter.translate(centre);
                painter.rotate(orbit * 30.0 - 20.0);
                painter.setPen(QPen(hsv(hue + orbit * 8.0, 0.5, 0.95, 0.22), 2.0));
                painter.drawEllipse(QPointF(0, 0), 80.0 + orbit * 42.0, 34.0 + orbit * 18.0);
                painter.restore();
            }
            break;
    }
}

// Paints back to front: field, glow, composition, nodes, motif. One scatter feeds the centre, the
// node positions and then the node sizes, so an extra draw anywhere changes everything taken after
// it and so the look of every cover.
QImage draw(const ProviderCoverRecipe& recipe) {
    // The new image's pixels are uninitialized; the opaque field below has to cover the whole
    // frame before anything translucent is blended over it.
    QImage image(ProviderCoverRecipe::width, ProviderCoverRecipe::height,
                 QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(image.rect());
    const double hue = recipe.hue;

    QLinearGradient field(frame.topLeft(), frame.bottomRight());
    field.setColorAt(0, hsv(hue, 0.62, 0.22));
    field.setColorAt(1, hsv(hue + 28, 0.55, 0.06));
    painter.fillRect(frame, field);

    Scatter scatter(recipe.seed);
    // Keeps the centre between 38% and 62% of the width and between 32% and 68% of the height. The
    // glow, the composition and the motif share it.
    const QPointF centre(frame.width() * (0.38 + 0.24 * scatter.next()),
                         frame.height() * (0.32 + 0.36 * scatter.next()));
    QRadialGradient glow(centre, 300);
    glow.setColorAt(0, hsv(hue, 0.7, 0.95, 0.55));
    // The last stop keeps the hue and drops only the opacity. Beyond the radius of 300 the
    // gradient repeats this stop, so the rest of the field is left as it was.
    glow.setColorAt(1, hsv(hue, 0.7, 0.95, 0.0));
    painter.fillRect(frame, glow);

    drawComposition(painter, recipe, centre);

    // Linked nodes: the seed's own constellation.
    std::vector<QPointF> nodes;
    for (int i = 0; i < 11; ++i) {
        nodes.emplace_back(frame.width() * scatter.next(), frame.height() * scatter.next());
    }
    painter.setPen(QPen(hsv(hue + 20, 0.35, 1.0, 0.28), 1.4));
    for (std::size_t i = 1; i < nodes.size(); ++i)
        painter.drawLine(nodes[i - 1], nodes[i]);
    painter.setPen(Qt::NoPen);
    for (const auto& node : nodes) {
        const double radius = 2.5 + 4.0 * scatter.next();
        painter.setBrush(hsv(hue + 20, 0.3, 1.0, 0.7));
        painter.drawEllipse(node, radius, radius);
    }

    // The motif, large, in a lighter tint of the hue.
    QFont symbols(
        QString::fromUtf8(quorvane::desktop::Symbols::fontFamily.data(),
                          static_cast<qsizetype>(quorvane::desktop::Symbols::fontFamily.size())));
    // Sized in pixels, so the motif does not depend on the screen's resolution.
    symbols.setPixelSize(170);
    painter.setFont(symbols);
    painter.setPen(hsv(hue, 0.32, 1.0, 0.82));
    const char32_t glyph = quorvane::desktop::Symbols::glyph(recipe.motif);
    // The 320 by 240 box is centred on the glow. The glyph is a single code point with no
    // terminator, hence the explicit length of 1.
    painter.drawText(QRectF(centre.x() - 160, centre.y() - 120, 320, 240), Qt::AlignCenter,
                     QString::fromUcs4(&glyph, 1));
    // Ended by hand so that the painter has let go of the image before it is returned.
    painter.end();
    return image;
}

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

}  // namespace cover_generator

int main(int argc, char** argv) {
    // Needed before any font is used. It also takes the options Qt knows, such as -platform
    // offscreen, out of argc, so the count below sees only what is left.
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvane-cover-generator <covers folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir directory(folder);
    // Creates the folder itself with any missing parents, and succeeds if it is already there.
    if (!directory.mkpath(".")) {
        std::fprintf(stderr, "quorvane-cover-generator: cannot create %s\n", argv[1]);
        return 1;
    }
    // Pictures of rows the catalog no longer has would break the set's rules.
    for (const QString& stale : directory.entryList({"*.png"}, QDir::Files))
        directory.remove(stale);

    QJsonArray covers;
    for (const auto& recipe : quorvane::coverRecipes(quorvane::ServiceCatalog::current())) {
        const QString file = cover_generator::text(recipe.file);
        // A picture that cannot be saved ends the run with 1 before the manifest is written.
        if (!cover_generator::draw(recipe).save(directory.filePath(file), "PNG")) {
            std::fprintf(stderr, "quorvane-cover-generator: cannot write %s\n",
                         recipe.file.c_str());
            return 1;
        }
        covers.append(QJsonObject{
            {"id", cover_generator::text(recipe.id)},
            {"name", cover_generator::text(recipe.name)},
            {"file", file},
            {"motif", cover_generator::text(recipe.motif)},
            {"hue", recipe.hue},
            {"composition", static_cast<qint64>(recipe.composition)},
        });
    }
    const QJsonObject manifest{
        {"revision", static_cast<qint64>(quorvane::ProviderCoverRecipe::revision)},
        {"provenance", QString::fromUtf8(quorvane::ProviderCoverRecipe::provenance.data(),
                                         static_cast<qsizetype>(
                                             quorvane::ProviderCoverRecipe::provenance.size()))},
        {"covers", covers},
    };
    // Written last and whole: the build reruns the generator until the manifest exists.
    QSaveFile out(directory.filePath("manifest.json"));
    // The steps run in order and stop at the first failure. The bytes go to a temporary file that
    // commit() renames into place, so a failed write leaves no partial manifest.
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(QJsonDocument(manifest).toJson(QJsonDocument::Indented)) < 0 || !out.commit()) {
        std::fprintf(stderr, "quorvane-cover-generator: cannot write the manifest\n");
        return 1;
    }
    return 0;
}
