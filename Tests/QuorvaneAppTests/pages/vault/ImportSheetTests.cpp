#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/vault/ImportSheet.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/MemoryScan.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/vaultstore/VaultAttachmentStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace import_sheet_tests {

using approvaltest::offscreenApplication;
using Branch = ImportSheet::Branch;

// A fixed moment, 20,440 days of 24 hours after a default Date, so the seeded vault does not
// depend on the clock.
const Date now = Date{} + std::chrono::hours(24 * 365 * 56);
const UUID receiptsID = UUID::random();

// Values by account in memory, as the keychain holds them.
class MemoryKeychain final : public SecretVault {
  public:
    // Saving under an account that already exists replaces its value. The lock is needed in each
    // method because an import works in the background while the test reads the counts.
    void save(platform::ByteView value, const std::string& account) override {
        std::lock_guard guard(mutex_);
        values_[account] = platform::Bytes(value.begin(), value.end());
    }
    // Forwards to the other overload with no authentication, so both ways of reading share one
    // lookup.
    VaultSecret read(const std::string& account, const std::string& prompt) override {
        return read(account, prompt, std::nullopt);
    }
    // The prompt and the authentication are ignored; this class only looks up accounts. An unknown
    // account throws instead of giving back an empty secret.
    VaultSecret read(const std::string& account, const std::string&,
                     const std::optional<OwnerAuthentication>&) override {
        std::lock_guard guard(mutex_);
        auto found = values_.find(account);
        if (found == values_.end()) {
            throw QuorvaneError::destinationNotFound();
        }
        return VaultSecret(found->second);
    }
    // Deleting an account that is not there does nothing and raises no error.
    void delete_(const std::string& account) override {
        std::lock_guard guard(mutex_);
        values_.erase(account);
    }
    // Counts saved values but leaves out accounts that start with "vault-content-key.", since
    // those hold keys and not items. Three item records and one key record give 3.
    std::size_t itemCount() const {
        std::lock_guard guard(mutex_);
        std::size_t count = 0;
        for (const auto& [account, value] : values_) {
            // Searching backwards from position 0 can only match at the start, which makes this a
            // prefix test.
            count += account.rfind("vault-content-key.", 0) == 0 ? 0 : 1;
        }
        return count;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, platform::Bytes> values_;
};

// Answers every request, after the test opens its gate when one is closed; counts them.
class GatedAuthenticator final : public OwnerAuthenticating {
  public:
    // Runs on the thread that asks and blocks it until the gate is open. The reason is recorded
    // first, so a request that is still waiting or is later declined appears in reasons() as well.
    OwnerAuthentication authenticateOwner(const std::string& reason,
                                          const std::set<std::string>& unlocking) override {
        std::unique_lock lock(mutex_);
        reasons_.push_back(reason);
        // Set before the wait, so that a test can see a request being held. The wait releases the
        // mutex, which is what lets asked() and open() get in meanwhile.
        asked_ = true;
        opened_.wait(lock, [&] { return open_; });
        // Read after the gate has opened, so a test may still choose to decline while the request
        // is held.
        if (declines) {
            throw QuorvaneError::authenticationFailed();
        }
        return OwnerAuthentication(UUID::random(), platform::SystemClock::shared().now(), unlocking,
                                   nullptr);
    }
    using OwnerAuthenticating::authenticateOwner;
    // Affects only requests that reach the gate afterwards, so it has to be called before the
    // commit it is meant to hold.
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            // The inner scope ends the lock before the waiters are woken, so a woken thread does
            // not at once block on the same mutex.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    bool asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    std::vector<std::string> reasons() const {
        std::lock_guard lock(mutex_);
        return reasons_;
    }
    // Atomic because a test sets it without taking the mutex while a request may read it on
    // another thread.
    std::atomic<bool> declines{false};

  private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    // Open from the start, so tests that do not care about timing never wait here.
    bool open_ = true;
    bool asked_ = false;
    std::vector<std::string> reasons_;
};

// The assertions need a function that returns void, and a failed one leaves only this function.
// The caller carries on, and the failure shows up in the test's result.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    ::close(descriptor);
}

