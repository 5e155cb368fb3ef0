/*
 * Shows a connected provider as a page: a summary card, a picker between several connections, and
 * tabs. The view keeps ids and short texts, and each rebuild resolves them against the model's
 * current state and draws the card and the tabs anew, while the picker lives on. Clicks go to the
 * model, to a callback in inputs_ or back into the view's own setters, and the model's changed
 * signal brings results back as another rebuild. Handlers copy the data they need, since the
 * locals they were made from are gone by the time of a click.
 */
#include "QuorvaneWindow/pages/services/ProviderConnectedView.hpp"

#include <QComboBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <vector>

#include "QuorvaneWindow/kit/ReceiptMarks.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/ProviderDocsSection.hpp"
#include "QuorvaneWindow/kit/ProviderMarkAssets.hpp"
#include "QuorvaneWindow/kit/ProviderPagePresentation.hpp"
#include "QuorvaneWindow/kit/ProviderPageSections.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1OperationToggleRow.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/V1WrapRow.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/pages/services/ProviderBindingSection.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/content/services/ProviderBindingForm.hpp"
#include "QuorvanePresentation/copy/ConnectionCopy.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"
#include "QuorvanePresentation/projections/ReceiptLine.hpp"
#include "QuorvanePresentation/projections/ProviderRegionChoice.hpp"

namespace quorvane::pages {

namespace provider_connected_view {

using kit::provider_ui::wrapped;
using kit::provider_ui::chip;
using kit::provider_ui::symbolLine;
using kit::provider_ui::column;
using kit::provider_ui::Tile;
namespace content = ConnectedProviderContent;

// Returns the widget and hands its layout back through the pointer, which must not be null.
// Without a parent the widget belongs to nobody until a layout or panel takes it, so the caller
// has to add it somewhere.
QWidget* holder(QWidget* parent, int spacing, QVBoxLayout** layout) {
    auto* made = new QWidget(parent);
    *layout = column(made, spacing);
    return made;
}

// The column of one tab's panels, named for tests and the accessibility tree.
QWidget* tabPage(const QString& name, QVBoxLayout** layout) {
    // Made without a parent; rebuild adds the page to the layout of rest_, which takes it over.
    QWidget* made = holder(nullptr, 16, layout);
    made->setObjectName(name);
    return made;
}

QWidget* header(const QString& title, const QString& help) {
    auto* row = new QWidget;
    QHBoxLayout* layout = kit::provider_ui::across(row, 8);
    layout->addWidget(new kit::RailHeader(title), 1);
    layout->addWidget(new kit::ContextHelp(title, help));
    return row;
}

// The title doubles as the accessible name. A caller whose title says too little on its own, such
// as Withdraw, sets a longer name afterwards.
kit::SecondaryButton* button(const QString& title, const QString& objectName) {
    auto* made = new kit::SecondaryButton(title, true);
    made->setObjectName(objectName);
    made->setAccessibleName(title);
    return made;
}

// A compact secondary button that says what it does: its symbol, then its title. A symbol
// alone left the owner guessing at an arrow and a plus.
kit::SecondaryButton* symbolButton(const QString& symbol, const QString& title,
                                   const QString& objectName) {
    // The button's own title stays empty because the symbol and the label inside it show the
    // words. button() has then set an empty accessible name too, which is why the real one is set
    // again at the end.
    auto* made = button(QString(), objectName);
    auto* row = new QHBoxLayout(made);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    row->addWidget(kit::symbolView(symbol, kit::V::meta.pixelSize, QFont::Normal, kit::V::text, made),
                   0, Qt::AlignVCenter);
    QLabel* label = kit::plainLabel(title, kit::buttonFont(kit::StyledButton::Kind::secondary, true),
                                    kit::V::text, made);
    // The label lies over the button, so mouse events pass through it and a press on the words
    // counts as a press on the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 0, Qt::AlignVCenter);
    // An empty title gives the button no width for the words, so the width comes from the row: 12
    // on each side, the symbol, the gap of 6 and the label.
    made->setMinimumWidth(row->sizeHint().width());
    kit::setPlainToolTip(made, title);
    made->setAccessibleName(title);
    return made;
}

// A row of plain text on the raised fill, rounded 8, padded 12 by 8.
QWidget* raisedRow(QHBoxLayout** layout) {
    // The caller fills the row through the layout handed back; the row gets its parent when it is
    // added to a list.
    auto* row = new Tile(kit::V::raised, 8);
    *layout = new QHBoxLayout(row);
    (*layout)->setContentsMargins(12, 8, 12, 8);
    (*layout)->setSpacing(8);
    return row;
}

// Under a Verify button whose verification waits behind another process: who it waits for,
// in the words of the banner above the page.
QWidget* waitsLine(const std::string& waits, const QString& objectName) {
    QWidget* line = symbolLine("exclamationmark.triangle.fill", qText(waits), kit::V::meta.font(),
                               kit::V::warning);
    line->setObjectName(objectName);
    return line;
}

QWidget* wrapRow(const std::vector<QWidget*>& items) {
    auto* row = new QWidget;
    auto* layout = new kit::V1WrapRow(8, 6, row);
    for (QWidget* item : items) {
        // The items come in without a parent of their own here; giving them to the row means they
        // are deleted with it.
        item->setParent(row);
        layout->addWidget(item);
    }
    return row;
}

// The disconnect panel: the kit's panel outlined in the danger colour at 35 %.
class DangerPanel : public kit::Panel {
  public:
    DangerPanel() : kit::Panel(16) {}

  protected:
    // The base panel paints first, so the outline ends up on top of its surface and not under it.
    void paintEvent(QPaintEvent* event) override {
        kit::Panel::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor border = kit::V::danger;
        border.setAlphaF(0.35F);
        painter.setPen(QPen(border, 1));
        // A pen 1 wide covers half a pixel on either side of its path, so the path is moved in by
        // that much: on a panel 100 wide it runs from 0.5 to 99.5, and the stroke fills 0 to 100
        // without being clipped.
        painter.drawPath(kit::squirclePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16));
    }
};

}  // namespace provider_connected_view

