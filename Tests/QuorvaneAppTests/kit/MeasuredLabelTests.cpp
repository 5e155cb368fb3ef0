#include <gtest/gtest.h>

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMargins>
#include <QPixmap>
#include <QStyleFactory>
#include <functional>
#include <memory>
#include <vector>

#include "QuorvaneWindow/kit/MeasuredLabel.hpp"
#include "QuorvaneWindow/kit/WindowStyle.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"

namespace quorvane::kit {
namespace {

class MeasuredLabels : public ::testing::Test {
  protected:
    void SetUp() override { approvaltest::offscreenApplication(); }
};

// The kept answers are QLabel's own: a measured label and a plain one set up alike paint
// and answer alike, asked once or again, before and after each change of what the
// measurement reads.
TEST_F(MeasuredLabels, AnswerAsQLabelThroughEveryChange) {
    MeasuredLabel measured;
    QLabel plain;
    const auto both = [&](const std::function<void(QLabel&)>& change) {
        change(measured);
        change(plain);
    };
    both([](QLabel& label) {
        label.setTextFormat(Qt::PlainText);
        label.setWordWrap(true);
        label.setText(QStringLiteral("The scope a binding and a local run both name"));
    });
    // Negative and tiny widths too: layouts not sized yet ask them, and the label answers
    // them from fewer measurements.
    const std::vector<int> widths = {-40, -14, -1, 0, 1, 2, 3, 7, 12, 18, 40, 90, 160, 215, 400, 2000};
    const auto expectAlike = [&](const char* after) {
        SCOPED_TRACE(after);
        // Painted first, before anything measures the label again after the change.
        EXPECT_EQ(measured.grab().toImage(), plain.grab().toImage());
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(measured.sizeHint(), plain.sizeHint());
            EXPECT_EQ(measured.minimumSizeHint(), plain.minimumSizeHint());
            for (const int width : widths) {
                EXPECT_EQ(measured.heightForWidth(width), plain.heightForWidth(width))
                    << "width " << width;
            }
        }
    };
    expectAlike("set up");

