/*
 * Builds sample widgets from the window's kit and collects them, with those of the other gallery
 * areas, into the one list the snapshots are drawn from. Most builders here start from canvas,
 * which gives a themed page with a vertical layout, and fill it with fixed texts and callbacks
 * that do nothing. Sheets go through presented, which lays a host over such a page and shows the
 * sheet on it. galleryEntries only pairs names and sizes with functions, so no widget exists until
 * an entry's build is called.
 */
#include "Gallery/Gallery.hpp"
#include "Gallery/GalleryKitControls.hpp"
#include "Gallery/GallerySignIn.hpp"
#include "Gallery/GallerySpotlight.hpp"
#include "Gallery/GalleryReveal.hpp"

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

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/WorkspaceViews.hpp"
#include "QuorvaneWindow/kit/ProviderDocsSection.hpp"
#include "QuorvaneWindow/shell/RailFooter.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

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
    // In pixels, as a size in points would follow the display's logical DPI and change the
    // snapshot with it.
    font.setPixelSize(18);
    font.setBold(true);
    // font is a copy of the label's font, so the changes above show only once it is set back.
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
    // Takes the height left over, so the controls keep their own heights at the top of the form.
    layout->addStretch();
    return form;
}

// Colour blocks side by side: a snapshot whose colours a person can check by eye.
QWidget* swatches() {
    // Its entry gives no size, so the row is drawn at its hint: five blocks of 48 and four gaps of
    // 8 make 272 across, plus the layout's own margins.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(8);
    // Each name is read as red, green and blue in hexadecimal: "#5730EA" is 87, 48 and 234.
    for (const char* colour : {"#5730EA", "#0B0D12", "#1ED3C6", "#F5A524", "#F04438"}) {
        auto* swatch = new QLabel;
        swatch->setFixedSize(48, 48);
        // A label does not paint its Window colour by itself; without this the block would show
        // whatever lies behind it.
        swatch->setAutoFillBackground(true);
        QPalette palette = swatch->palette();
        palette.setColor(QPalette::Window, QColor(QString::fromLatin1(colour)));
        swatch->setPalette(palette);
        layout->addWidget(swatch);
    }
    return row;
}

}  // namespace

// The layout is always a QVBoxLayout, and callers in the gallery cast page->layout() to that type
// to add stretches and nested layouts; another layout type here would make those casts invalid.
// With the default margin of 24, a page 760 wide leaves 712 for its widgets.
QWidget* canvas(int margin) {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, kit::V1::bg);
    // Child widgets inherit the page's palette and font, so a plain label added to it takes this
    // colour and size unless it sets its own.
    palette.setColor(QPalette::WindowText, kit::V1::text);
    page->setPalette(palette);
    page->setFont(kit::systemFont(13));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(16);
    return page;
}

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    // A label otherwise guesses whether its text is rich text; this way a caption with angle
    // brackets is drawn as written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(kit::systemFont(11));
    kit::setTextColour(label, kit::V1::textMuted);
    return label;
}

// Presents nothing itself: the caller gets the host through the pointer, which must not be null,
// and presents its own sheet on it. The host is a child of the page, so it goes when the page is
// deleted and must not be deleted apart from it.
QWidget* pageBelowSheet(SheetHost** host) {
    QWidget* made = canvas();
    made->layout()->addWidget(caption(QStringLiteral("The page below the sheet")));
    static_cast<QVBoxLayout*>(made->layout())->addStretch();
    *host = new SheetHost(made);
    (*host)->setParent(made);
    return made;
}