// The initialisers and the body read inputs_ and not inputs, which has been moved from. That needs
// inputs_ to be declared ahead of tab_ and selectedConnectionID_ in the class, since members are
// initialised in the order of their declaration. The picker is made before the first rebuild
// because rebuild already fills it.
ProviderConnectedView::ProviderConnectedView(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      tab_(ConnectedProviderContent::initialTab(inputs_.initialTab)),
      selectedConnectionID_(inputs_.initialConnection) {
    setObjectName(QStringLiteral("provider-connected"));
    // A caller may supply its own clock; without one the system clock is used. From here on now
    // can be called without a test.
    if (!inputs_.now) {
        inputs_.now = [] { return platform::SystemClock::shared().now(); };
    }
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);
    picker_ = connectionPicker();
    column_->addWidget(picker_);
    rebuild();
    connect(inputs_.model, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        // These flags change what is drawn and lead to a full rebuild. A signal that carries one
        // of them together with ActivityAspect takes this branch alone, and the rebuild brings
        // shownWaits_ up to date as well.
        if (aspects & (WorkspaceModel::StateAspect | WorkspaceModel::VerifyingAspect |
                       WorkspaceModel::SeededOperationsAspect | WorkspaceModel::AgentUseAspect)) {
            rebuild();
        } else if (aspects & WorkspaceModel::ActivityAspect) {
            // Only a change of what the verification shown waits for draws the page again.
            const std::optional<Connection> shown = connection();
            // The same rule as in rebuild, so that the two texts can be compared: the model's
            // waiting text while the shown connection is being verified, and an empty one
            // otherwise. If the rules drifted apart, activity would cause needless rebuilds or
            // miss a needed one.
            const std::string waits = shown && inputs_.model->isVerifying(shown->id)
                                          ? inputs_.model->requestWaits()
                                          : std::string();
            if (waits != shownWaits_) {
                rebuild();
            }
        }
    });
    // The passing of time changes words and no data, so the label's text is replaced in place, and
    // no focus, open list or half-typed field is disturbed.
    connect(inputs_.model, &WorkspaceModel::timeWordsDue, this, [this] { retellTimes(); });
}

// Renews the relative time on the summary card without a rebuild. It looks up the connection the
// label was drawn for, not the one now selected, so the label cannot be given another connection's
// words. If that connection has gone from the model, the old words stay until a rebuild.
void ProviderConnectedView::retellTimes() {
    if (!connectedLine_ || !linedConnectionID_) {
        return;
    }
    const std::vector<Connection> connections = inputs_.model->connections(inputs_.implemented);
    const auto shown = std::find_if(connections.begin(), connections.end(),
                                    [&](const Connection& c) { return c.id == *linedConnectionID_; });
    if (shown == connections.end()) {
        return;
    }
    // One reading of the clock serves both the agent use and the sentence, so the two cannot
    // disagree about the moment they speak of.
    const Date now = inputs_.now();
    const ConnectionAgentUse use = inputs_.model->agentUse(*shown, now);
    const QString told = qText(ConnectedProviderContent::connectedRelative(*shown, now, &use));
    if (connectedLine_->text() != told) {
        connectedLine_->setText(told);
    }
}

void ProviderConnectedView::setTab(Tab tab) {
    tab_ = tab;
    rebuild();
}

// The id need not belong to a connection that still exists: shownConnection settles at each
// rebuild which of the present connections is drawn for it.
void ProviderConnectedView::selectConnection(const std::optional<UUID>& id) {
    selectedConnectionID_ = id;
    rebuild();
}

// Chooses the binding whose switches the operations tab shows. As with the connection, just the id
// is kept, and operations() resolves it against the bindings of the moment.
void ProviderConnectedView::setPolicyBinding(const std::optional<UUID>& id) {
    policyBindingID_ = id;
    rebuild();
}

// Worked out at each call from the model's present connections, so the answer follows the model
// even between two rebuilds.
std::optional<Connection> ProviderConnectedView::connection() const {
    return ConnectedProviderContent::shownConnection(inputs_.model->connections(inputs_.implemented),
                                                     selectedConnectionID_);
}

// Opens no window itself: it posts the section on the bus and leaves the rest to whoever listens
// there. A bus given in inputs_ takes the place of the shared one.
void ProviderConnectedView::postSettings(SettingsSection section) {
    desktop::NotificationBus& bus = inputs_.bus ? *inputs_.bus : desktop::NotificationBus::shared();
    bus.post(qText(DeepLinks::openSettingsSectionNotification), section);
}

// Draws the card and the tabs from the model's present state. The order matters: the waiting text
// is stored before the card and the tab are made, because both may show it, and the picker is
// brought up to date before the early return, so that it is hidden when there is no connection to
// show.
void ProviderConnectedView::rebuild() {
    using namespace provider_connected_view;
    // Told of the old widgets while they are still in place, as hiding them takes the focus away.
    // Its other half, restore, comes last, when the new widgets have been shown.
    keptFocus_.retiring({card_, rest_});
    for (QWidget* retired : {card_, rest_}) {
        if (retired != nullptr) {
            column_->removeWidget(retired);
            retired->hide();
            // Deleted later because a rebuild is often called from a click inside these widgets,
            // and the sender has to live until its signal has returned. A null entry, as after a
            // rebuild that found no connection, is skipped.
            retired->deleteLater();
        }
    }
    // Cleared before the early return below; otherwise the next rebuild would find pointers to
    // widgets already deleted.
    card_ = nullptr;
    rest_ = nullptr;
    const std::vector<Connection> connections = inputs_.model->connections(inputs_.implemented);
    const std::optional<Connection> shown = content::shownConnection(connections, selectedConnectionID_);
    showInPicker(connections, shown);
    shownWaits_ = shown && inputs_.model->isVerifying(shown->id) ? inputs_.model->requestWaits()
                                                                 : std::string();
    // With no connection to show, just the hidden picker is left on the page, and a later change
    // in the model can bring the rest back.
    if (!shown) {
        return;
    }
    // The card above the picker and the tabs below it are drawn again; the picker stays.
    card_ = summaryCard(*shown);
    // Position 0 puts the card above the picker, which stays in the column between rebuilds. rest_
    // is then appended, which gives the order card, picker, tabs.
    column_->insertWidget(0, card_);
    QVBoxLayout* stack = nullptr;
    rest_ = holder(this, 16, &stack);
    stack->addWidget(tabBar());
    // This is the member function, while content:: further up is the namespace alias. A name
    // before :: is looked up among namespaces and types alone, so the two can share it.
    stack->addWidget(content(*shown));
    column_->addWidget(rest_);
    card_->show();
    rest_->show();
    keptFocus_.restore();
}