    const std::vector<std::pair<const char*, std::function<void(QLabel&)>>> changes = {
        {"text", [](QLabel& l) { l.setText(QStringLiteral("Open a project from the rail, then add an environment to it")); }},
        {"font", [](QLabel& l) { QFont font = l.font(); font.setPixelSize(19); l.setFont(font); }},
        {"bold", [](QLabel& l) { QFont font = l.font(); font.setBold(true); l.setFont(font); }},
        {"contents margins", [](QLabel& l) { l.setContentsMargins(8, 8, 8, 8); }},
        {"margin", [](QLabel& l) { l.setMargin(5); }},
        {"indent", [](QLabel& l) { l.setIndent(12); }},
        {"alignment", [](QLabel& l) { l.setAlignment(Qt::AlignRight | Qt::AlignBottom); }},
        {"minimum width", [](QLabel& l) { l.setMinimumWidth(120); }},
        {"frame", [](QLabel& l) { l.setFrameStyle(QFrame::Box | QFrame::Plain); l.setLineWidth(3); }},
        {"no wrap", [](QLabel& l) { l.setWordWrap(false); }},
        {"wrap again", [](QLabel& l) { l.setWordWrap(true); }},
        {"direction", [](QLabel& l) { l.setLayoutDirection(Qt::RightToLeft); }},
        {"selectable", [](QLabel& l) { l.setTextInteractionFlags(Qt::TextSelectableByMouse); }},
        {"rich", [](QLabel& l) { l.setTextInteractionFlags(Qt::NoTextInteraction); l.setTextFormat(Qt::RichText); l.setText(QStringLiteral("<b>Bold</b> and plain words")); }},
        {"plain again", [](QLabel& l) { l.setTextFormat(Qt::PlainText); l.setText(QStringLiteral("Short")); }},
        {"empty", [](QLabel& l) { l.setText(QString()); }},
    };
    for (const auto& [name, change] : changes) {
        both(change);
        expectAlike(name);
    }
}

// The measure is QLabel's own for every shape of text: the text is laid out once and its
// lines laid out again for each width asked, and each answer matches QLabel's.
TEST_F(MeasuredLabels, MeasureTextsOfEveryShapeAsQLabel) {
    const std::vector<QString> texts = {
        QStringLiteral("Connect a service first \u2014 a binding names one connection"),
        QStringLiteral("First line\nsecond line, a little longer\n\nafter an empty one"),
        QStringLiteral("Carriage\r\nreturns and  doubled   spaces  "),
        QStringLiteral("Supercalifragilisticexpialidociouslyunbreakableword and then more"),
        QStringLiteral("   leading spaces"),
        QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, right to left"),
        QStringLiteral("x"),
        // No text at all: QLabel measures an average character.
        QString(),
    };
    const std::vector<Qt::Alignment> alignments = {
        Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignCenter, Qt::AlignRight | Qt::AlignBottom,
        Qt::AlignJustify | Qt::AlignTop};
    QFont inter(QStringLiteral("Inter"));
    inter.setPixelSize(15);
    inter.setWeight(QFont::DemiBold);
    const std::vector<QFont> fonts = {QFont(), inter};
    const std::vector<int> widths = {-1, 0, 5, 30, 77, 140, 260, 1200};
    for (const QString& text : texts) {
        for (const Qt::Alignment alignment : alignments) {
            for (const bool wrap : {true, false}) {
                for (std::size_t font = 0; font < fonts.size(); ++font) {
                    SCOPED_TRACE(::testing::Message()
                                 << text.toStdString() << " alignment " << alignment.toInt()
                                 << (wrap ? " wrapped" : " unwrapped") << " font " << font);
                    MeasuredLabel measured;
                    QLabel plain;
                    for (QLabel* label : {static_cast<QLabel*>(&measured), &plain}) {
                        label->setTextFormat(Qt::PlainText);
                        label->setFont(fonts[font]);
                        label->setAlignment(alignment);
                        label->setWordWrap(wrap);
                        label->setText(text);
                        if (font == 1) {
                            // A frame without an indent: half an "x" each side.
                            label->setFrameStyle(QFrame::Box | QFrame::Plain);
                            label->setMargin(2);
                        }
                    }
                    // Heights first, so the hints are measured from a text laid out before.
                    for (const int width : widths) {
                        EXPECT_EQ(measured.heightForWidth(width), plain.heightForWidth(width))
                            << "width " << width;
                    }
                    EXPECT_EQ(measured.sizeHint(), plain.sizeHint());
                    EXPECT_EQ(measured.minimumSizeHint(), plain.minimumSizeHint());
                    for (auto width = widths.rbegin(); width != widths.rend(); ++width) {
                        EXPECT_EQ(measured.heightForWidth(*width), plain.heightForWidth(*width))
                            << "width " << *width;
                    }
                }
            }
        }
    }
}

// A measured label paints what QLabel paints, pixel for pixel: the text at every
// alignment, wrapped or not, in a box that holds it or cuts it off, framed, indented,
// disabled or in another colour role, and after being measured at other widths.
TEST_F(MeasuredLabels, PaintTheirTextAsQLabelDoes) {
    const std::vector<QString> texts = {
        QStringLiteral("Open a project from the rail, then add an environment to it"),
        QStringLiteral("Two lines\nthe second one a little longer than the first"),
        QStringLiteral("Trailing  spaces   "),
        QStringLiteral("Supercalifragilisticexpialidociouslyunbreakable"),
        QStringLiteral("Mixed \u05E9\u05DC\u05D5\u05DD text"),
        QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"),
    };
    const std::vector<Qt::Alignment> alignments = {
        Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignCenter, Qt::AlignRight | Qt::AlignBottom,
        Qt::AlignHCenter | Qt::AlignTop, Qt::AlignJustify | Qt::AlignTop};
    const std::vector<QSize> sizes = {{320, 90}, {140, 60}, {90, 18}, {400, 30}};
    QFont inter(QStringLiteral("Inter"));
    inter.setPixelSize(13);
    for (const QString& text : texts) {
        for (const Qt::Alignment alignment : alignments) {
            for (const bool wrap : {true, false}) {
                for (const QSize& size : sizes) {
                    for (int variant = 0; variant < 3; ++variant) {
                        SCOPED_TRACE(::testing::Message()
                                     << text.toStdString() << " alignment " << alignment.toInt()
                                     << (wrap ? " wrapped " : " unwrapped ") << size.width()
                                     << "x" << size.height() << " variant " << variant);
                        MeasuredLabel measured;
                        QLabel plain;
                        for (QLabel* label : {static_cast<QLabel*>(&measured), &plain}) {
                            label->setTextFormat(Qt::PlainText);
                            label->setFont(inter);
                            label->setAlignment(alignment);
                            label->setWordWrap(wrap);
                            label->setText(text);
                            if (variant == 1) {
                                label->setFrameStyle(QFrame::Box | QFrame::Plain);
                                label->setMargin(3);
                                label->setEnabled(false);
                            } else if (variant == 2) {
                                label->setIndent(9);
                                label->setContentsMargins(4, 2, 6, 1);
                                label->setForegroundRole(QPalette::Highlight);
                            }
                            label->resize(size);
                        }
                        // Measured first at other widths, as a layout would.
                        (void)measured.heightForWidth(size.width() / 2);
                        (void)measured.sizeHint();
                        EXPECT_EQ(measured.grab().toImage(), plain.grab().toImage());
                        // And measured again after painting, from the same glyphs.
                        EXPECT_EQ(measured.heightForWidth(size.width()),
                                  plain.heightForWidth(size.width()));
                    }
                }
            }
        }
    }
}

// QLabel keeps its hints when only its limits change, and reads the limits anew for each
// height; a measured label too.
TEST_F(MeasuredLabels, KeepTheirHintsAcrossNewLimitsAsQLabelDoes) {
    MeasuredLabel measured;
    QLabel plain;
    for (QLabel* label : {static_cast<QLabel*>(&measured), &plain}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setText(QStringLiteral("No projects yet. Add one to map vault fields across environments."));
    }
    EXPECT_EQ(measured.sizeHint(), plain.sizeHint());
    for (QLabel* label : {static_cast<QLabel*>(&measured), &plain}) {
        label->setMinimumWidth(90);
        label->setMaximumWidth(200);
    }
    EXPECT_EQ(measured.sizeHint(), plain.sizeHint());
    EXPECT_EQ(measured.minimumSizeHint(), plain.minimumSizeHint());
    for (const int width : {-1, 10, 150, 400}) {
        EXPECT_EQ(measured.heightForWidth(width), plain.heightForWidth(width)) << "width " << width;
    }
    // Another size policy has QLabel measure both hints again.
    for (QLabel* label : {static_cast<QLabel*>(&measured), &plain}) {
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    }
    EXPECT_EQ(measured.minimumSizeHint(), plain.minimumSizeHint());
    EXPECT_EQ(measured.sizeHint(), plain.sizeHint());
}

TEST_F(MeasuredLabels, TheWindowStyleDrawsTheOverflowIconsAsFusionDoes) {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    WindowStyle style;
    for (const auto which : {QStyle::SP_ToolBarHorizontalExtensionButton,
                             QStyle::SP_ToolBarVerticalExtensionButton, QStyle::SP_DialogOkButton}) {
        SCOPED_TRACE(static_cast<int>(which));
        const QIcon expected = fusion->standardIcon(which);
        const QIcon icon = style.standardIcon(which);
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.availableSizes(), expected.availableSizes());
        for (const int edge : {12, 16, 32}) {
            EXPECT_EQ(icon.actualSize(QSize(edge, edge)), expected.actualSize(QSize(edge, edge)));
            EXPECT_EQ(icon.pixmap(edge).toImage(), expected.pixmap(edge).toImage());
            EXPECT_EQ(icon.pixmap(edge, QIcon::Disabled).toImage(),
                      expected.pixmap(edge, QIcon::Disabled).toImage());
        }
        // A copy answers from the same icon.
        const QIcon copy = icon;
        EXPECT_EQ(copy.pixmap(16).toImage(), expected.pixmap(16).toImage());
    }
}

}  // namespace
}  // namespace quorvane::kit
