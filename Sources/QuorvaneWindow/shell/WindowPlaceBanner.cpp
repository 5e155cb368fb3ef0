#include "QuorvaneWindow/shell/WindowPlaceBanner.hpp"

#include <unistd.h>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "QuorvanePlatform/ProcessEnding.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"
#include "QuorvaneWindow/desktop/OtherWindows.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/FittedNames.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/workspace/NamedProcesses.hpp"

namespace quorvane::shell {

namespace V = kit::V;

std::string WindowPlaceBanner::installedExecutable() {
    const auto self = platform::readProcess(::getpid());
    return self ? self->executablePath : std::string();
}

WindowPlaceBanner::WindowPlaceBanner(WorkspaceModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("window-place-banner"));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    // No taller than its words need (sizeHint, at the width it has), so the page below keeps
    // the rest.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* outer = new QVBoxLayout(this);
    // At the edges of the page's cards below it.
    outer->setContentsMargins(20, 16, 20, 0);
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("card"));
    outer->addWidget(card);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto* symbol = kit::symbolView(QStringLiteral("exclamationmark.triangle.fill"), 14,
                                   QFont::Normal, V::warning, card);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    QFont bold = V::body.font();
    bold.setWeight(QFont::DemiBold);
    title_ = new kit::CutWordsLabel({}, bold, V::text, card);
    title_->setObjectName(QStringLiteral("title"));
    detail_ = new kit::CutWordsLabel({}, V::meta.font(), V::secondaryText, card);
    detail_->setObjectName(QStringLiteral("detail"));
    outcome_ = new kit::CutWordsLabel({}, V::meta.font(), V::text, card);
    outcome_->setObjectName(QStringLiteral("outcome"));
    outcome_->hide();
    offers_ = new QWidget(card);
    offers_->setObjectName(QStringLiteral("offers"));
    auto* lines = new QVBoxLayout(offers_);
    lines->setContentsMargins(0, 4, 0, 0);
    lines->setSpacing(6);
    offers_->hide();
    words->addWidget(title_);
    words->addWidget(detail_);
    words->addWidget(offers_);
    words->addWidget(outcome_);
    row->addLayout(words, 1);
    show_ = new kit::SecondaryButton({}, true, card);
    show_->setObjectName(QStringLiteral("show"));
    row->addWidget(show_, 0, Qt::AlignTop);
    connect(show_, &QAbstractButton::clicked, this, [this] {
        if (notice_ && notice_->showsWindow != 0) {
            showIt(notice_->showsWindow);
        } else if (notice_ && notice_->showsPrompt != 0) {
            model_.bringPromptForward(notice_->showsPrompt);
        }
    });
    end_ = new kit::SecondaryButton({}, true, card);
    end_->setObjectName(QStringLiteral("end"));
    row->addWidget(end_, 0, Qt::AlignTop);
    connect(end_, &QAbstractButton::clicked, this, [this] {
        if (notice_) {
            endThem(notice_->ends);
        }
    });
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects.testFlag(WorkspaceModel::ActivityAspect)) {
            refresh();
        }
    });
    refresh();
}