// Builds the contents without a parent and wraps them in the hero surface at the end. On the way
// it stores the label with the relative time and the id it belongs to, which retellTimes uses
// between rebuilds. shownWaits_ must already be set for this connection.
QWidget* ProviderConnectedView::summaryCard(const Connection& connection) {
    using namespace provider_connected_view;
    const CatalogProvider& provider = inputs_.provider;
    QVBoxLayout* stack = nullptr;
    QWidget* body = holder(nullptr, 12, &stack);

    auto* first = new QWidget(body);
    QHBoxLayout* firstRow = kit::provider_ui::across(first, 12);
    firstRow->addWidget(new kit::ProviderMark(provider, 60, first), 0, Qt::AlignVCenter);
    QVBoxLayout* texts = nullptr;
    QWidget* textHolder = holder(first, 2, &texts);
    texts->addWidget(wrapped(qText(provider.name), kit::systemFont(23, kit::V1::Weight::semibold),
                             kit::V::text, textHolder));
    // Whether agents can use it now, as the broker decides: a verification counts for a
    // while, and only for the credential the broker verified for this connection.
    const ConnectionAgentUse use = inputs_.model->agentUse(connection, inputs_.now());
    // The chips are gathered before the row is made, because wrapRow takes its items all at once.
    // front() and back() name the chip just added.
    std::vector<QWidget*> chips{chip(content::stateChip(connection, use))};
    chips.front()->setObjectName(QStringLiteral("connected-state"));
    if (const std::optional<std::string> region = ProviderRegionChoice::label(connection.region, provider)) {
        chips.push_back(chip(qText(*region), kit::V1::accentText, "globe"));
        chips.back()->setObjectName(QStringLiteral("connected-region"));
    }
    texts->addWidget(wrapRow(chips));
    QLabel* line = wrapped(qText(content::connectedRelative(connection, inputs_.now(), &use)),
                           kit::V::meta.font(), kit::V::secondaryText, textHolder);
    line->setObjectName(QStringLiteral("connected-line"));
    connectedLine_ = line;
    linedConnectionID_ = connection.id;
    texts->addWidget(line);
    QLabel* agents = wrapped(qText(use.sentence(inputs_.now())), kit::V::meta.font(),
                             use.needsAttention() ? kit::V::warning : kit::V::secondaryText,
                             textHolder);
    agents->setObjectName(QStringLiteral("connected-agent-use"));
    texts->addWidget(agents);
    firstRow->addWidget(textHolder, 1);
    firstRow->addSpacing(12);
    // The id goes into the names of the action buttons, so those of one connection are told apart
    // from those of another after a change in the picker.
    const QString id = qText(connection.id.toString());
    auto* verify = symbolButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Verify again"),
                                QStringLiteral("connected.verify.") + id);
    // One verification at a time per connection: a second answer could land last and
    // overwrite what the first proved.
    kit::setButtonEnabled(verify, !inputs_.model->isVerifying(connection.id));
    kit::scrollsIntoViewWhenFocused(verify, QStringLiteral("connected.verify.") + id);
    // connection is captured by value: the parameter refers to a local of rebuild, which is gone
    // when the click comes.
    connect(verify, &QAbstractButton::clicked, this, [this, connection] {
        inputs_.model->verify(connection);
    });
    auto* another = symbolButton(QStringLiteral("plus"), QStringLiteral("Connect another"),
                                 QStringLiteral("connected.another.") + id);
    // Replaces the name symbolButton took from the title with one that says which provider's
    // account is meant.
    another->setAccessibleName(QStringLiteral("Connect another ") + qText(provider.name) +
                               QStringLiteral(" account"));
    kit::scrollsIntoViewWhenFocused(another, QStringLiteral("connected.another.") + id);
    connect(another, &QAbstractButton::clicked, this, [this] {
        // The callback is optional; without one the click does nothing. The replace and region
        // buttons of the connection tab have the same guard.
        if (inputs_.onConnect) {
            inputs_.onConnect(ConnectPanelPurpose::connect());
        }
    });
    // Offered just when the agent use computed for this draw allows it. The button goes in front
    // of the other two, so they keep their places at the right edge whether or not it is there.
    if (use.canPointBack) {
        auto* back = symbolButton(QStringLiteral("arrow.uturn.backward"),
                                  QStringLiteral("Point it back"),
                                  QStringLiteral("connected.point-back.") + id);
        back->setAccessibleDescription(QStringLiteral(
            "Points the connection back at the credential Quorvane verified for it"));
        kit::scrollsIntoViewWhenFocused(back, QStringLiteral("connected.point-back.") + id);
        connect(back, &QAbstractButton::clicked, this,
                [this, connection] { inputs_.model->pointBack(connection); });
        firstRow->addWidget(back, 0, Qt::AlignVCenter);
    }
    firstRow->addWidget(verify, 0, Qt::AlignVCenter);
    firstRow->addWidget(another, 0, Qt::AlignVCenter);
    stack->addWidget(first);
    // shownWaits_ is empty unless this connection is being verified, so the line and the
    // description appear while the Verify button is disabled and say what it waits for.
    if (!shownWaits_.empty()) {
        verify->setAccessibleDescription(qText(shownWaits_));
        stack->addWidget(waitsLine(shownWaits_, QStringLiteral("connected-verify-waits")));
    }

    if (provider.valueLine) {
        stack->addWidget(
            wrapped(qText(*provider.valueLine), kit::V::body.font(), kit::V::text, body));
    }
    std::vector<QWidget*> capabilities;
    if (provider.accessChip) {
        kit::Chip* access = chip(qText(*provider.accessChip), kit::V::accent, "key.fill");
        access->setAccessibleName(QStringLiteral("Access: ") + qText(*provider.accessChip));
        capabilities.push_back(access);
    }
    for (const CatalogCapabilityVerb& verb : provider.capabilityVerbs) {
        capabilities.push_back(chip(qText(verb.label), kit::V::secondaryText, verb.symbol));
    }
    if (const auto notProved = content::notProvedChip(provider, connection)) {
        kit::Chip* made = chip(qText(notProved->text), kit::V::warning, "questionmark.circle");
        made->setObjectName(QStringLiteral("connected-not-proved"));
        kit::setPlainToolTip(made, notProved->help);
        made->setAccessibleName(qText(notProved->accessibleName));
        capabilities.push_back(made);
    }
    // A provider may have no access chip, no verbs and nothing unproved. The row is then left out,
    // as an empty one would still add the stack's spacing.
    if (!capabilities.empty()) {
        stack->addWidget(wrapRow(capabilities));
    }

    auto* browse = new kit::SecondaryButton(QStringLiteral("Browse what's there"), true);
    browse->setObjectName(QStringLiteral("connected-browse"));
    browse->setAccessibleDescription(QStringLiteral(
        "Opens the Resources tab, which lists what this connection can see and lets you bind a "
        "row to an environment"));
    connect(browse, &QAbstractButton::clicked, this, [this] { setTab(Tab::resources); });
    auto* agent = new kit::SecondaryButton(QStringLiteral("Let an agent use it"), true);
    agent->setObjectName(QStringLiteral("connected-agent"));
    agent->setAccessibleDescription(QStringLiteral("Opens MCP setup in Settings"));
    connect(agent, &QAbstractButton::clicked, this, [this] { postSettings(SettingsSection::mcp); });
    std::vector<QWidget*> steps{browse, agent};
    // The note stands beside the two next steps and goes away with the first rebuild in which
    // isUnbound no longer holds for this connection.
    if (content::isUnbound(inputs_.model->state(), connection)) {
        QLabel* note = kit::plainLabel(qText(content::unboundNote), kit::V::meta.font(),
                                       kit::V::secondaryText);
        note->setObjectName(QStringLiteral("connected-unbound"));
        kit::setPlainToolTip(note, content::unboundHelp);
        steps.push_back(note);
    }
    stack->addWidget(wrapRow(steps));

    auto* card = new kit::ProviderHeroSurface(qText(provider.id), body);
    card->setObjectName(QStringLiteral("connected-summary"));
    card->setAccessibleName(qText(content::cardLabel(provider, connection, &use)));
    kit::accessibility::mark(card, kit::accessibility::Mark::Container);
    return card;
}