namespace {

QWidget* surfaces() {
    QWidget* page = canvas();
    auto* panel = new kit::Panel(16);
    auto* inside = new QVBoxLayout;
    inside->setSpacing(12);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // Each name is passed to the tint as written, "Production" with its capital, so the chips show
    // what the tint makes of that exact text.
    for (const char* environment : {"local", "dev", "staging", "Production", "qa"}) {
        chips->addWidget(
            new kit::Chip(QString::fromLatin1(environment), kit::V1::Env::tint(environment)));
    }
    chips->addStretch();
    inside->addLayout(chips);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(new kit::PrimaryButton(QStringLiteral("Create token")));
    buttons->addWidget(new kit::SecondaryButton(QStringLiteral("Cancel")));
    // The same two kinds of button again with their second argument set, beside the plain ones for
    // comparison.
    buttons->addWidget(new kit::PrimaryButton(QStringLiteral("Save"), true));
    buttons->addWidget(new kit::SecondaryButton(QStringLiteral("Done"), true));
    buttons->addStretch();
    inside->addLayout(buttons);
    panel->contentLayout()->addLayout(inside);
    page->layout()->addWidget(new kit::RailHeader(QStringLiteral("Connections")));
    page->layout()->addWidget(panel);
    return page;
}

// Stacks the small pieces of a landing page in one column: banner and help side by side, then
// error, loading line, metrics, actions and a list header. The figures are made up and unrelated
// to a fixture.
QWidget* landingChrome() {
    QWidget* page = canvas();
    auto* top = new QHBoxLayout;
    top->addWidget(new kit::SuccessBanner(QStringLiteral("The token was rotated."), [] {}));
    top->addWidget(new kit::ContextHelp(QStringLiteral("Bindings"),
                                        QStringLiteral("What an agent may ask for.")));
    static_cast<QVBoxLayout*>(page->layout())->addLayout(top);
    page->layout()->addWidget(
        new kit::InlineError(QStringLiteral("GitHub refused the token: it has expired.")));
    page->layout()->addWidget(new kit::LoadingState(QStringLiteral("Checking connections")));
    page->layout()->addWidget(
        new kit::MetricRow({{QStringLiteral("Items"), 1234, QStringLiteral("in 3 vaults")},
                            {QStringLiteral("Connections"), 8, QStringLiteral("2 need attention")},
                            {QStringLiteral("Receipts"), 2000, QStringLiteral("last 30 days")}},
                           3));
    kit::QuickAction add;
    add.id = QStringLiteral("add");
    add.title = QStringLiteral("Add a credential");
    add.detail = QStringLiteral("Keep a key in the vault");
    add.symbol = QStringLiteral("plus.circle");
    add.tint = kit::V1::accent;
    kit::QuickAction connect;
    connect.id = QStringLiteral("connect");
    connect.title = QStringLiteral("Connect a provider");
    connect.detail = QStringLiteral("GitHub, Cloudflare, Vercel");
    connect.symbol = QStringLiteral("link");
    connect.tint = kit::V1::success;
    // One action is left as it comes and one is disabled with its reason, so both looks of a tile
    // appear in the same grid.
    connect.isEnabled = false;
    connect.disabledReason = QStringLiteral("Add a credential first");
    page->layout()->addWidget(new kit::QuickActionGrid(2, {add, connect}));
    page->layout()->addWidget(new kit::ListColumnHeader({{QStringLiteral("Name"), std::nullopt},
                                                         {QStringLiteral("Provider"), 140},
                                                         {QStringLiteral("Updated"), 120}}));
    return page;
}

QWidget* emptyStates() {
    QWidget* page = canvas();
    auto* row = new QHBoxLayout;
    auto* list = new QVBoxLayout;
    list->addWidget(new kit::EmptyState(QStringLiteral("No folders yet"), QStringLiteral("folder"),
                                        QStringLiteral("Folders keep related items together.")));
    row->addWidget(new kit::SurfaceRail(QStringLiteral("Projects"),
                                        QStringLiteral("3 projects, 7 environments"), new QWidget));
    auto* card = new kit::EmptyStateCard(
        QStringLiteral("Your vault is empty"), QStringLiteral("key.fill"),
        QStringLiteral("Add an API key or token; agents use it without ever seeing it."),
        kit::EmptyStateAction{QStringLiteral("Add a credential"), [] {}},
        kit::EmptyStateAction{QStringLiteral("Import"), [] {}});
    // The stretch gives the card the height the small empty state above it leaves.
    list->addWidget(card, 1);
    // The rail was added without a stretch, so this column takes the width that is left beside it.
    row->addLayout(list, 1);
    static_cast<QVBoxLayout*>(page->layout())->addLayout(row);
    return page;
}

// A sheet presented by the host over a page of the window, as the window shows it.
QWidget* presented(std::function<QWidget*()> sheet) {
    QWidget* page = canvas();
    auto* label = new QLabel(QStringLiteral("The page below the sheet"));
    label->setTextFormat(Qt::PlainText);
    page->layout()->addWidget(label);
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    auto* host = new SheetHost(page);
    // Makes the page the host's owner, so the host lives as long as the widget that is returned.
    host->setParent(page);
    // The sheet's size is read before it is laid out or shown, so its builder must already have
    // sized it. A plain parentless widget that was never resized would report Qt's default of 640
    // by 480.
    QWidget* shown = sheet();
    host->present(shown, shown->size());
    return page;
}

QWidget* modalShell() {
    return presented([] {
        auto* body =
            new QLabel(QStringLiteral("The token is created with the scopes the binding names."));
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        auto* footer = new QWidget;
        auto* buttons = new QHBoxLayout(footer);
        buttons->addWidget(new kit::SecondaryButton(QStringLiteral("Cancel")));
        buttons->addWidget(new kit::PrimaryButton(QStringLiteral("Create")));
        auto* shell = new V1ModalShell(
            QStringLiteral("New token"), 460, 300, true, [] {}, body, footer);
        // presented reads this size; it repeats the 460 and 300 given to the constructor, so
        // change both together.
        shell->resize(460, 300);
        return shell;
    });
}

// A provider page's documentation and knowledge panels over the program's own catalog row.
QWidget* providerDocs() {
    QWidget* page = canvas();
    // Static because the section is given the opener by reference and is shown after this function
    // returns; a local one would be gone by then.
    static desktop::RecordingUrlOpener opener;
    const std::optional<CatalogProvider> openAI = ServiceCatalog::current().provider("openai");
    // If the catalog has no such row the page stays empty rather than failing, so a blank snapshot
    // points at the catalog's id.
    if (openAI) {
        page->layout()->addWidget(new kit::ProviderDocsSection(*openAI, opener));
    }
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    return page;
}

}  // namespace