void WindowPlaceBanner::refresh() {
    const auto& beside = model_.promptsBeside();
    const std::optional<LinkHolder>& holder = model_.linkHolder();
    // Each process read once, as it is first named; those no longer named are forgotten.
    std::map<pid_t, Read> read;
    std::vector<NamedProcess> named;
    const auto readOnce = [&](pid_t process) {
        if (read.contains(process)) {
            return;
        }
        if (auto known = read_.find(process); known != read_.end()) {
            read.emplace(*known);
        } else {
            Read fresh;
            fresh.named = readNamedProcess(process, &fresh.started);
            read.emplace(process, std::move(fresh));
        }
        named.push_back(read.at(process).named);
    };
    for (const platform::StandingProcess& process : beside) {
        if (process.place == platform::StandingProcess::Place::window) {
            readOnce(process.process);
        }
    }
    const std::optional<LinkHolder>& besideHolder = model_.besideHolder();
    for (const std::optional<LinkHolder>* each : {&holder, &besideHolder}) {
        if (*each && (*each)->process > 0) {
            readOnce((*each)->process);
            // Its start time as the look found it, by the socket it holds.
            if ((*each)->started != 0) {
                read.at((*each)->process).started = (*each)->started;
            }
        }
    }
    read_ = std::move(read);
    static const std::string installed = installedExecutable();
    notice_ = WindowPlaceNotice::of(beside, model_.waitingPrompts(), named, installed, holder,
                                    besideHolder);
    // What the last press came to is said for a while whatever happens meanwhile (the
    // processes it ended are gone, and with them what the banner said of them), and on while
    // the banner still names one it was about.
    if (std::chrono::steady_clock::now() >= saidUntil_ &&
        (!notice_ || std::none_of(saidOf_.begin(), saidOf_.end(), [&](pid_t process) {
             return read_.contains(process);
         }))) {
        said_.clear();
        saidOf_.clear();
    }
    if (!notice_ && said_.empty()) {
        offer({});
        hide();
        return;
    }
    if (!notice_) {
        // Only what the press came to: nothing else is named.
        title_->setFullText(qText(said_));
        title_->show();
        detail_->hide();
        outcome_->hide();
        end_->hide();
        show_->hide();
        offer({});
        setAccessibleName(qText(said_));
        show();
        updateGeometry();
        return;
    }
    title_->setFullText(qText(notice_->title));
    detail_->show();
    detail_->setFullText(qText(notice_->detail));
    outcome_->setFullText(qText(said_));
    outcome_->setVisible(!said_.empty());
    const bool several = !notice_->offers.empty();
    const std::string button = ending_ && !notice_->ends.empty() ? std::string("Ending\u2026")
                                                                 : notice_->endButton;
    end_->setText(qText(button));
    end_->setAccessibleName(qText(button));
    kit::setPlainToolTip(end_, WindowPlaceNotice::endHint);
    end_->setVisible(!several && !notice_->ends.empty());
    end_->updateGeometry();
    show_->setText(qText(notice_->showButton));
    show_->setAccessibleName(qText(notice_->showButton));
    kit::setPlainToolTip(show_, notice_->showsWindow != 0 ? WindowPlaceNotice::showWindowHint
                                                          : WindowPlaceNotice::showPromptHint);
    show_->setVisible(!several && !notice_->showButton.empty());
    show_->updateGeometry();
    offer(notice_->offers);
    setAccessibleName(qText(notice_->title));
    show();
    updateGeometry();
}

void WindowPlaceBanner::say(std::string sentence, std::vector<pid_t> about) {
    said_ = std::move(sentence);
    saidOf_ = std::move(about);
    saidUntil_ = said_.empty() ? std::chrono::steady_clock::time_point{}
                               : std::chrono::steady_clock::now() + saidFor;
    if (!said_.empty()) {
        lookAgainWhenSaid();
    }
    refresh();
}

void WindowPlaceBanner::lookAgainWhenSaid() {
    // Looked at again once its time is over. A timer may fire a little before the time it
    // was given, and a look then would keep the sentence with nothing to look again later:
    // it waits on for what is left.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(saidUntil_ -
                                                                   std::chrono::steady_clock::now());
    QTimer::singleShot(std::max(left, std::chrono::milliseconds(1)), this, [this] {
        if (!said_.empty() && std::chrono::steady_clock::now() < saidUntil_) {
            lookAgainWhenSaid();
            return;
        }
        refresh();
    });
}