// Called once, from the constructor; rebuild does not replace this box as it does the card and the
// tabs. It starts empty and hidden, and showInPicker decides when it has something to offer.
QComboBox* ProviderConnectedView::connectionPicker() {
    auto* picker = new QComboBox(this);
    picker->setObjectName(QStringLiteral("connected-picker"));
    picker->setAccessibleName(QStringLiteral("Which ") + qText(inputs_.provider.name) +
                              QStringLiteral(" connection to show"));
    picker->hide();
    // activated reports the owner's picks and not setCurrentIndex, so showInPicker can move the
    // selection during a rebuild without starting another one.
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        selectConnection(UUID::parse(utf8(picker->itemData(index).toString())));
    });
    return picker;
}

void ProviderConnectedView::showInPicker(const std::vector<Connection>& connections,
                                         const std::optional<Connection>& shown) {
    // A choice needs at least two connections. With fewer the box is hidden and keeps its old
    // entries, which are compared with the model again before it is next shown.
    const bool several = shown.has_value() && connections.size() >= 2;
    if (several) {
        // Its entries are written again only when the connections or their names changed:
        // a list the owner holds open stays open while the page follows the model under it,
        // so a pick with the mouse lands where the keyboard's would.
        bool same = picker_->count() == static_cast<int>(connections.size());
        // Comparing the counts first keeps each index inside the box, and the loop ends at the
        // first difference. With two connections of which the second was renamed, row 0 matches,
        // row 1 has the same id but another name, and the list is written again.
        for (std::size_t index = 0; same && index < connections.size(); ++index) {
            const int at = static_cast<int>(index);
            same = picker_->itemData(at).toString() == qText(connections[index].id.toString()) &&
                   picker_->itemText(at) == kit::shownName(connections[index].label);
        }
        if (!same) {
            picker_->clear();
            for (const Connection& connection : connections) {
                picker_->addItem(kit::shownName(connection.label), qText(connection.id.toString()));
            }
        }
        // Done even when the entries were left alone, because the connection shown can change
        // while the list stays the same.
        picker_->setCurrentIndex(picker_->findData(qText(shown->id.toString())));
    }
    picker_->setVisible(several);
}

QWidget* ProviderConnectedView::tabBar() {
    std::vector<kit::ProviderPageTabs<Tab>::Tab> tabs;
    for (const Tab tab : ConnectedProviderContent::allTabs) {
        tabs.push_back({tab, qText(ConnectedProviderContent::title(tab)),
                        qText(ConnectedProviderContent::symbol(tab))});
    }
    // The chosen tab is kept in tab_, since setTab rebuilds the page and replaces this bar. The
    // first function lets the bar read the present choice, and the second stores a new one.
    auto* bar = new kit::ProviderPageTabs<Tab>(
        tabs,
        kit::afterClickSelection<Tab>(
            this, [this] { return tab_; }, [this](const Tab& tab) { setTab(tab); }),
        qText(inputs_.provider.name) + QStringLiteral(" connection tabs"));
    bar->setObjectName(QStringLiteral("connected-tabs"));
    return bar;
}

// There is no default case, so a compiler can point out a tab added to the enum but not handled
// here. The connection tab leaves the switch and ends at manage, which also gives the function a
// result on every path.
QWidget* ProviderConnectedView::content(const Connection& connection) {
    switch (tab_) {
        case Tab::documentation:
            return documentation(connection);
        case Tab::operations:
            return operations(connection);
        case Tab::projects:
            return projects(connection);
        case Tab::resources: {
            auto* panel = new kit::Panel(16);
            panel->setObjectName(QStringLiteral("connected-resources"));
            // The contents come from a factory in inputs_, so this view needs to know nothing of
            // how resources are listed. Without a factory the panel stays empty.
            if (inputs_.resources) {
                panel->setContent(inputs_.resources(*inputs_.model, inputs_.implemented));
            }
            return panel;
        }
        case Tab::activity:
            return activity(connection);
        case Tab::connection:
            break;
    }
    return manage(connection);
}

QWidget* ProviderConnectedView::documentation(const Connection& connection) {
    using namespace provider_connected_view;
    QVBoxLayout* stack = nullptr;
    QWidget* tab = tabPage(QStringLiteral("connected-documentation"), &stack);
    const ConnectionAgentUse use = inputs_.model->agentUse(connection, inputs_.now());
    // The card gets the addresses of connection and use, which do not outlive this rebuild: it may
    // read them while it is being made but must not keep them.
    stack->addWidget(
        new kit::ProviderOverviewCard(inputs_.provider, &connection, tab, &use, inputs_.now()));
    QVBoxLayout* access = nullptr;
    kit::Panel* panel = kit::provider_ui::panel(16, 10, &access);
    access->addWidget(new kit::RailHeader(QStringLiteral("Access and data")));
    access->addWidget(wrapped(qText(ConnectionCopy::minimumAccess(inputs_.implemented)),
                              kit::V::meta.font(), kit::V::secondaryText));
    QLabel* never = wrapped(qText(content::neverDoesLine(inputs_.provider)), kit::V::meta.font(),
                            kit::V::secondaryText);
    never->setObjectName(QStringLiteral("connected-never-does"));
    access->addWidget(never);
    stack->addWidget(panel);
    stack->addWidget(new kit::ProviderDocsSection(
        inputs_.provider, inputs_.opener ? *inputs_.opener : desktop::UrlOpener::shared(), tab));
    return tab;
}