// Gives the eight-byte PNG signature followed by one repeated letter, with no real picture behind
// it. The letter depends on n, so png(0) is filled with "a" and png(1) with "b", and the files
// differ in content.
std::string png(int n, std::size_t size = 40) {
    std::string bytes = "\x89PNG\r\n\x1A\n";
    // At least nine bytes are kept, so a small size cannot cut into the signature.
    bytes.resize(std::max<std::size_t>(size, 9), static_cast<char>('a' + n));
    return bytes;
}

// Members are destroyed in reverse order, so the directory, declared first, outlasts the store
// that writes into it. The model is declared after the background it uses and goes before it.
struct World {
    ::quorvane::testing::TemporaryDirectory directory;
    std::shared_ptr<MetadataStore> store = std::make_shared<MetadataStore>(directory / "metadata");
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<GatedAuthenticator> authenticator = std::make_shared<GatedAuthenticator>();
    desktop::Background background{1};
    desktop::ScriptedFilePanel panel;
    std::unique_ptr<WorkspaceModel> model;
    int dismissals = 0;

    World() {
        // Qt needs an application object before the first widget is made.
        offscreenApplication();
        // The store is filled before the model exists, so the model's first load already finds the
        // vault and its folder.
        store->update([&](QuorvaneMetadata& stored) {
            stored.vaults = {Vault::personal(now)};
            stored.folders = {
                Folder(receiptsID, QuorvaneMetadata::defaultVaultID, std::nullopt, "Receipts", 0)};
        });
        WorkspaceServices services;
        services.vault = keychain;
        services.authenticator = authenticator;
        // Passed as a plain pointer: World keeps ownership, and the background must outlive the
        // model.
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        model->setActivePage(ShellPage::vault);
        bool done = false;
        // Loading finishes later, so the constructor waits for it. Otherwise a sheet could be
        // built while the model does not yet know the Receipts folder.
        model->refresh([&] { done = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return done; }));
    }
    ~World() {
        // The gate opens first, because a request still held there would keep the wait for an idle
        // background from ending. The wait comes last but still ahead of the members' own
        // destruction, so running work finds the store and keychain alive.
        authenticator->open();
        model.reset();
        background.waitForIdle();
    }

    // Builds a sheet outside any host, owned by the caller. Dismissal only raises a counter here,
    // so the sheet lives on and its state can be examined afterwards. The callback keeps a pointer
    // to this World, so the World must be declared before the sheet and outlive it.
    std::unique_ptr<ImportSheet> sheet(Branch branch,
                                       VaultScope scope = VaultScope::folder(receiptsID)) {
        auto made = std::make_unique<ImportSheet>(*model, scope, [this] { ++dismissals; }, branch,
                                                  &panel);
        made->resize(ImportSheet::sheetWidth, 700);
        made->show();
        return made;
    }
    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const auto path = directory / name;
        writeFile(path, bytes);
        return path;
    }
    // Reads the store itself and not the model's copy, so it shows what was really saved.
    std::vector<VaultItem> items() const { return store->load().vaultItems; }
};

// The commit button must exist in the sheet; in these tests it is present on both branches, even
// when disabled.
QString buttonText(ImportSheet& sheet) {
    return static_cast<QAbstractButton*>(apptest::findId(&sheet, QStringLiteral("commit")))->text();
}
bool commitEnabled(ImportSheet& sheet) {
    return apptest::findId(&sheet, QStringLiteral("commit"))->isEnabled();
}

