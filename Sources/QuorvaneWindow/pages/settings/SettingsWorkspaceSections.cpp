/*
 * Draws the MCP setup, runtime delivery, vaults and appearance pages of the settings window. A
 * refresh() first gathers its inputs into one content value and returns early if the page is built
 * and that value equals the last one; otherwise it stores the value, makes new cards from it and
 * replaces the old ones through setCards. The first three pages refresh when the workspace model
 * reports a change of state, the appearance page when its own key in the defaults changes. Each
 * constructor also refreshes once, so a page is filled even without a model or defaults.
 */
#include "QuorvaneWindow/pages/settings/SettingsWorkspaceSections.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePresentation/content/runtime/RuntimeDeliveryContent.hpp"

namespace quorvane::pages {

using namespace settings_pages;

namespace settings_workspace_detail {

// The context's function wins whenever it is set, even if it answers nothing: the path of the
// running program is used when there is no function, not when the function fails to find a path.
std::optional<std::string> executableOf(const SettingsPageContext& context) {
    return context.executablePath ? context.executablePath() : settingsRunningExecutable();
}

// The block is made without a parent, so the caller has to place it in a column; both callers hand
// it straight to settingsAdd.
kit::SettingsCodeBlock* code(const std::string& text, const QString& id) {
    auto* block = new kit::SettingsCodeBlock(qText(text));
    block->setObjectName(id);
    return block;
}

// Calls the page's refresh when the model's state changes. The method pointer is formed in the
// page's own constructor, where access is checked, so refresh need not be public. With no model
// nothing is connected, and the page keeps its first drawing.
template <class Page>
void followModel(Page* page, WorkspaceModel* model, void (Page::*refresh)()) {
    if (model == nullptr) {
        return;
    }
    // Passing `page` as the receiver makes Qt drop the connection when the page is destroyed, so
    // the raw pointer in the lambda is not used after that.
    QObject::connect(model, &WorkspaceModel::changed, page,
                     [page, refresh](WorkspaceModel::Aspects aspects) {
                         // `aspects` is a set of flags: a change that carries the state flag among
                         // others still refreshes, and one without it is ignored.
                         if (aspects & WorkspaceModel::StateAspect) {
                             (page->*refresh)();
                         }
                     });
}

}  // namespace settings_workspace_detail

using namespace settings_workspace_detail;

// --- MCP setup -----------------------------------------------------------------------------

SettingsMCPSection::SettingsMCPSection(SettingsPageContext context, QWidget* parent)
    : SettingsSectionPage(std::move(context), parent) {
    followModel(this, this->context().model, &SettingsMCPSection::refresh);
    // The connection tells of later changes only, so the first drawing has to be made here.
    refresh();
}

void SettingsMCPSection::refresh() {
    // Active clients are the ones the Activity and grant sheets count; revoked ones are
    // counted apart, so a list of revoked clients never reads as one enrolled.
    std::size_t active = 0;
    std::size_t revoked = 0;
    if (context().model) {
        for (const EnrolledClient& client : context().model->state().enrolledClients) {
            // Both names are variables of the same type, so the conditional yields the variable
            // itself and the increment lands in the chosen one. Two active clients and one revoked
            // give active 2 and revoked 1.
            ++(client.isActive() ? active : revoked);
        }
    }
    auto next = MCPSetupSectionContent::make(context().bundle.string("QuorvaneBuildChannel"),
                                             executableOf(context()), active, revoked);
    // Skips changes of state that leave this page's content as it was, since new widgets would
    // lose keyboard focus and selected text. `built_` makes the first call draw even if its
    // content equals a default one. Whatever the cards show that can change must be part of the
    // content, or a change in it would not be drawn.
    if (built_ && next == content_) {
        return;
    }
    built_ = true;
    content_ = std::move(next);

    QWidget* setup = settingsColumn(12);
    settingsAdd(setup, code(content_.command, QStringLiteral("mcp-command")));
    settingsAdd(setup, settingsNote(content_.note));
    auto* setupCard = settingsCard(content_.title, content_.help, std::nullopt, true, setup);
    setupCard->setObjectName(QStringLiteral("mcp-setup"));

    const auto open = context().openSection;
    auto* enrolCard = settingsCard(std::string(MCPSetupSectionContent::enrolmentTitle),
                           std::string(MCPSetupSectionContent::enrolmentHelp),
                           settingsAction(content_.openClients,
                                  [open] {
                                      // Calling an empty std::function throws, so without a way to
                                      // open sections the button does nothing.
                                      if (open) {
                                          open(SettingsSection::clients);
                                      }
                                  }),
                           true, settingsFacts({content_.enrolled}));
    enrolCard->setObjectName(QStringLiteral("mcp-enrolment"));
    setCards({setupCard, enrolCard});
}

// --- Runtime delivery ----------------------------------------------------------------------

SettingsRuntimeDeliverySection::SettingsRuntimeDeliverySection(SettingsPageContext context,
                                                               QWidget* parent)
    : SettingsSectionPage(std::move(context), parent) {
    followModel(this, this->context().model, &SettingsRuntimeDeliverySection::refresh);
    refresh();
}

void SettingsRuntimeDeliverySection::refresh() {
    // Without a model the content is made from empty metadata, so the page is still drawn.
    auto next = RuntimeDeliverySectionContent::make(
        context().model ? context().model->state() : QuorvaneMetadata{}, executableOf(context()));
    if (built_ && next == content_) {
        return;
    }
    built_ = true;
    content_ = std::move(next);

    QWidget* notes = settingsColumn(8);
    for (const SettingsNoteSpec& spec : content_.exposure) {
        settingsAdd(notes, settingsNote(spec));
    }
    auto* exposure = settingsCard("What runtime delivery gives up",
                          std::string(RuntimeDeliveryContent::exposureTitle),
                          std::nullopt, true, notes);
    exposure->setObjectName(QStringLiteral("runtime-exposure"));

    QWidget* list = nullptr;
    if (content_.rows.empty()) {
        list = settingsEmpty({"No variable is authorized for runtime delivery.",
                      "Authorize one from a project's environment when a local command genuinely "
                      "needs the value in its environment. Nothing here is armed until you do.",
                      std::nullopt});
    } else {
        WorkspaceModel* model = context().model;
        // The actions keep their own copy of the rows. Revoking can change the state and lead to a
        // refresh that replaces content_ while the click is still being handled, and a reference
        // into content_ would then dangle.
        const auto rows = content_.rows;
        list = settingsFacts(content_.facts, [model, rows](const std::string& factID, const std::string&) {
            return std::function<void()>([model, rows, factID] {
                // Finds the row by the text form of its id, so the facts must carry that same text
                // as their id. The action id is ignored: any action on a fact revokes its
                // authorization, and a fact without a matching row does nothing.
                for (const auto& row : rows) {
                    if (row.id.toString() == factID && model != nullptr) {
                        model->revokeRuntimeInjection(row.authorization);
                        return;
                    }
                }
            });
        });
    }
    // The card is padded when it holds the empty message and unpadded when it holds the list of
    // facts. The vaults card follows the same rule.
    auto* authorizations =
        settingsCard("Authorized variables",
             std::string("Every variable this computer may place in a child process's environment, "
                         "across all projects."),
             std::nullopt, content_.rows.empty(), list);
    authorizations->setObjectName(QStringLiteral("runtime-authorizations"));

    // One line per project environment with a variable to deliver, each under its name.
    QWidget* runs = settingsColumn(8);
    for (const RuntimeDeliverySectionContent::Invocation& run : content_.invocations) {
        auto* title = kit::plainLabel(qText(run.title), kit::systemFont(11, kit::V1::Weight::semibold),
                                      kit::V1::textMuted);
        title->setObjectName(QStringLiteral("run-title"));
        settingsAdd(runs, title);
        // The environment's id is part of the object name, so an id of `a1` gives `run-command-a1`
        // and each block can be found by itself, while the titles share one name.
        settingsAdd(runs, code(run.command, QStringLiteral("run-command-") + qText(run.id)));
    }
    // Added after the loop whether or not there was a run to list, so the card has text even with
    // no invocations.
    settingsAdd(runs, settingsNote({content_.invocationNote, SettingsNoteTone::neutral}));
    auto* invocation = settingsCard("How a run is invoked",
                            std::string("Runtime delivery is a human-invoked command line, not an "
                                        "MCP tool. Nothing an agent sends can reach it."),
                            std::nullopt, true, runs);
    invocation->setObjectName(QStringLiteral("runtime-invocation"));
    setCards({exposure, authorizations, invocation});
}

// --- Vaults --------------------------------------------------------------------------------

SettingsVaultsSection::SettingsVaultsSection(SettingsPageContext context, QWidget* parent)
    : SettingsSectionPage(std::move(context), parent) {
    followModel(this, this->context().model, &SettingsVaultsSection::refresh);
    refresh();
}

void SettingsVaultsSection::refresh() {
    VaultsSectionContent::Build build;
    build.brokerTransport = context().bundle.string("QuorvaneBrokerTransport");
    build.buildChannel = context().bundle.string("QuorvaneBuildChannel");
    if (context().metadataDirectory) {
        build.metadataDirectory = context().metadataDirectory();
    } else {
        build.metadataDirectory = MetadataStore::defaultDirectory().string();
    }
    // Tested apart from the directory above: a context that sets only metadataDirectory still gets
    // this flag from a comparison of MetadataStore's own directories, not from the directory it
    // supplied.
    if (context().usesOverriddenDirectory) {
        build.usesOverriddenDirectory = context().usesOverriddenDirectory();
    } else {
        // lexically_normal works on the text of the paths without touching the disk: `/a/b/../c`
        // and `/a/c` count as equal, while a symbolic link and its target count as different.
        build.usesOverriddenDirectory =
            MetadataStore::defaultDirectory().lexically_normal() !=
            MetadataStore::standardDirectory().lexically_normal();
    }
    // Read afresh at each refresh, with 0 when no reader was supplied. Nothing here listens for a
    // new reading, so a higher count shows at the next change of state.
    build.unresolvedPresenceReadings =
        context().presence ? context().presence->unknownPresenceReadings() : 0;
    auto next = VaultsSectionContent::make(
        context().model ? context().model->state() : QuorvaneMetadata{}, build);
    if (built_ && next == content_) {
        return;
    }
    built_ = true;
    content_ = std::move(next);

    // The two branches make unrelated widget types, and the conditional needs one common type,
    // hence the cast of the first to QWidget*.
    QWidget* vaults = content_.vaults.empty()
                          ? static_cast<QWidget*>(settingsEmpty({"No vault exists yet.",
                                                         "A vault is created the first time you "
                                                         "save an item.",
                                                         std::nullopt}))
                          : settingsFacts(content_.vaults);
    auto* vaultsCard = settingsCard("Vaults on this computer", std::nullopt, std::nullopt,
                            content_.vaults.empty(), vaults);
    vaultsCard->setObjectName(QStringLiteral("vaults-list"));
    auto* custody = settingsCard("Custody", std::string("Where the values live, and which process can read them."),
                         std::nullopt, true, settingsFacts(content_.custody));
    custody->setObjectName(QStringLiteral("vaults-custody"));
    std::vector<QWidget*> cards{vaultsCard, custody};
    // Presence decides only whether a request may go to a phone: where no phone can ever
    // approve (no account service), the card would describe what never happens.
    if (!NoAccountServiceContent::applies(context().bundle, context().accountOrigin)) {
        auto* presence = settingsCard(std::string(VaultsSectionContent::presenceTitle),
                                      std::string(VaultsSectionContent::presenceHelp),
                                      std::nullopt, true, settingsFacts({content_.presence}));
        presence->setObjectName(QStringLiteral("vaults-presence"));
        cards.push_back(presence);
    }
    auto* closing = settingsNote({content_.closingNote, SettingsNoteTone::neutral});
    closing->setObjectName(QStringLiteral("vaults-closing"));
    // Pushed after the optional presence card so that the note ends the page in both cases, as the
    // fourth entry or the third.
    cards.push_back(closing);
    setCards(std::move(cards));
}

// --- Appearance ----------------------------------------------------------------------------

SettingsAppearanceSection::SettingsAppearanceSection(SettingsPageContext context, QWidget* parent)
    : SettingsSectionPage(std::move(context), parent) {
    if (this->context().defaults != nullptr) {
        connect(this->context().defaults, &desktop::Defaults::changed, this,
                [this](const QString& key) {
                    // The signal covers all keys of the defaults; a change to any other setting
                    // leaves this page alone.
                    if (key == qText(presentationKey)) {
                        refresh();
                    }
                });
    }
    refresh();
}

// Tells three cases apart: nothing when there are no defaults or no stored value, the text itself
// when one is stored, and an empty text when the value is of another type. A stored number 3 thus
// reads as an empty text, not as a missing choice.
std::optional<std::string> SettingsAppearanceSection::storedPresentation() const {
    if (context().defaults == nullptr) {
        return std::nullopt;
    }
    const auto value = context().defaults->value(presentationKey);
    if (!value) {
        return std::nullopt;
    }
    return value->is_string() ? value->get<std::string>() : std::string();
}

void SettingsAppearanceSection::choose(ShellPresentation presentation) {
    if (context().defaults == nullptr) {
        return;
    }
    // This runs inside the control's callback, and Qt does not support exceptions passing through
    // its event handling, so whatever the write throws has to stop here.
    try {
        // If this write has already caused a refresh through the changed signal, the call at the
        // end finds equal content and returns at once.
        context().defaults->set(presentationKey, std::string(rawValue(presentation)));
    } catch (...) {
        // A defaults file that refuses the write keeps the arrangement as it was.
    }
    // Writing an equal value announces nothing, so the control is set right here too.
    refresh();
}

void SettingsAppearanceSection::refresh() {
    // The shell size is the one in the context the page was built with, so resizing the window
    // later does not alter this content; the stored choice is read again each time.
    auto next = AppearanceSectionContent::make(context().shellSize.width,
                                               context().shellSize.height, storedPresentation());
    if (built_ && next == content_) {
        return;
    }
    built_ = true;
    content_ = std::move(next);

    QWidget* presentation = settingsColumn(12);
    std::vector<kit::V1Segmented<ShellPresentation>::Option> options;
    for (const auto& option : content_.options) {
        options.push_back({option.presentation, qText(option.label), std::nullopt});
    }
    // A copy, so the control goes on reporting the choice it was built with even after content_ is
    // replaced. A new choice gets a new control from the next drawing.
    const ShellPresentation selected = content_.selected;
    auto* control = new kit::V1Segmented<ShellPresentation>(
        options,
        kit::Selection<ShellPresentation>{[selected] { return selected; },
                                          [this](const ShellPresentation& value) {
                                              // choose() may replace the cards, this control among
                                              // them, while its callback is still running. That
                                              // works because setCards hides the old cards and
                                              // leaves their deletion to the event loop.
                                              choose(value);
                                          }},
        QStringLiteral("Presentation"));
    control->setObjectName(QStringLiteral("appearance-presentation"));
    auto* controlRow = new QHBoxLayout();
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->addWidget(control);
    controlRow->addStretch(1);
    // settingsAdd takes widgets only, so the row goes into the column's layout directly. The cast
    // is unchecked and relies on settingsColumn using a QVBoxLayout.
    static_cast<QVBoxLayout*>(presentation->layout())->addLayout(controlRow);
    for (const auto& option : content_.options) {
        auto* row = new QWidget(presentation);
        row->setObjectName(QStringLiteral("appearance-option-") + qText(option.rawValue));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* label =
            kit::plainLabel(qText(option.label), kit::systemFont(12, kit::V1::Weight::semibold),
                            option.highlighted ? kit::V1::text : kit::V1::textMuted, row);
        label->setObjectName(QStringLiteral("appearance-label-") + qText(option.rawValue));
        // One fixed width lines up the descriptions of all options: each starts 104 from the left,
        // which is 96 for the label and 8 for the spacing.
        label->setFixedWidth(96);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line->addWidget(label, 0, Qt::AlignTop);
        auto* description = kit::plainLabel(qText(option.description), kit::systemFont(12),
                                            kit::V1::textSecondary, row);
        description->setWordWrap(true);
        description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The stretch of 1 gives the description all the width the label leaves, and its text
        // wraps within that.
        line->addWidget(description, 1, Qt::AlignTop);
        settingsAdd(presentation, row);
    }
    auto* presentationCard =
        settingsCard(std::string(AppearanceSectionContent::presentationTitle),
             std::string(AppearanceSectionContent::presentationHelp), std::nullopt, true,
             presentation);
    presentationCard->setObjectName(QStringLiteral("appearance-presentation-card"));
    auto* theme = settingsCard("Theme", std::nullopt, std::nullopt, true, settingsFacts(content_.theme));
    theme->setObjectName(QStringLiteral("appearance-theme"));
    auto* type = settingsCard("Type and motion", std::nullopt, std::nullopt, true,
                      settingsFacts(content_.typeAndMotion));
    type->setObjectName(QStringLiteral("appearance-type"));
    setCards({presentationCard, theme, type});
}

}  // namespace quorvane::pages
