#include "QuorvaneWindow/shell/WindowPlaceBanner.hpp"

#include <signal.h>
#include <unistd.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <utility>

#include "QuorvanePlatform/ProcessInfo.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/FittedNames.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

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
    words->addWidget(title_);
    words->addWidget(detail_);
    row->addLayout(words, 1);
    end_ = new kit::SecondaryButton({}, true, card);
    end_->setObjectName(QStringLiteral("end"));
    row->addWidget(end_, 0, Qt::AlignTop);
    connect(end_, &QAbstractButton::clicked, this, [this] { endThem(); });
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects.testFlag(WorkspaceModel::ActivityAspect)) {
            refresh();
        }
    });
    refresh();
}

void WindowPlaceBanner::refresh() {
    const auto& beside = model_.promptsBeside();
    // Each process read once, as it is first named; those no longer named are forgotten.
    std::map<pid_t, Read> read;
    std::vector<NamedProcess> named;
    for (const platform::StandingProcess& process : beside) {
        if (process.place != platform::StandingProcess::Place::window ||
            read.contains(process.process)) {
            continue;
        }
        if (auto known = read_.find(process.process); known != read_.end()) {
            read.emplace(*known);
        } else {
            Read fresh;
            fresh.named.process = process.process;
            if (const auto snapshot = platform::readProcess(process.process)) {
                fresh.named.executable = snapshot->executablePath;
                fresh.named.commandLine = snapshot->commandLine;
                fresh.started = snapshot->startTimeMicroseconds;
            }
            read.emplace(process.process, std::move(fresh));
        }
        named.push_back(read.at(process.process).named);
    }
    read_ = std::move(read);
    static const std::string installed = installedExecutable();
    notice_ = WindowPlaceNotice::of(beside, model_.waitingPrompts(), named, installed);
    if (!notice_) {
        hide();
        return;
    }
    title_->setFullText(qText(notice_->title));
    detail_->setFullText(qText(notice_->detail));
    end_->setText(qText(notice_->endButton));
    end_->setAccessibleName(qText(notice_->endButton));
    kit::setPlainToolTip(end_, notice_->ends.empty() ? WindowPlaceNotice::showPromptHint
                                                     : WindowPlaceNotice::endHint);
    end_->setVisible(!notice_->ends.empty() || notice_->showsPrompt != 0);
    end_->updateGeometry();
    setAccessibleName(qText(notice_->title));
    show();
    updateGeometry();
}

void WindowPlaceBanner::endThem() {
    if (!notice_) {
        return;
    }
    // Nobody to end: the button brings forward the prompt this window's request waits behind.
    if (notice_->ends.empty()) {
        if (notice_->showsPrompt != 0) {
            model_.bringPromptForward(notice_->showsPrompt);
        }
        return;
    }
    for (const pid_t process : notice_->ends) {
        const auto known = read_.find(process);
        if (known == read_.end() || known->second.started == 0) {
            continue;
        }
        // Only the process the window read: a pid taken since by another is left alone.
        const auto now = platform::readProcess(process);
        if (now && !now->ended && now->startTimeMicroseconds == known->second.started &&
            process != ::getpid()) {
            (void)::kill(process, SIGTERM);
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