TEST(ImportSheet, ACsvIsPreviewedWithoutValuesAndCommittedIntoTheFolder) {
    World world;
    auto sheet = world.sheet(Branch::csv);
    EXPECT_EQ(buttonText(*sheet), "Import");
    EXPECT_FALSE(commitEnabled(*sheet));
    auto* intro = static_cast<QLabel*>(apptest::findId(sheet.get(), QStringLiteral("intro")));
    EXPECT_TRUE(intro->text().startsWith("Each row becomes one protected item in Personal / "
                                         "Receipts: "));

    // The answer has to be queued before the click, because the panel is asked during the click
    // and the plan is checked right after it.
    world.panel.answers.push_back(world.file(
        "export.csv", "name,value,type\nGitHub,ghp_first_value,apiKey\nStripe,sk_second,apiKey\n"
                      "Mail,third-value,password\n"));
    apptest::click(apptest::find(sheet.get(), QAccessible::Button, "Choose file\u2026"));
    ASSERT_NE(sheet->plan(), nullptr);
    EXPECT_EQ(sheet->fileName(), "export.csv");
    EXPECT_EQ(buttonText(*sheet), "Import 3 items");
    EXPECT_TRUE(commitEnabled(*sheet));
    ASSERT_EQ(world.panel.requests.size(), 1u);
    EXPECT_EQ(world.panel.requests[0].message,
              "Choose the CSV to preview. Nothing is saved until you confirm.");
    QWidget* preview = apptest::findId(sheet.get(), QStringLiteral("preview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->accessibleName(), "Import preview, 3 rows, no value shown");
    // Each line that a screen reader could be given is searched for the first row's value. The
    // names may be shown in the preview, the values may not.
    for (const std::string& line : apptest::accessibilityDump(sheet.get())) {
        EXPECT_EQ(line.find("ghp_first_value"), std::string::npos) << line;
    }

    apptest::click(apptest::findId(sheet.get(), QStringLiteral("commit")));
    // The plan leaves the sheet as soon as the import starts. The button loses its count and is
    // disabled with it, so a second press cannot import the same rows again.
    EXPECT_EQ(sheet->plan(), nullptr);
    EXPECT_TRUE(sheet->isBusy());
    EXPECT_EQ(buttonText(*sheet), "Import");
    EXPECT_FALSE(commitEnabled(*sheet));
    ASSERT_TRUE(apptest::waitUntil([&] { return world.dismissals == 1; }));
    EXPECT_FALSE(sheet->isBusy());
    const auto items = world.items();
    ASSERT_EQ(items.size(), 3u);
    for (const VaultItem& item : items) {
        EXPECT_EQ(item.folderID, receiptsID);
    }
    // One keychain record per row, with any content key left out of the count.
    EXPECT_EQ(world.keychain->itemCount(), 3u);
    EXPECT_EQ(world.model->status(ShellPage::vault),
              "Imported 3 protected items into Personal / Receipts. Each value is a separate "
              "passphrase-protected record in the encrypted local keychain; no plaintext was "
              "kept.");
}

// With no file chosen, Import cannot act and looks it: its face is drawn faded, and pressing
// it does nothing; once a file is read it is drawn whole.
TEST(ImportSheet, ImportWithNoFileChosenIsDrawnFadedAndDoesNothing) {
    World world;
    auto sheet = world.sheet(Branch::csv);
    auto* commit = static_cast<QAbstractButton*>(apptest::findId(sheet.get(), QStringLiteral("commit")));
    ASSERT_NE(commit, nullptr);
    // The button as the sheet draws it, its dimming included.
    const auto face = [&] {
        const QImage drawn = sheet->grab(commit->geometry()).toImage();
        // Samples a point near the left edge at half height, to read the colour of the button's
        // face.
        return drawn.pixelColor(4, drawn.height() / 2);
    };
    ASSERT_FALSE(commit->isEnabled());
    // Taken before the click and before any file is chosen, so it records the disabled look.
    const QColor faded = face();
    apptest::click(commit);
    EXPECT_FALSE(sheet->isBusy());
    EXPECT_EQ(world.dismissals, 0);
    EXPECT_TRUE(world.items().empty());

    world.panel.answers.push_back(world.file("one.csv", "name,value\nGitHub,ghp_x\n"));
    sheet->chooseFile();
    ASSERT_TRUE(commit->isEnabled());
    const QColor whole = face();
    // The face lies over the dark sheet, so faded means far darker.
    EXPECT_LT(faded.valueF(), whole.valueF() * 0.6)
        << faded.name(QColor::HexArgb).toStdString() << " against "
        << whole.name(QColor::HexArgb).toStdString();
}

TEST(ImportSheet, ARefusedFileShowsWhyAndASecondChoiceStartsOver) {
    World world;
    auto sheet = world.sheet(Branch::csv, VaultScope::unfiled(QuorvaneMetadata::defaultVaultID));
    // One answer is used up for each call of chooseFile, in this order: a good file, one without a
    // value column, a cancelled panel, one that is too large, and a directory. The calls below
    // depend on that order.
    world.panel.answers.push_back(world.file("one.csv", "name,value\nGitHub,ghp_x\n"));
    world.panel.answers.push_back(world.file("bad.csv", "name,type\nGitHub,apiKey\n"));
    world.panel.answers.push_back(std::nullopt);
    // 512 KiB is 524,288 bytes, so this is one byte over the limit.
    world.panel.answers.push_back(world.file("big.txt", std::string(524'289, 'a')));
    world.panel.answers.push_back(world.directory.path());
    sheet->chooseFile();
    EXPECT_EQ(buttonText(*sheet), "Import 1 item");

    sheet->chooseFile();
    // The refused file also drops the plan of the good one before it. Otherwise the button would
    // still import one.csv while the sheet names bad.csv.
    EXPECT_EQ(sheet->plan(), nullptr);
    EXPECT_EQ(sheet->fileName(), "bad.csv");
    EXPECT_EQ(sheet->failure(), "That file has no `value` column. Nothing was imported.");
    EXPECT_NE(apptest::findId(sheet.get(), QStringLiteral("failure")), nullptr);
    EXPECT_EQ(buttonText(*sheet), "Import");
    EXPECT_FALSE(commitEnabled(*sheet));
    // Return on a disabled commit does nothing.
    sheet->confirm();
    EXPECT_FALSE(sheet->isBusy());

    // A cancelled panel changes nothing; a format change keeps the name and the message.
    sheet->chooseFile();
    EXPECT_EQ(sheet->fileName(), "bad.csv");
    sheet->setSource(CredentialImportSource::chrome);
    EXPECT_EQ(sheet->failure(), "That file has no `value` column. Nothing was imported.");
    EXPECT_EQ(sheet->fileName(), "bad.csv");

    sheet->chooseFile();
    EXPECT_EQ(sheet->failure(), "That file is larger than 512 KiB. Nothing was imported.");
    sheet->chooseFile();
    EXPECT_EQ(sheet->failure(), "That file could not be read. Nothing was imported.");

    // Going to the other branch and back clears the file name and the message, so the sheet does
    // not show the result of an earlier choice.
    sheet->setBranch(Branch::images);
    sheet->setBranch(Branch::csv);
    EXPECT_EQ(sheet->fileName(), std::nullopt);
    EXPECT_EQ(sheet->failure(), std::nullopt);
    EXPECT_EQ(apptest::findId(sheet.get(), QStringLiteral("file-name")), nullptr);
}

TEST(ImportSheet, NoCopyOfAParsedValueStaysInMemoryOnceThePlanIsDropped) {
    World world;
    auto sheet = world.sheet(Branch::csv);
    // Kept in masked form, so that the memory search at the end does not come upon the test's own
    // copy.
    static constexpr auto secret = apptest::masked(u8"qv-import-secret-7f3a9c1e55b0");
    // Holds everything up to the secret and nothing of it; the value follows in the file only.
    std::string row = "name,value\nGitHub,";
    const auto path = world.directory / "secret.csv";
    {
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::write(descriptor, row.data(), row.size()), static_cast<ssize_t>(row.size()));
        // The secret goes to the file a byte at a time, so the test itself never holds it.
        for (std::size_t index = 0; index < secret.size(); ++index) {
            const std::uint8_t byte = secret.utf8At(index);
            ASSERT_EQ(::write(descriptor, &byte, 1), 1);
        }
        ASSERT_EQ(::write(descriptor, "\n", 1), 1);
        ::close(descriptor);
    }
    world.panel.answers.push_back(path);
    sheet->chooseFile();
    // Proves that the value was really parsed. Without this, a file that failed to load would let
    // the memory search succeed for the wrong reason.
    ASSERT_NE(sheet->plan(), nullptr);
    EXPECT_EQ(sheet->plan()->preview.count(), 1u);
    sheet->cancel();
    EXPECT_EQ(world.dismissals, 1);
    EXPECT_EQ(sheet->plan(), nullptr);
    // The sheet is still alive here, so a copy left in one of its members would be found too.
    // Cancelling must wipe the value and not leave that to the destructor.
    const auto found = apptest::findInMemory(secret);
    EXPECT_TRUE(found.empty()) << apptest::describe(found);
}

TEST(ImportSheet, APickAddsImagesOnlyAndSaysOnceWhatWasLeftOut) {
    World world;
    auto sheet = world.sheet(Branch::images);
    EXPECT_EQ(apptest::findId(sheet.get(), QStringLiteral("clear-images")), nullptr);
    EXPECT_EQ(apptest::findId(sheet.get(), QStringLiteral("image-list")), nullptr);
    const auto small = world.file("small.png", png(0, 500));
    const auto middle = world.file("middle.png", png(1, 3000));
    // Exactly 10 MiB, which is 10 times 1,048,576 bytes and still allowed; the next file is one
    // byte longer and is refused.
    const auto largest = world.file("largest.png", png(2, 10'485'760));
    const auto tooLarge = world.file("too-large.png", png(3, 10'485'761));
    const auto pdf = world.file("x.pdf", "%PDF-1.4\n%test\n");
    const auto empty = world.file("empty.png", "");

    // A mixed pick is not refused as a whole: the image is added and the PDF is named in the
    // message.
    world.panel.fileAnswers.push_back({small, pdf});
    apptest::click(apptest::find(sheet.get(), QAccessible::Button, "Choose images\u2026"));
    EXPECT_EQ(sheet->images().size(), 1u);
    EXPECT_EQ(sheet->failure(), "1 file was not added: x.pdf is not an image Nothing was written.");
    EXPECT_EQ(buttonText(*sheet), "Import 1 image");

    // One image is in the list already. Of these five, middle, largest and the second small are
    // added, which makes four, while the oversized and the empty file are left out.
    world.panel.fileAnswers.push_back({middle, largest, tooLarge, empty, small});
    sheet->chooseImages();
    ASSERT_EQ(sheet->images().size(), 4u);
    EXPECT_EQ(sheet->failure(),
              "2 files were not added: too-large.png: An attachment may be at most 10 MiB.; "
              "empty.png: That file is empty, so there is nothing to attach. Nothing was "
              "written.");
    // The same file twice is two entries.
    EXPECT_EQ(sheet->images()[0].path, sheet->images()[3].path);
    // Entries are told apart by id and not by path, since a path can occur twice.
    EXPECT_NE(sheet->images()[0].id, sheet->images()[3].id);
    EXPECT_EQ(buttonText(*sheet), "Import 4 images");
    QWidget* list = apptest::findId(sheet.get(), QStringLiteral("image-list"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->accessibleName(), "4 images chosen, none sealed yet");
    std::vector<QString> rows;
    for (QWidget* row : list->findChildren<QWidget*>(QStringLiteral("image-row"))) {
        rows.push_back(row->accessibleName());
    }
    // Sizes are whole kilobytes of 1,024 bytes, rounded down but never below 1: 500 bytes show as
    // 1, 3,000 as 2, and 10,485,760 as 10240.
    EXPECT_EQ(rows, (std::vector<QString>{"small.png, image/png, 1 kilobytes, not yet sealed",
                                          "middle.png, image/png, 2 kilobytes, not yet sealed",
                                          "largest.png, image/png, 10240 kilobytes, not yet sealed",
                                          "small.png, image/png, 1 kilobytes, not yet sealed"}));

    apptest::click(apptest::find(sheet.get(), QAccessible::Button, "Remove every chosen image"));
    EXPECT_TRUE(sheet->images().empty());
    EXPECT_EQ(buttonText(*sheet), "Import");
    EXPECT_FALSE(commitEnabled(*sheet));
}

TEST(ImportSheet, AListStopsGrowingAtOneThousandImages) {
    World world;
    auto sheet = world.sheet(Branch::images);
    const auto one = world.file("one.png", png(0));
    // The same small file 999 times is enough, because repeated paths count as separate entries.
    std::vector<std::filesystem::path> many(999, one);
    world.panel.fileAnswers.push_back(many);
    sheet->chooseImages();
    ASSERT_EQ(sheet->images().size(), 999u);
    world.panel.fileAnswers.push_back({one, one, one});
    sheet->chooseImages();
    // 999 and 3 would make 1,002. The list takes one and stops, and the two left out are not
    // reported as a failure.
    EXPECT_EQ(sheet->images().size(), 1000u);
    EXPECT_EQ(sheet->failure(), std::nullopt);
    // A list that is already full takes nothing more, and again says nothing about it.
    world.panel.fileAnswers.push_back({one});
    sheet->chooseImages();
    EXPECT_EQ(sheet->images().size(), 1000u);
    EXPECT_EQ(sheet->failure(), std::nullopt);
}

TEST(ImportSheet, ImagesAreSealedOneItemEachUnderOneAuthentication) {
    World world;
    auto sheet = world.sheet(Branch::images);
    world.panel.fileAnswers.push_back({world.file("a.png", png(0)), world.file("b.png", png(1)),
                                       world.file("c.png", png(2))});
    sheet->chooseImages();
    apptest::click(apptest::findId(sheet.get(), QStringLiteral("commit")));
    EXPECT_TRUE(sheet->isBusy());
    ASSERT_TRUE(apptest::waitUntil([&] { return world.dismissals == 1; }));
    EXPECT_FALSE(sheet->isBusy());
    EXPECT_TRUE(sheet->images().empty());
    const auto items = world.items();
    ASSERT_EQ(items.size(), 3u);
    std::vector<std::string> labels;
    for (const VaultItem& item : items) {
        labels.push_back(item.label);
        EXPECT_EQ(item.folderID, receiptsID);
        EXPECT_EQ(item.type(), VaultItemType::custom);
        ASSERT_EQ(item.attachments.size(), 1u);
    }
    // Items are stored in the order the images were picked, each labelled with its file name.
    EXPECT_EQ(labels, (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    // Three images but a single reason: the owner is asked once for the batch and not once for
    // each image.
    EXPECT_EQ(world.authenticator->reasons(),
              std::vector<std::string>{"Seal 3 images as protected items"});
    EXPECT_EQ(world.model->status(ShellPage::vault),
              "Sealed 3 images into Personal / Receipts. Each one is encrypted with this vault's "
              "content key; no copy was kept in plain form.");
}

TEST(ImportSheet, AFailedImageStopsTheBatchAndKeepsTheOnesBefore) {
    World world;
    auto sheet = world.sheet(Branch::images);
    const auto b = world.file("b.png", png(1));
    // The sheet keeps paths and not contents, so a file can still vanish between being chosen and
    // being sealed.
    world.panel.fileAnswers.push_back({world.file("a.png", png(0)), b, world.file("c.png", png(2))});
    sheet->chooseImages();
    // The second file is gone by the time its turn comes.
    std::filesystem::remove(b);
    sheet->commitImages();
    ASSERT_TRUE(apptest::waitUntil([&] { return world.dismissals == 1; }));
    // The first image is saved and stays. The third is intact on disk but is not tried, because
    // the batch ends at the first failure.
    ASSERT_EQ(world.items().size(), 1u);
    EXPECT_EQ(world.items()[0].label, "a.png");
    EXPECT_EQ(world.model->errorMessage(),
              "b.png could not be sealed: That file could not be read. 1 image before it were "
              "saved and were left in place.");

    // A declined authentication saves nothing.
    World declined;
    // Set before the commit, so the batch's request for the owner is turned down.
    declined.authenticator->declines = true;
    auto second = declined.sheet(Branch::images);
    declined.panel.fileAnswers.push_back({declined.file("a.png", png(0))});
    second->chooseImages();
    second->commitImages();
    ASSERT_TRUE(apptest::waitUntil([&] { return declined.dismissals == 1; }));
    EXPECT_TRUE(declined.items().empty());
    ASSERT_TRUE(declined.model->errorMessage().has_value());
    // Only the start and the end of the message are checked; the wording of the refusal in between
    // is left open.
    EXPECT_EQ(declined.model->errorMessage()->rfind("a.png could not be sealed: ", 0), 0u);
    EXPECT_NE(declined.model->errorMessage()->find(
                  "0 images before it were saved and were left in place."),
              std::string::npos);
}

TEST(ImportSheet, ADeletedFolderIsRefusedBeforeTheOwnerIsAsked) {
    World world;
    auto sheet = world.sheet(Branch::images);
    world.panel.fileAnswers.push_back({world.file("a.png", png(0))});
    sheet->chooseImages();
    // Removed in the store only. The model has not reloaded and the sheet still aims at the
    // folder, so the commit has to find out for itself.
    world.store->update([](QuorvaneMetadata& document) { document.folders.clear(); });
    sheet->commitImages();
    ASSERT_TRUE(apptest::waitUntil([&] { return world.dismissals == 1; }));
    EXPECT_TRUE(world.items().empty());
    // An empty list means the folder was checked before the owner was asked, so nobody
    // authenticates for work that cannot succeed.
    EXPECT_TRUE(world.authenticator->reasons().empty());
    EXPECT_EQ(world.model->errorMessage(),
              "a.png could not be sealed: That folder is no longer in this vault. 0 images before "
              "it were saved and were left in place.");
}

TEST(ImportSheet, CancelStopsAfterTheCurrentImageAndNeverClosesANewerSheet) {
    // Declared before the window and its host, so that the model outlives the sheets shown there.
    World world;
    QWidget window;
    window.resize(900, 800);
    window.show();
    SheetHost host(&window);
    world.panel.fileAnswers.push_back({world.file("a.png", png(0)), world.file("b.png", png(1)),
                                       world.file("c.png", png(2))});
    const SheetHost::Token first = ImportSheet::present(
        host, *world.model, VaultScope::folder(receiptsID), Branch::images, &world.panel);
    auto* sheet = static_cast<ImportSheet*>(host.currentSheet());
    sheet->chooseImages();
    // Closing the gate before the commit holds the batch at its first image for as long as the
    // test needs.
    world.authenticator->close();
    sheet->commitImages();
    // Cancelling has to wait until the first image is under way; earlier, the batch might stop
    // before it had sealed anything.
    ASSERT_TRUE(apptest::waitUntil([&] { return world.authenticator->asked(); }));
    sheet->cancel();
    EXPECT_FALSE(host.isPresenting());

    // Puts a new sheet on the same host while the cancelled batch is still held at the gate.
    const SheetHost::Token second = ImportSheet::present(
        host, *world.model, VaultScope::folder(receiptsID), Branch::csv, &world.panel);
    EXPECT_NE(first, second);
    world.authenticator->open();
    // The first sheet is gone, so its dismissal cannot be waited for. The page had no status
    // before, and its appearance marks the end of the batch.
    ASSERT_TRUE(apptest::waitUntil([&] { return world.model->status(ShellPage::vault).has_value(); }));
    // The image in progress is finished, while the two after it are not started.
    EXPECT_EQ(world.items().size(), 1u);
    EXPECT_EQ(world.model->status(ShellPage::vault),
              "Sealed 1 image into Personal / Receipts. Each one is encrypted with this vault's "
              "content key; no copy was kept in plain form.");
    EXPECT_TRUE(host.isPresenting());
    // The token is still the second one, so the end of the old batch did not dismiss the sheet
    // that took its place.
    EXPECT_EQ(host.currentToken(), second);
}

}  // namespace import_sheet_tests
}  // namespace quorvane::pages

namespace quorvane::pages {
namespace import_sheet_key_tests {

using import_sheet_tests::Branch;
using import_sheet_tests::World;

// On the window's sheet host, Return commits only what can be committed and Escape
// cancels, wiping the plan.
TEST(ImportSheet, ReturnCommitsAndEscapeCancelsOnTheSheetHost) {
    World world;
    QWidget window;
    window.resize(900, 800);
    window.show();
    SheetHost host(&window);
    ImportSheet::present(host, *world.model, VaultScope::folder(import_sheet_tests::receiptsID),
                         Branch::csv, &world.panel);
    auto* sheet = static_cast<ImportSheet*>(host.currentSheet());
    // With no file read there is nothing to commit, so Return neither starts an import nor closes
    // the sheet.
    apptest::press(sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet->isBusy());
    EXPECT_TRUE(host.isPresenting());

    world.panel.answers.push_back(world.file("one.csv", "name,value\nGitHub,ghp_x\n"));
    sheet->chooseFile();
    ASSERT_NE(sheet->plan(), nullptr);
    apptest::press(sheet, Qt::Key_Escape);
    EXPECT_FALSE(host.isPresenting());
    // Escape must drop the parsed plan along with the sheet, because the plan holds the values
    // from the file.
    EXPECT_EQ(sheet->plan(), nullptr);
    EXPECT_TRUE(world.items().empty());

    // The same host takes a second sheet, this time to see Return carry an import through.
    ImportSheet::present(host, *world.model, VaultScope::folder(import_sheet_tests::receiptsID),
                         Branch::csv, &world.panel);
    auto* second = static_cast<ImportSheet*>(host.currentSheet());
    world.panel.answers.push_back(world.file("two.csv", "name,value\nGitHub,ghp_y\n"));
    second->chooseFile();
    apptest::press(second, Qt::Key_Return);
    // The sheet stays up until the import is done, so its closing is what to wait for.
    ASSERT_TRUE(apptest::waitUntil([&] { return !host.isPresenting(); }));
    // Only the row from two.csv is stored; the one from the cancelled one.csv must not turn up.
    EXPECT_EQ(world.items().size(), 1u);
}

}  // namespace import_sheet_key_tests
}  // namespace quorvane::pages