// Draws the switches for one binding of this connection, then what its verification showed. The
// number of bindings shapes the first part: none gives a warning and switches that cannot be
// changed, one gives its switches, and two or more add a picker to choose between them.
QWidget* ProviderConnectedView::operations(const Connection& connection) {
    using namespace provider_connected_view;
    const QuorvaneMetadata& state = inputs_.model->state();
    QVBoxLayout* stack = nullptr;
    QWidget* tab = tabPage(QStringLiteral("connected-operations"), &stack);

    QVBoxLayout* allowed = nullptr;
    kit::Panel* panel = kit::provider_ui::panel(16, 12, &allowed);
    panel->setObjectName(QStringLiteral("allowed-operations"));
    allowed->addWidget(header(
        QStringLiteral("Allowed operations"),
        QStringLiteral("The adapter can perform exactly these. An agent may only request one that "
                       "a binding allows, in the project and environment that binding names, and "
                       "each request is still approved here.")));
    const std::vector<Binding> bindings = content::connectionBindings(state, connection.id);
    const std::optional<Binding> selected = content::selectedBinding(bindings, policyBindingID_);
    if (bindings.empty()) {
        QLabel* none =
            wrapped(qText(ConnectPanelErrors::noBindingsYet), kit::V::body.font(), kit::V::warning);
        none->setObjectName(QStringLiteral("operations-no-binding"));
        allowed->addWidget(none);
    } else if (bindings.size() >= 2) {
        auto* picker = new QComboBox;
        picker->setObjectName(QStringLiteral("operations-binding"));
        picker->setAccessibleName(QStringLiteral("Which binding these switches change"));
        for (const Binding& binding : bindings) {
            picker->addItem(qText(ProviderBindingForm::scopeLabel(binding, state)),
                            qText(binding.id.toString()));
        }
        // Relies on selectedBinding giving a value when the list is not empty; here it holds at
        // least two bindings.
        picker->setCurrentIndex(picker->findData(qText(selected->id.toString())));
        connect(picker, &QComboBox::activated, this, [this, picker](int index) {
            setPolicyBinding(UUID::parse(utf8(picker->itemData(index).toString())));
        });
        allowed->addWidget(picker);
    }
    if (selected) {
        QLabel* policy = wrapped(qText(content::policyLine(*selected, state)), kit::V::micro.font(),
                                 kit::V::secondaryText);
        policy->setObjectName(QStringLiteral("operations-policy"));
        allowed->addWidget(policy);
    }
    for (const ConnectorOperationRow& row : ProviderOperationProjection::rows(inputs_.provider)) {
        // The operation's switch: on while the selected binding allows it, editable only with
        // a binding, and locked by the row itself for every admin operation. A change goes to
        // the model, and the tab is drawn again from what it stored, so a refused change
        // leaves the switch where it was.
        std::function<void(bool)> setOn;
        // Left empty without a binding, since there would be no set of operations to change.
        if (selected) {
            // The binding and the operation are copied, because selected and row end with this
            // method while the switch lives on.
            setOn = [this, binding = *selected, operation = row.operation](bool on) {
                // The model takes the whole new set and not the single change, so the set is made
                // from the binding as drawn: with two operations allowed, switching one off sends
                // a set that holds the other. insert and erase do nothing if the set already
                // agrees with the switch.
                std::set<Operation> next = binding.allowedOperations;
                if (on) {
                    next.insert(operation);
                } else {
                    next.erase(operation);
                }
                inputs_.model->updateAllowedOperations(binding, next, inputs_.provider,
                                                       [this](bool) { rebuild(); });
                // The model refuses an empty set at once and calls back only for a change
                // it started, so the switch is put back to the stored policy on the next
                // turn either way; a stored change turns it again when it lands.
                QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
            };
        }
        auto* toggleRow = new kit::V1OperationToggleRow(
            row, selected && selected->allowedOperations.contains(row.operation),
            selected.has_value(), false, std::move(setOn));
        toggleRow->toggle()->setObjectName(QStringLiteral("operation-") + qText(row.id()));
        allowed->addWidget(toggleRow);
    }
    // The sources belong to the binding whose switches are shown, so this section follows the
    // binding picker above it.
    if (selected && content::deliveryAllowed(*selected)) {
        allowed->addWidget(agentSources(*selected, connection));
    }
    stack->addWidget(panel);

    // A connection without a verification has no evidence to list, and the whole panel is left
    // out.
    if (connection.verification) {
        const ConnectionVerification& verification = *connection.verification;
        QVBoxLayout* verified = nullptr;
        kit::Panel* proof = kit::provider_ui::panel(16, 8, &verified);
        proof->setObjectName(QStringLiteral("verified-capabilities"));
        // The count of maxAge is divided by 60 for the sentence, so it has to be in seconds: a
        // count of 900 reads as 15 minutes. Because the number comes from the constant, the words
        // follow when the limit changes.
        verified->addWidget(header(
            QStringLiteral("Verified capabilities"),
            QStringLiteral("Verification tests one request, not every provider permission. Other "
                           "reads are checked on first use and refused with the minimum-permission "
                           "message if access is missing. Evidence expires %1 minutes after it is "
                           "taken, or when a covering auto-allow grant expires, whichever is later; "
                           "a bound action checks again.")
                .arg(ConnectionVerification::maxAge.count() / 60)));
        std::vector<QWidget*> attested;
        for (const std::string& name : content::attestedChips(verification)) {
            attested.push_back(chip(qText(name), kit::V::accent, ""));
        }
        verified->addWidget(wrapRow(attested));
        const std::vector<std::string> unexercised = content::unexercisedChips(inputs_.provider, verification);
        // The sentence about first use belongs to these chips; with nothing left unexercised
        // neither is shown.
        if (!unexercised.empty()) {
            std::vector<QWidget*> reads;
            for (const std::string& name : unexercised) {
                reads.push_back(chip(qText(name), kit::V::secondaryText, ""));
            }
            verified->addWidget(wrapRow(reads));
            verified->addWidget(wrapped(QStringLiteral("Other reads are checked on first use."),
                                        kit::V::micro.font(), kit::V::secondaryText));
        }
        // The note explains the chip, so it is asked for just when there is a chip.
        if (const std::optional<std::string> kind = content::tokenKindChip(inputs_.provider)) {
            kit::Chip* made = chip(qText(*kind), kit::V1::accentText, "key");
            made->setObjectName(QStringLiteral("verified-token-kind"));
            verified->addWidget(made, 0, Qt::AlignLeft);
            if (const auto note = content::tokenKindNote(inputs_.provider)) {
                verified->addWidget(
                    wrapped(qText(*note), kit::V::micro.font(), kit::V::secondaryText));
            }
        }
        verified->addWidget(wrapped(qText(content::scopeStatusLine(verification)),
                                    kit::V::micro.font(), kit::V::secondaryText));
        stack->addWidget(proof);
    }
    return tab;
}

