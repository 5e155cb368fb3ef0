#include "Gallery/Gallery.hpp"

#include <QCheckBox>
#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace quorvane::gallery {

namespace {

// A plain Qt form: proves the harness draws text, frames and controls on the display
// before the kit's own components are laid out here.
QWidget* plainForm() {
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    auto* title = new QLabel(QStringLiteral("New token"));
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPixelSize(18);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto* name = new QLineEdit(QStringLiteral("deploy-production"));
    layout->addWidget(name);
    auto* remember = new QCheckBox(QStringLiteral("Remember this device"));
    remember->setChecked(true);
    layout->addWidget(remember);
    auto* progress = new QProgressBar;
    progress->setValue(60);
    layout->addWidget(progress);
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setDefault(true);
    layout->addWidget(save);
    layout->addStretch();
    return form;
}

// Colour blocks side by side: a snapshot whose colours a person can check by eye.
QWidget* swatches() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(8);
    for (const char* colour : {"#5730EA", "#0B0D12", "#1ED3C6", "#F5A524", "#F04438"}) {
        auto* swatch = new QLabel;
        swatch->setFixedSize(48, 48);
        swatch->setAutoFillBackground(true);
        QPalette palette = swatch->palette();
        palette.setColor(QPalette::Window, QColor(QString::fromLatin1(colour)));
        swatch->setPalette(palette);
        layout->addWidget(swatch);
    }
    return row;
}

}  // namespace

std::vector<GalleryEntry> galleryEntries() {
    return {
        {"plain-form", plainForm, QSize(320, 220)},
        {"swatches", swatches, QSize()},
    };
}

}  // namespace quorvane::gallery
