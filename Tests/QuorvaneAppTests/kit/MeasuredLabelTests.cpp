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

#include "QuorvaneApp/kit/MeasuredLabel.hpp"
#include "QuorvaneApp/kit/WindowStyle.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"

namespace quorvane::kit {
namespace {

class MeasuredLabels : public ::testing::Test {
  protected:
    void SetUp() override { approvaltest::offscreenApplication(); }
};

// The kept answers are QLabel's own: a measured label and a plain one set up alike answer
// alike, asked once or again, before and after each change of what the measurement reads.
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