// Lists the vault items an agent may deliver through this binding, then a row for allowing
// another. An item picked but not yet allowed is kept in agentSourceToAllow_, so that it survives
// the rebuilds in between, and sourcesBindingID_ records the binding it was picked for.
QWidget* ProviderConnectedView::agentSources(const Binding& binding, const Connection& connection) {
    using namespace provider_connected_view;
    const QuorvaneMetadata& state = inputs_.model->state();
    // A pick made for one binding must not carry over to the next. Without this reset, changing
    // the binding could leave Allow enabled for an item chosen with the other binding in mind.
    if (sourcesBindingID_ != binding.id) {
        sourcesBindingID_ = binding.id;
        agentSourceToAllow_.reset();
    }
    QVBoxLayout* stack = nullptr;
    QWidget* section = holder(nullptr, 8, &stack);
    section->setObjectName(QStringLiteral("agent-sources"));
    stack->addWidget(new kit::V1RowDivider);
    stack->addWidget(new kit::RailHeader(QStringLiteral("Sources an agent may deliver")));
    stack->addWidget(wrapped(
        QStringLiteral("An agent asking to deliver a credential through this binding may name only "
                       "these vault items, and you approve every delivery on this computer. You can deliver "
                       "any item yourself from the environment card."),
        kit::V::meta.font(), kit::V::secondaryText));
    const std::vector<VaultItem> sources = content::allowedSources(state, binding);
    if (sources.empty()) {
        stack->addWidget(wrapped(QStringLiteral("None yet: an agent cannot deliver from this binding."),
                                 kit::V::meta.font(), kit::V::secondaryText));
    }
    for (const VaultItem& item : sources) {
        auto* row = new QWidget;
        QHBoxLayout* layout = kit::provider_ui::across(row, 8);
        layout->addWidget(
            kit::plainLabel(kit::shownName(item.label), kit::V::body.font(), kit::V::text, row), 1);
        auto* withdraw = button(QStringLiteral("Withdraw"), QStringLiteral("withdraw-source"));
        withdraw->setAccessibleName(QStringLiteral("Withdraw ") + kit::shownName(item.label) +
                                    QStringLiteral(" from the sources an agent may deliver"));
        connect(withdraw, &QAbstractButton::clicked, this,
                [this, binding, item] { inputs_.model->disallowAgentSource(binding, item); });
        layout->addWidget(withdraw);
        stack->addWidget(row);
    }
    const std::vector<VaultItem> candidates = content::sourceCandidates(state, binding, connection);
    // With no candidate left the whole row is dropped, so the picker has at least one item besides
    // its first entry.
    if (!candidates.empty()) {
        auto* row = new QWidget;
        QHBoxLayout* layout = kit::provider_ui::across(row, 8);
        auto* picker = new QComboBox(row);
        picker->setObjectName(QStringLiteral("allow-source-picker"));
        picker->setAccessibleName(QStringLiteral("Vault item to allow as a source an agent may deliver"));
        picker->addItem(QStringLiteral("Allow an item\u2026"), QString());
        for (const VaultItem& item : candidates) {
            picker->addItem(kit::shownName(item.label), qText(item.id.toString()));
        }
        // No pick gives row 0. A pick that findData does not find gives -1 and falls back to row 0
        // too, for example when the item is no longer a candidate.
        const int chosen =
            agentSourceToAllow_ ? picker->findData(qText(agentSourceToAllow_->toString())) : 0;
        picker->setCurrentIndex(chosen < 0 ? 0 : chosen);
        layout->addWidget(picker, 1);
        auto* allow = button(QStringLiteral("Allow"), QStringLiteral("allow-source"));
        allow->setEnabled(agentSourceToAllow_.has_value());
        // A pick changes nothing but the Allow button, so this is done in place without a rebuild.
        // The first entry has empty data, which clears the pick and disables the button again.
        connect(picker, &QComboBox::activated, this, [this, picker, allow](int index) {
            const QString id = picker->itemData(index).toString();
            agentSourceToAllow_ = id.isEmpty() ? std::nullopt : UUID::parse(utf8(id));
            allow->setEnabled(agentSourceToAllow_.has_value());
        });
        // The click looks for the picked id among the candidates as they were when the row was
        // drawn, because the model is given the whole item and not its id. If none matches,
        // nothing is sent.
        connect(allow, &QAbstractButton::clicked, this, [this, binding, candidates] {
            for (const VaultItem& item : candidates) {
                if (agentSourceToAllow_ && item.id == *agentSourceToAllow_) {
                    // Cleared before the model is called: a change it publishes may redraw the
                    // page during the call, and that draw should already show no pick.
                    agentSourceToAllow_.reset();
                    inputs_.model->allowAgentSource(binding, item);
                    // Redrawn here as well, so the picker goes back to its first entry even if the
                    // model publishes no change.
                    rebuild();
                    return;
                }
            }
        });
        layout->addWidget(allow);
        stack->addWidget(row);
    }
    return section;
}

QWidget* ProviderConnectedView::projects(const Connection& connection) {
    using namespace provider_connected_view;
    const QuorvaneMetadata& state = inputs_.model->state();
    QVBoxLayout* stack = nullptr;
    QWidget* tab = tabPage(QStringLiteral("connected-projects"), &stack);
    QVBoxLayout* list = nullptr;
    kit::Panel* panel = kit::provider_ui::panel(16, 12, &list);
    list->addWidget(new kit::RailHeader(QStringLiteral("Project environments using this connection")));
    const std::vector<Binding> bindings = content::connectionBindings(state, connection.id);
    if (bindings.empty()) {
        QLabel* none =
            wrapped(qText(content::noBindingsText()), kit::V::body.font(), kit::V::secondaryText);
        none->setObjectName(QStringLiteral("projects-no-binding"));
        list->addWidget(none);
    }
    for (const Binding& binding : bindings) {
        QHBoxLayout* layout = nullptr;
        QWidget* row = raisedRow(&layout);
        row->setObjectName(QStringLiteral("project-binding"));
        QWidget* glyph = kit::symbolView(QStringLiteral("folder.fill"), kit::V::meta.pixelSize,
                                         QFont::Normal, kit::V::accent, row);
        // The glyph is as tall as one line of body text, so at the top of the row it stands beside
        // the first line and not in the middle of all the lines.
        glyph->setFixedHeight(QFontMetrics(kit::V::body.font()).height());
        layout->addWidget(glyph, 0, Qt::AlignTop);
        QVBoxLayout* texts = nullptr;
        QWidget* textHolder = holder(row, 1, &texts);
        texts->addWidget(kit::plainLabel(qText(ProviderBindingForm::scopeLabel(binding, state)),
                                         kit::V::body.font(), kit::V::text, textHolder));
        texts->addWidget(
            wrapped(qText(ProviderBindingForm::operationLabels(binding.allowedOperations)),
                    kit::V::meta.font(), kit::V::secondaryText, textHolder));
        if (const std::optional<std::string> destination = content::destinationLine(binding)) {
            texts->addWidget(
                wrapped(qText(*destination), kit::V::micro.font(), kit::V::warning, textHolder));
        }
        if (content::isProduction(state, binding)) {
            texts->addWidget(kit::plainLabel(QStringLiteral("Production environment."), kit::V::micro.font(),
                                             kit::V::danger, textHolder));
        }
        layout->addWidget(textHolder, 1);
        auto* remove = button(QStringLiteral("Remove"), QStringLiteral("project-binding-remove"));
        // Asks the model and leaves the row alone; the row goes when the model's state has changed
        // and the tab is drawn again.
        connect(remove, &QAbstractButton::clicked, this,
                [this, binding] { inputs_.model->requestRemove(binding); });
        layout->addWidget(remove, 0, Qt::AlignTop);
        row->setAccessibleName(qText(ProviderBindingForm::scopeLabel(binding, state)));
        // Marked as a container because the row holds a button that has to be reachable on its
        // own. The rows of the activity tab hold no control and are marked as one element.
        kit::accessibility::mark(row, kit::accessibility::Mark::Container);
        list->addWidget(row);
    }
    stack->addWidget(panel);
    // The form is given the provider and the model but not the connection shown above, so the
    // owner picks a connection inside the form, and it may be another one of the same provider.
    stack->addWidget(new ProviderBindingSection(inputs_.provider, inputs_.implemented, *inputs_.model, tab));
    return tab;
}

