/*
 * Builds gallery pages for the import sheet, the runtime delivery section and the sheet with an
 * issued snippet. The import pages drive the sheet as a user would: they write a document and
 * sample files to a scratch directory, present the sheet through a host, queue paths in a scripted
 * file panel and then tell the sheet to choose. Both import pages share that panel and the id of
 * the Receipts folder. The other pages make their projects, environments and documents in memory.
 */
#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/projects/RuntimeDeliverySection.hpp"
#include "QuorvaneWindow/pages/settings/IssuedSnippetSheet.hpp"
#include "QuorvaneWindow/pages/vault/ImportSheet.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "Support/EventWait.hpp"

namespace quorvane::gallery {

namespace gallery_import {

// A fixed moment, 56 years of 365 days (20,440 days) after the zero of Date, so the vault's date
// does not change from run to run.
const Date now = Date{} + std::chrono::hours(24 * 365 * 56);
// One id for the whole process: model() gives it to the Receipts folder and importSheet() opens
// the sheet on the folder with this id, so both must use the same constant.
const UUID receiptsID = UUID::random();

// A directory of the gallery's own for the sheet's document and the files it reads,
// removed with everything in it when the gallery exits.
std::filesystem::path scratch(const std::string& name) {
    static const QTemporaryDir root;
    auto directory = std::filesystem::path(root.path().toStdString()) / name;
    // A directory that exists already is no error here, so a page can be built again under the
    // same name.
    std::filesystem::create_directories(directory);
    return directory;
}

void write(const std::filesystem::path& path, const std::string& bytes) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are written
    // out before the sheet is told to read the file. Binary mode keeps line ends and signature
    // bytes as given.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A model over a document with a Personal vault and its Receipts folder, loaded, living as
// long as `owner`.
WorkspaceModel* model(const std::filesystem::path& directory, QObject* owner) {
    auto store = std::make_shared<MetadataStore>(directory / "metadata");
    // Both lists are assigned rather than added to, so building a page again over the same
    // directory still leaves one vault and one folder.
    store->update([](QuorvaneMetadata& document) {
        document.vaults = {Vault::personal(now)};
        document.folders = {
            Folder(receiptsID, QuorvaneMetadata::defaultVaultID, std::nullopt, "Receipts", 0)};
    });
    auto* made = new WorkspaceModel(store, false, {}, owner);
    bool loaded = false;
    made->refresh([&] { loaded = true; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The refresh reports through its callback, so events are served here until that has run, with
    // five seconds as the limit.
    while (!loaded && std::chrono::steady_clock::now() < deadline) {
        quorvane::testing::serveEventsOnce();
    }
    return made;
}

// The sheet over a page of the window, presented by the host as the vault page would.
QWidget* importSheet(pages::ImportSheet::Branch branch) {
    // A directory for each branch keeps the two pages' metadata documents and sample files apart.
    const auto directory = scratch(branch == pages::ImportSheet::Branch::csv ? "csv" : "images");
    QWidget* page = canvas();
    page->layout()->addWidget(caption(QStringLiteral("The vault page below the sheet")));
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    WorkspaceModel* workspace = model(directory, page);
    auto* host = new SheetHost(page);
    host->setParent(page);
    // The sheet gets this panel's address and stays on show after the function returns, so the
    // panel must not be a plain local.
    static desktop::ScriptedFilePanel panel;
    pages::ImportSheet::present(*host, *workspace, VaultScope::folder(receiptsID), branch, &panel);
    // The cast rests on present() having just put an ImportSheet in the host, so the current sheet
    // has to be read after that call.
    auto* sheet = static_cast<pages::ImportSheet*>(host->currentSheet());
    if (branch == pages::ImportSheet::Branch::csv) {
        // Four rows under a header of five columns. "Stripe live" leaves username and url empty
        // and the mail relay's url has no scheme, so the preview is not made of complete rows
        // alone.
        write(directory / "passwords.csv",
              "name,value,type,username,url\nGitHub deploy,ghp_gallery_one,apiKey,ci,"
              "https://github.com\nStripe live,sk_gallery_two,apiKey,,\nStaging database,"
              "gallery-three,password,admin,postgres://db.internal\nMail relay,gallery-four,"
              "password,relay,smtp.example.com\n");
        // Queued before chooseFile(), because the scripted panel has no user to wait for and must
        // have its answer ready.
        panel.answers.push_back(directory / "passwords.csv");
        sheet->chooseFile();
    } else {
        // An image signature followed by filler: the PNG comes to 8 + 3,000 = 3,008 bytes and the
        // JPEG to 4 + 240,000 = 240,004. They begin like pictures but hold none that could be
        // decoded.
        write(directory / "receipt-march.png", "\x89PNG\r\n\x1A\n" + std::string(3000, 'a'));
        write(directory / "passport-scan.jpg", "\xFF\xD8\xFF\xE0" + std::string(240'000, 'b'));
        // A file that is not an image, chosen together with the two that look like one, so the
        // sheet has a mixed choice to deal with.
        write(directory / "contract.pdf", "%PDF-1.4\n%gallery\n");
        panel.fileAnswers.push_back({directory / "receipt-march.png",
                                     directory / "passport-scan.jpg", directory / "contract.pdf"});
        sheet->chooseImages();
    }
    return page;
}

// Makes a document with two vault items and, when `authorised` is set, one authorisation for each
// of them. The project and environment ids are copied from the arguments, so pass the same two
// objects that the section is given, or the authorisations will refer to something else.
QuorvaneMetadata runtimeDocument(const Project& project, const Environment& environment,
                                 bool authorised) {
    QuorvaneMetadata document;
    for (const char* label : {"Database URL", "OpenAI key"}) {
        VaultItem item;
        item.id = UUID::random();
        item.label = label;
        document.vaultItems.push_back(item);
    }
    if (authorised) {
        // The index is the item's position in the list filled above: 0 ties DATABASE_URL to
        // "Database URL" and 1 ties OPENAI_API_KEY to "OpenAI key". Reordering the labels without
        // the indexes would cross them.
        for (const auto& [name, index] : {std::pair{"DATABASE_URL", 0}, std::pair{"OPENAI_API_KEY", 1}}) {
            RuntimeInjectionAuthorization authorization;
            authorization.id = UUID::random();
            authorization.vaultItemID = document.vaultItems[static_cast<std::size_t>(index)].id;
            authorization.projectID = project.id;
            authorization.environmentID = environment.id;
            authorization.variableName = name;
            document.runtimeInjectionAuthorizations.push_back(authorization);
        }
    }
    return document;
}

QWidget* runtimeSections() {
    QWidget* page = canvas();
    Project project;
    project.id = UUID::random();
    project.name = "Storefront";
    Environment production;
    production.id = UUID::random();
    production.projectID = project.id;
    // The name has a capital and spaces around it, while the stored sensitivity below says
    // staging, so the section meets a production name that the stored value contradicts.
    production.name = " Production ";
    production.sensitivity = EnvironmentSensitivity::staging;
    Environment development;
    development.id = UUID::random();
    development.projectID = project.id;
    development.name = "development";
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(16);
    layout->addWidget(caption(QStringLiteral(
        "Production by name with staging stored, two variables; a development environment with "
        "none")));
    layout->addWidget(new pages::EnvironmentRuntimeDeliverySection(
        project, production, runtimeDocument(project, production, true), {},
        "/opt/quorvane/bin/quorvane"));
    // This document still has the two vault items but no authorisation, which sets it apart from
    // the page with nothing saved at all.
    layout->addWidget(new pages::EnvironmentRuntimeDeliverySection(
        project, development, runtimeDocument(project, development, false), {},
        "/opt/quorvane/bin/quorvane"));
    layout->addStretch();
    scroll->setWidget(column);
    page->layout()->addWidget(scroll);
    return page;
}

// A development environment with no variable and a document with no vault item.
QWidget* emptyRuntimeSection() {
    QWidget* page = canvas();
    Project project;
    project.id = UUID::random();
    project.name = "Storefront";
    Environment development;
    development.id = UUID::random();
    development.projectID = project.id;
    development.name = "development";
    page->layout()->addWidget(
        caption(QStringLiteral("No variable authorised and no protected item saved yet")));
    // A document made by default, without even the two unused items that runtimeDocument() adds
    // when nothing is authorised.
    page->layout()->addWidget(new pages::EnvironmentRuntimeDeliverySection(
        project, development, QuorvaneMetadata{}, {}, "/opt/quorvane/bin/quorvane"));
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    return page;
}

QWidget* issuedSnippet() {
    QWidget* page = canvas();
    page->layout()->addWidget(caption(QStringLiteral("The settings page below the sheet")));
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    auto* host = new SheetHost(page);
    host->setParent(page);
    // As long as a real credential's line, which the box wraps rather than cuts off.
    const MCPInstallSnippet::Snippet snippet(
        MCPInstallSnippet::Host::claudeCode, "<project>/.mcp.json", MCPInstallSnippet::Format::json,
        SecretText("{\n  \"mcpServers\": {\n    \"quorvane\": {\n      \"command\": "
                   "\"/opt/quorvane/bin/quorvane\",\n      \"args\": [\"--mcp\"],\n      "
                   "\"env\": {\n        \"QUORVANE_CLIENT_CREDENTIAL\": "
                   "\"kqc1_GALLERYexampleNOTaCREDENTIAL0123456789abcd\"\n      }\n    }\n  }\n}"),
        MCPInstallSnippet::guidance(MCPInstallSnippet::Host::claudeCode));
    auto* sheet = new pages::IssuedSnippetSheet("Laptop agent", snippet, [] {}, [] {});
    // Shown before the sheet is presented, so the message is already part of the content that
    // decides the sheet's height.
    sheet->showCopyOutcome(
        QStringLiteral("The snippet is on the clipboard, marked as a password manager's, for 45 "
                       "seconds. Paste it into <project>/.mcp.json now; the clipboard is cleared "
                       "at expiry unless something else has written to it."),
        true);
    // As tall as its content, within the window, as the enrolment view shows it.
    host->present(sheet, QSize(pages::IssuedSnippetSheet::sheetWidth, 0));
    return page;
}

}  // namespace gallery_import

std::vector<GalleryEntry> importGalleryEntries() {
    // The import pages are wrapped in lambdas because importSheet() needs a branch; the other
    // builders take no argument and are passed as they are.
    return {
        {"import-csv-preview", [] { return gallery_import::importSheet(pages::ImportSheet::Branch::csv); },
         QSize(1000, 900)},
        {"import-images", [] { return gallery_import::importSheet(pages::ImportSheet::Branch::images); },
         QSize(1000, 820)},
        {"runtime-delivery-sections", gallery_import::runtimeSections, QSize(820, 1500)},
        {"runtime-delivery-empty", gallery_import::emptyRuntimeSection, QSize(820, 900)},
        {"issued-snippet-sheet", gallery_import::issuedSnippet, QSize(900, 700)},
    };
}

}  // namespace quorvane::gallery
