#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane::apptest {
namespace {

// A small form with what the helpers must tell apart: two buttons, one of them hidden
// and named like the visible one, a disabled button, a checked box and a named field.
// The application exists before the form's first widget is made.
struct WithApplication {
    WithApplication() { approvaltest::offscreenApplication(); }
};

struct Form : WithApplication {
    QWidget window;
    QLabel* title = new QLabel(QStringLiteral("Name"));
    QLineEdit* field = new QLineEdit;
    QCheckBox* remember = new QCheckBox(QStringLiteral("Remember"));
    QPushButton* hiddenSave = new QPushButton(QStringLiteral("Save"));
    QPushButton* save = new QPushButton(QStringLiteral("Save"));
    QPushButton* remove = new QPushButton(QStringLiteral("Delete"));
    int saves = 0;
    int hiddenSaves = 0;

    Form() {
        window.setObjectName(QStringLiteral("form"));
        window.setAccessibleName(QStringLiteral("New token"));
        auto* layout = new QVBoxLayout(&window);
        title->setTextFormat(Qt::PlainText);
        field->setObjectName(QStringLiteral("form.name"));
        field->setAccessibleName(QStringLiteral("Token name"));
        remember->setChecked(true);
        hiddenSave->setObjectName(QStringLiteral("form.hiddenSave"));
        hiddenSave->hide();
        save->setObjectName(QStringLiteral("form.save"));
        save->setAccessibleDescription(QStringLiteral("Stores the token"));
        remove->setEnabled(false);
        for (QWidget* child : std::initializer_list<QWidget*>{title, field, remember, hiddenSave,
                                                             save, remove}) {
            layout->addWidget(child);
        }
        QObject::connect(save, &QPushButton::clicked, [this] { ++saves; });
        QObject::connect(hiddenSave, &QPushButton::clicked, [this] { ++hiddenSaves; });
        window.resize(320, 240);
        window.show();
    }
};

TEST(ViewsSupport, FindsVisibleWidgetsByRoleAndNameOrByIdAndClicksThem) {
    Form form;
    // The hidden button comes first in the tree under the same name; a screen reader
    // never sees it, so neither does find.
    EXPECT_EQ(find(&form.window, QAccessible::Button, QStringLiteral("Save")), form.save);
    EXPECT_EQ(find(&form.window, QAccessible::EditableText, QStringLiteral("Token name")),
              form.field);
    EXPECT_EQ(find(&form.window, QAccessible::Button, QStringLiteral("Name")), nullptr);
    EXPECT_EQ(find(&form.window, QAccessible::Button, QStringLiteral("save")), nullptr);
    EXPECT_EQ(findId(&form.window, QStringLiteral("form.name")), form.field);
    EXPECT_EQ(findId(&form.window, QStringLiteral("form")), &form.window);
    EXPECT_EQ(findId(&form.window, QStringLiteral("form.hiddenSave")), nullptr);
    EXPECT_EQ(findId(&form.window, QStringLiteral("missing")), nullptr);

    click(find(&form.window, QAccessible::Button, QStringLiteral("Save")));
    EXPECT_EQ(form.saves, 1);
    EXPECT_EQ(form.hiddenSaves, 0);
    // A click on a disabled button reaches nothing, as a person's would.
    click(form.remove);
    click(nullptr);

    type(form.field, QStringLiteral("deploy"));
    press(form.field, Qt::Key_Backspace);
    EXPECT_EQ(form.field->text(), QStringLiteral("deplo"));
}

TEST(ViewsSupport, DumpsTheVisibleTreeInOrderWithNamesAndStates) {
    Form form;
    const std::vector<std::string> expected = {
        "Client \"New token\"",
        "  StaticText \"Name\"",
        "  EditableText \"Token name\"",
        "  CheckBox \"Remember\" [checked]",
        "  Button \"Save\" - Stores the token",
        "  Button \"Delete\" [disabled]",
    };
    EXPECT_EQ(accessibilityDump(&form.window), expected);

    form.save->hide();
    form.remember->setChecked(false);
    const std::vector<std::string> after = {
        "Client \"New token\"",
        "  StaticText \"Name\"",
        "  EditableText \"Token name\"",
        "  CheckBox \"Remember\"",
        "  Button \"Delete\" [disabled]",
    };
    EXPECT_EQ(accessibilityDump(&form.window), after);
    EXPECT_EQ(roleName(QAccessible::Heading), "Heading");
}

TEST(ViewsSupport, WaitUntilServesTheLoopAndGivesUpAtItsLimit) {
    approvaltest::offscreenApplication();
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    EXPECT_TRUE(waitUntil([&] { return fired; }, std::chrono::seconds(5)));

    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(waitUntil([] { return false; }, std::chrono::milliseconds(100)));
    EXPECT_GE(timer.elapsed(), 100);
    EXPECT_LT(timer.elapsed(), 2000);
    // A condition that already holds answers at once without serving the loop.
    EXPECT_TRUE(waitUntil([] { return true; }, std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace quorvane::apptest