QWidget* ProviderConnectedView::activity(const Connection& connection) {
    using namespace provider_connected_view;
    QVBoxLayout* list = nullptr;
    kit::Panel* panel = kit::provider_ui::panel(16, 12, &list);
    panel->setObjectName(QStringLiteral("connected-activity"));
    list->addWidget(new kit::RailHeader(QStringLiteral("Activity for this connection")));
    list->addWidget(wrapped(QStringLiteral("Locally recorded receipts and policy revisions. They hold "
                                           "decisions and bounded results, never a request body or a "
                                           "credential value."),
                            kit::V::meta.font(), kit::V::secondaryText));
    const std::vector<AuditEvent> events = content::events(inputs_.model->state(), connection.id);
    if (events.empty()) {
        // The sentence is this program's own, its flag written as code.
        QLabel* none = kit::plainLabel(QString(), kit::V::body.font(), kit::V::secondaryText);
        kit::setOwnMarkdown(none, content::noActivityText());
        none->setWordWrap(true);
        none->setObjectName(QStringLiteral("activity-empty"));
        list->addWidget(none);
    }
    // The rows keep the order in which content::events returns them; nothing is sorted or cut
    // here.
    for (const AuditEvent& event : events) {
        QHBoxLayout* layout = nullptr;
        QWidget* row = raisedRow(&layout);
        row->setObjectName(QStringLiteral("activity-event"));
        // Marked as every place a receipt shows marks it: the owner's no in the danger tint.
        QWidget* glyph = kit::receiptMark(ReceiptLine(event), kit::V::body.pixelSize, row);
        layout->addWidget(glyph, 0, Qt::AlignTop);
        QVBoxLayout* texts = nullptr;
        QWidget* textHolder = holder(row, 1, &texts);
        QLabel* operation =
            kit::plainLabel(qText(ReceiptLine::operationTitle(event.operation)), kit::V::body.font(),
                            kit::V::text, textHolder);
        operation->setObjectName(QStringLiteral("activity-operation"));
        texts->addWidget(operation);
        texts->addWidget(wrapped(qText(content::eventLine(event)), kit::V::meta.font(),
                                 kit::V::secondaryText, textHolder));
        layout->addWidget(textHolder, 1);
        layout->addWidget(kit::plainLabel(qText(content::eventDate(event)), kit::V::meta.font(),
                                          kit::V::secondaryText, row),
                          0, Qt::AlignTop);
        // The row is announced as a whole, so its name joins three texts: the operation as
        // recorded, not the title drawn above, then the event's line and its date.
        row->setAccessibleName(qText(event.operation + ", " + content::eventLine(event) + ", " +
                                     content::eventDate(event)));
        kit::accessibility::mark(row, kit::accessibility::Mark::Element);
        list->addWidget(row);
    }
    return panel;
}

// Looks after the connection itself: its details and actions, then deliveries where the caller
// supplies them, and the disconnect panel last. The verify button here and the one on the card
// call the same model method, and both take their enabled state from isVerifying in the same
// rebuild.
QWidget* ProviderConnectedView::manage(const Connection& connection) {
    using namespace provider_connected_view;
    const CatalogProvider& provider = inputs_.provider;
    const QuorvaneMetadata& state = inputs_.model->state();
    QVBoxLayout* stack = nullptr;
    QWidget* tab = tabPage(QStringLiteral("connected-connection"), &stack);

    QVBoxLayout* details = nullptr;
    kit::Panel* panel = kit::provider_ui::panel(16, 12, &details);
    details->addWidget(new kit::RailHeader(QStringLiteral("Connection")));
    const ConnectionAgentUse use = inputs_.model->agentUse(connection, inputs_.now());
    for (const ConnectedProviderContent::Row& row :
         content::connectionRows(provider, connection, state, use.sentence(inputs_.now()), &use)) {
        auto* labelled = new kit::LabeledRow(qText(row.label), qText(row.value));
        // The name is derived from the label so that a single row can be found: a label Last
        // checked would give row-last-checked. Rewording a label therefore renames its widget.
        labelled->setObjectName(QStringLiteral("row-") +
                                qText(row.label).toLower().replace(' ', '-'));
        details->addWidget(labelled);
    }
    auto* actions = new QWidget;
    QHBoxLayout* actionRow = kit::provider_ui::across(actions, 8);
    auto* verify = button(QStringLiteral("Verify again"), QStringLiteral("manage-verify"));
    kit::setButtonEnabled(verify, !inputs_.model->isVerifying(connection.id));
    connect(verify, &QAbstractButton::clicked, this, [this, connection] { inputs_.model->verify(connection); });
    actionRow->addWidget(verify);
    auto* replace = button(QStringLiteral("Replace credential"), QStringLiteral("manage-replace"));
    replace->setAccessibleDescription(QStringLiteral("Reopens the connection panel so a new value can be saved"));
    // Copies just the id, which is all the purpose needs, unlike the verify handler, which passes
    // the whole connection.
    connect(replace, &QAbstractButton::clicked, this, [this, id = connection.id] {
        if (inputs_.onConnect) {
            inputs_.onConnect(ConnectPanelPurpose::replaceCredential(id));
        }
    });
    actionRow->addWidget(replace);
    // With one region or none there is nothing to change to, so the button is left out.
    if (provider.regions.size() > 1) {
        auto* region = button(QStringLiteral("Change region"), QStringLiteral("manage-region"));
        region->setAccessibleDescription(QStringLiteral(
            "Reopens the connection panel to pick another documented region and give the credential "
            "issued for it"));
        connect(region, &QAbstractButton::clicked, this, [this, id = connection.id] {
            if (inputs_.onConnect) {
                inputs_.onConnect(ConnectPanelPurpose::reconnectRegion(id));
            }
        });
        actionRow->addWidget(region);
    }
    if (const std::optional<ProviderCredentialPage> page = credentialPage(provider)) {
        auto* open =
            button(qText(page->title(provider.name)), QStringLiteral("manage-credential-page"));
        // The text is made once and used both in the description and for the click, so the address
        // announced is the one opened.
        const QString address = qText(page->doc.url.absoluteString());
        open->setAccessibleDescription(QStringLiteral("Opens ") + address + QStringLiteral(" in your browser"));
        connect(open, &QAbstractButton::clicked, this, [this, address] {
            (inputs_.opener ? *inputs_.opener : desktop::UrlOpener::shared()).open(QUrl(address));
        });
        actionRow->addWidget(open);
    }
    actionRow->addStretch(1);
    details->addWidget(actions);
    // rebuild has set shownWaits_ for this same connection, so the reason for waiting is given
    // here just as on the card.
    if (!shownWaits_.empty()) {
        verify->setAccessibleDescription(qText(shownWaits_));
        details->addWidget(waitsLine(shownWaits_, QStringLiteral("manage-verify-waits")));
    }
    details->addWidget(wrapped(qText(content::revocationNote(provider)), kit::V::micro.font(),
                               kit::V::secondaryText));
    if (const std::optional<std::string> warning = content::regionWarning(provider)) {
        details->addWidget(wrapped(qText(*warning), kit::V::micro.font(), kit::V::secondaryText));
    }
    details->addWidget(
        wrapped(qText(content::reverifyNote()), kit::V::micro.font(), kit::V::secondaryText));
    stack->addWidget(panel);

    // Like the resources, the deliveries come from a factory the caller may leave out, and then
    // this section is missing altogether.
    if (inputs_.deliveries) {
        stack->addWidget(inputs_.deliveries(*inputs_.model, connection.id));
    }
    stack->addWidget(disconnectPanel(connection, content::connectionBindings(state, connection.id)));
    return tab;
}

