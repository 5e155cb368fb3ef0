#include "Gallery/GalleryWording.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "Support/OwnerWords.hpp"

namespace quorvane::gallery {

namespace {

// A rich text as it is drawn: without its marks.
QString withoutMarks(const QString& rich) {
    QTextDocument document;
    document.setHtml(rich);
    return document.toPlainText();
}

// A label's text as it is drawn: Markdown and rich text without their marks, so code set
// in backticks reads as the code it shows.
QString shown(const QLabel& label) {
    const Qt::TextFormat format = label.textFormat();
    if (format == Qt::MarkdownText) {
        QTextDocument document;
        document.setMarkdown(label.text());
        return document.toPlainText();
    }
    if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(label.text()))) {
        return withoutMarks(label.text());
    }
    return label.text();
}

// Every text a person reads or hears on the widget: what it shows, its hint and tooltip,
// and the name a screen reader says.
std::vector<QString> textsOf(const QWidget& widget) {
    // A tooltip is set as a rich text that shows exactly what was written.
    const QString tip = widget.toolTip();
    std::vector<QString> texts = {Qt::mightBeRichText(tip) ? withoutMarks(tip) : tip,
                                  widget.accessibleName(),
                                  widget.accessibleDescription()};
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        texts.push_back(shown(*label));
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        texts.push_back(button->text());
    } else if (const auto* field = qobject_cast<const QLineEdit*>(&widget)) {
        texts.push_back(field->placeholderText());
    } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(&widget)) {
        texts.push_back(plain->toPlainText());
        texts.push_back(plain->placeholderText());
    } else if (const auto* rich = qobject_cast<const QTextEdit*>(&widget)) {
        texts.push_back(rich->toPlainText());
    } else if (const auto* picker = qobject_cast<const QComboBox*>(&widget)) {
        // A picker's choices are read as the owner opens it.
        for (int index = 0; index < picker->count(); ++index) {
            texts.push_back(picker->itemText(index));
        }
    }
    return texts;
}

// Whether the widget is, or lies inside, the text an agent host's configuration must hold
// word for word: the owner reads it as the host's, not as a sentence.
bool hostText(const QWidget& widget, const QWidget& root) {
    static const QStringList names = {
        // An MCP snippet: the host reads the client's credential under its variable's name.
        QStringLiteral("mcp-preview"), QStringLiteral("snippet")};
    for (const QWidget* at = &widget; at != nullptr; at = at == &root ? nullptr : at->parentWidget()) {
        if (names.contains(at->objectName())) {
            return true;
        }
    }
    return false;
}

// Whether the entry draws what an owner's build with no account service never shows: the
// sign-in gate and the account's own sheets, which only a build naming an account service
// has, and what only a development route raises (the phone pairing ceremony and the phone
// fixtures).
bool drawsAccountService(const std::string& entry) {
    static constexpr std::string_view prefixes[] = {
        "signin-",  "tokens-",           "shell-sign-out-confirmation", "shell-rail-footer", "settings-account-read-cards",
        "remote-",  "activity-remote-",  "activity-phone-section",      "activity-decline-confirmation",
        "window-content-pairing", "settings-devices-phones", "settings-row-kit",
        "settings-vaults-presence"};
    for (const std::string_view prefix : prefixes) {
        if (entry.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The names the code gives what an owner is told of in words: the agents' tools, every
// provider operation and provisioning capability, and the broker's own verbs as receipts
// record them.
const std::vector<std::string>& codeIdentifiers() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made = {
            "quorvane_status",   "quorvane_execute",  "quorvane_provision", "quorvane_deliver",
            "quorvane_resources", "quorvane_pair",    "client.identify",    "agent.pair",
            "agent.revoke",      "grant.create",      "grant.revoke",       "connection.connect",
            "inventory.refresh", "inventory.search",  "inventory.bind",     "provider.resource.bind",
            "quorvane.delivery", "receipts.recover",  "runtime.env.deliver", "connection.forget"};
        for (const Operation operation : Operation::allCases()) {
            made.push_back(operation.rawValue());
        }
        for (const ProvisioningCapability capability : ProvisioningCapability::allCases()) {
            made.push_back(capability.rawValue());
        }
        for (const ProviderResourceOperation operation : ProviderResourceOperation::allCases()) {
            made.push_back(operation.rawValue());
        }
        return made;
    }();
    return names;
}

}  // namespace

std::string wordingFaultOf(const QWidget& root, const std::string& entry) {
    const bool accountWordsAllowed = drawsAccountService(entry);
    std::vector<const QWidget*> widgets = {&root};
    for (const QWidget* child : root.findChildren<QWidget*>()) {
        widgets.push_back(child);
    }
    std::string faults;
    for (const QWidget* widget : widgets) {
        if (hostText(*widget, root)) {
            continue;
        }
        for (const QString& text : textsOf(*widget)) {
            const std::string utf8 = text.toStdString();
            std::vector<std::string> words = testing::forbiddenWordsIn(utf8);
            // The code's names, where the owner is to read what they do.
            for (std::string& name : testing::codeNamesIn(utf8, codeIdentifiers())) {
                words.push_back(std::move(name));
            }
            // A reference code of the developer's reads as noise to an owner.
            for (std::string& code : testing::referenceCodesIn(utf8)) {
                words.push_back(std::move(code));
            }
            if (!accountWordsAllowed) {
                for (std::string& word : testing::accountServiceWordsIn(utf8)) {
                    words.push_back(std::move(word));
                }
            }
            for (const std::string& word : words) {
                faults += std::string(faults.empty() ? "" : "; ") + "says \"" + word + "\" in \"" +
                          utf8 + "\" (" + widget->objectName().toStdString() + ")";
            }
        }
    }
    return faults;
}

}  // namespace quorvane::gallery