void WindowPlaceBanner::offer(const std::vector<WindowPlaceNotice::Offer>& offers) {
    auto* lines = static_cast<QVBoxLayout*>(offers_->layout());
    if (offers != offered_) {
        offered_ = offers;
        while (QLayoutItem* item = lines->takeAt(0)) {
            // Later: the press that changed them may still be on its way out of a button.
            if (QWidget* gone = item->widget()) {
                gone->hide();
                gone->deleteLater();
            }
            delete item;
        }
        for (const WindowPlaceNotice::Offer& each : offered_) {
            const QString id = QString::number(each.ends.empty() ? 0 : each.ends.front());
            auto* line = new QWidget(offers_);
            line->setObjectName(QStringLiteral("offer-") + id);
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            auto* who = new kit::CutWordsLabel(qText(each.who), V::meta.font(), V::text, line);
            row->addWidget(who, 1, Qt::AlignVCenter);
            if (each.showsWindow != 0) {
                auto* show = new kit::SecondaryButton(qText(WindowPlaceNotice::showWindowButton), true, line);
                show->setObjectName(QStringLiteral("show-") + id);
                show->setAccessibleName(qText(std::string(WindowPlaceNotice::showWindowButton) +
                                              ", process " + std::to_string(each.showsWindow)));
                kit::setPlainToolTip(show, WindowPlaceNotice::showWindowHint);
                connect(show, &QAbstractButton::clicked, this,
                        [this, window = each.showsWindow] { showIt(window); });
                row->addWidget(show, 0, Qt::AlignVCenter);
            }
            auto* end = new kit::SecondaryButton(qText(each.endButton), true, line);
            end->setObjectName(QStringLiteral("end-") + id);
            end->setAccessibleName(qText(each.endButton));
            kit::setPlainToolTip(end, WindowPlaceNotice::endHint);
            connect(end, &QAbstractButton::clicked, this, [this, ends = each.ends] { endThem(ends); });
            row->addWidget(end, 0, Qt::AlignVCenter);
            lines->addWidget(line);
        }
    }
    // While a press is being ended, every End says so and does nothing more.
    for (QAbstractButton* end : offers_->findChildren<QAbstractButton*>()) {
        if (end->objectName().startsWith(QStringLiteral("end-"))) {
            end->setEnabled(!ending_);
        }
    }
    offers_->setVisible(!offered_.empty());
}

void WindowPlaceBanner::showIt(pid_t window) {
    if (!notice_ || window == 0) {
        return;
    }
    // What may be the owner's other Quorvane window comes forward, from whatever workspace it
    // is on; nothing is ended.
    using Forward = desktop::OtherWindows::Forward;
    const Forward forward = desktop::OtherWindows::bringForward(window);
    say(forward == Forward::asked
            ? std::string()
            : WindowPlaceNotice::notBroughtForwardSentence(window, forward == Forward::noWindow),
        {window});
}

void WindowPlaceBanner::endThem(const std::vector<pid_t>& which) {
    if (!notice_ || ending_ || which.empty()) {
        return;
    }
    // Only the processes the window read: a pid taken since by another is left alone.
    std::vector<platform::ProcessToEnd> ending;
    for (const pid_t process : which) {
        const auto known = read_.find(process);
        if (known != read_.end() && known->second.started != 0) {
            ending.push_back({process, known->second.started});
        }
    }
    if (ending.empty()) {
        return;
    }
    ending_ = true;
    refresh();
    // The model's continuation belongs to the model; the banner may be gone by then.
    model_.endProcesses(
        std::move(ending),
        [banner = QPointer<WindowPlaceBanner>(this)](std::vector<platform::ProcessEnding> endings) {
            if (!banner) {
                return;
            }
            banner->ending_ = false;
            std::vector<pid_t> ended;
            std::vector<pid_t> running;
            std::vector<pid_t> spared;
            std::vector<pid_t> about;
            for (const platform::ProcessEnding& each : endings) {
                (each.spared ? spared : each.ended ? ended : running).push_back(each.process);
                about.push_back(each.process);
            }
            banner->say(WindowPlaceNotice::endedSentence(ended, running, spared), std::move(about));
        },
        endGrace, afterKill);
}

QSize WindowPlaceBanner::sizeHint() const {
    // The height its words need at its width: the hint the layout works out for a width of
    // its own choosing would cap a long command line's lines at fewer than it has.
    QSize hint = QWidget::sizeHint();
    if (width() > 0 && hasHeightForWidth()) {
        hint.setHeight(heightForWidth(width()));
    }
    return hint;
}

void WindowPlaceBanner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) {
        // Its hint follows its width: laid out again where that changed what it needs.
        const int needs = heightForWidth(width());
        if (needs != hinted_) {
            hinted_ = needs;
            updateGeometry();
        }
    }
}

void WindowPlaceBanner::paintEvent(QPaintEvent*) {
    const QWidget* card = findChild<QWidget*>(QStringLiteral("card"));
    if (card == nullptr) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(card->geometry());
    QColor fill = V::warning;
    fill.setAlphaF(0.1f);
    QColor border = V::warning;
    border.setAlphaF(0.35f);
    painter.fillPath(kit::squirclePath(bounds, 10), fill);
    kit::strokeInside(painter, bounds, 10, border);
}

}  // namespace quorvane::shell