// Spells out what disconnecting affects and draws the button disabled unless the stored text
// confirms the connection's name. The click removes nothing here; it asks the model through
// requestRemove.
QWidget* ProviderConnectedView::disconnectPanel(const Connection& connection,
                                                const std::vector<Binding>& bindings) {
    using namespace provider_connected_view;
    const CatalogProvider& provider = inputs_.provider;
    const QuorvaneMetadata& state = inputs_.model->state();
    auto* panel = new DangerPanel;
    panel->setObjectName(QStringLiteral("disconnect-panel"));
    QVBoxLayout* stack = panel->contentLayout();
    stack->setSpacing(8);
    stack->addWidget(symbolLine("bolt.horizontal.circle.fill",
                                QStringLiteral("Disconnect ") + qText(provider.name),
                                kit::V::cardTitle.font(), kit::V::danger));
    // Stays empty when no vault item in the state has the id the connection refers to, and
    // effectSentence is then given no label.
    std::optional<std::string> itemLabel;
    for (const VaultItem& item : state.vaultItems) {
        if (item.id == connection.vaultItemID) {
            itemLabel = item.label;
            break;
        }
    }
    QLabel* effect =
        wrapped(qText(content::effectSentence(bindings.size(),
                                              content::sourceCount(state, bindings), itemLabel)),
                kit::V::body.font(), kit::V::text);
    effect->setObjectName(QStringLiteral("disconnect-effect"));
    stack->addWidget(effect);
    if (!bindings.empty()) {
        QVBoxLayout* list = nullptr;
        QWidget* listHolder = holder(nullptr, 2, &list);
        list->addWidget(kit::plainLabel(QStringLiteral("These bindings stop existing:"), kit::V::micro.font(),
                                        kit::V::secondaryText, listHolder));
        for (const Binding& binding : bindings) {
            list->addWidget(kit::plainLabel(
                QStringLiteral("\u00B7 ") + qText(ProviderBindingForm::scopeLabel(binding, state)),
                kit::V::meta.font(), kit::V::secondaryText, listHolder));
        }
        stack->addWidget(listHolder);
    }
    stack->addWidget(
        wrapped(qText(content::revocationWarning(provider)), kit::V::meta.font(), kit::V::warning));
    QVBoxLayout* field = nullptr;
    QWidget* fieldHolder = holder(nullptr, 6, &field);
    field->addWidget(new kit::V1FieldLabel(QStringLiteral("Type \u201C") +
                                               kit::shownName(connection.label) +
                                               QStringLiteral("\u201D to confirm"),
                                           fieldHolder));
    // Filled from the stored text because a rebuild, which a change in the model can cause at any
    // time, replaces this field; otherwise a half-typed name would vanish.
    auto* confirmation = new QLineEdit(qText(disconnectConfirmation_), fieldHolder);
    confirmation->setObjectName(QStringLiteral("disconnect-confirmation"));
    confirmation->setPlaceholderText(kit::shownName(connection.label));
    confirmation->setAccessibleName(QStringLiteral("Type the connection name to enable Disconnect"));
    kit::applyV1TextFieldStyle(confirmation);
    field->addWidget(confirmation);
    stack->addWidget(fieldHolder);
    auto* disconnect = button(QStringLiteral("Disconnect from Quorvane"), QStringLiteral("disconnect"));
    disconnect->setAccessibleDescription(
        QStringLiteral("Asks for one more confirmation and names everything the removal affects"));
    // The owner types the name as it is shown, not as the document may pad it.
    const std::string shownLabel = utf8(kit::shownName(connection.label));
    // The same test as in the slot below, made here so that a field filled again by a rebuild and
    // its button agree from the start.
    disconnect->setEnabled(content::confirms(disconnectConfirmation_, shownLabel));
    // Each edit is checked against a copy of the name shown in the prompt above. If the connection
    // is renamed in the model, the rebuild that follows draws a new prompt and a new slot with the
    // new name.
    connect(confirmation, &QLineEdit::textEdited, this,
            [this, disconnect, label = shownLabel](const QString& text) {
                disconnectConfirmation_ = utf8(text);
                disconnect->setEnabled(content::confirms(disconnectConfirmation_, label));
            });
    connect(disconnect, &QAbstractButton::clicked, this, [this, connection, confirmation] {
        inputs_.model->requestRemove(connection);
        // clear() does not emit textEdited, so the stored text is emptied by hand. Left in place,
        // it would put the confirmed name back into the field at the next rebuild and enable the
        // button with it.
        disconnectConfirmation_.clear();
        confirmation->clear();
    });
    stack->addWidget(disconnect, 0, Qt::AlignLeft);
    return panel;
}

}  // namespace quorvane::pages