// The position in this list is the order of the snapshots: the entries written here come first,
// then each area's in the order below. Nothing checks for a repeated name, and the name is also
// the picture's file name, so a new entry needs one of its own.
std::vector<GalleryEntry> galleryEntries() {
    std::vector<GalleryEntry> entries{
        {"plain-form", plainForm, QSize(320, 220)},
        {"swatches", swatches, QSize()},
        {"kit-surfaces", surfaces, QSize(720, 220)},
        {"kit-landing-chrome", landingChrome, QSize(760, 560)},
        {"kit-empty-states", emptyStates, QSize(760, 420)},
        // As an owner's build shows it: the developers' log of builds is not in it.
        {"sheet-whats-new", [] { return presented([] { return new WhatsNewSheet([] {}, true); }); },
         QSize(900, 640)},
        // A development build that names no account service lists only what is true of it.
        {"sheet-whats-new-development",
         [] { return presented([] { return new WhatsNewSheet([] {}, false, false); }); },
         QSize(900, 640)},
        {"sheet-shortcuts", [] { return presented([] { return new ShortcutsSheet([] {}); }); },
         QSize(900, 640)},
        {"sheet-modal-shell", modalShell, QSize(900, 640)},
        {"services-provider-docs", providerDocs, QSize(760, 900)},
    };
    // Add a new area's function to this list, or its entries are never drawn. All the lists are
    // made before the first pass, and each is then copied, which is cheap since they hold
    // functions and not widgets.
    for (std::vector<GalleryEntry> area :
         {kitChromeEntries(), spotlightGalleryEntries(), marksGalleryEntries(),
          kitControlsGalleryEntries(), shellGalleryEntries(), signInGalleryEntries(),
          windowDetailGalleryEntries(), revealGalleryEntries(),
          contentViewGalleryEntries(),
          sidebarGalleryEntries(),
          vaultTreeGalleryEntries(),
          addSecretGalleryEntries(),
          windowGalleryEntries(),
          tokensGalleryEntries(),
          importGalleryEntries(),
          provisioningGalleryEntries(),
          resourcesGalleryEntries(),
          paletteGalleryEntries(),
          activityGalleryEntries(), remoteGalleryEntries(), sidebarListsGalleryEntries(),
          vaultPageGalleryEntries(), vaultSheetsGalleryEntries(), vaultCanvasGalleryEntries(),
          vaultDashboardGalleryEntries(), deliveryGalleryEntries(), projectsPageGalleryEntries(),
          templatesGalleryEntries(), homeGalleryEntries(), connectPanelGalleryEntries(),
          servicesPageGalleryEntries(), settingsGalleryEntries()}) {
        entries.insert(entries.end(), area.begin(), area.end());
    }
    return entries;
}

}  // namespace quorvane::gallery
