#include "QuorvaneWindow/kit/WindowStyle.hpp"

#include <QIconEngine>
#include <QPen>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::kit {

namespace window_style {

// An icon that asks for the real one the first time anything wants more of it than that
// it exists, and answers from it ever after; copies share the one real icon.
class DeferredIconEngine : public QIconEngine {
  public:
    explicit DeferredIconEngine(std::function<QIcon()> make)
        : state_(std::make_shared<State>(State{std::move(make), std::nullopt})) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        real().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return real().actualSize(size, mode, state);
    }
    // The engine's own pixmap at the size asked, in device pixels, as the real icon's
    // engine would make it: at a ratio of one the icon asks its engine for nothing else.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return real().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal) override {
        return real().pixmap(size, 1.0, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return real().availableSizes(mode, state);
    }
    QString iconName() override { return real().name(); }
    bool isNull() override { return real().isNull(); }
    QString key() const override { return QStringLiteral("quorvane.deferred"); }
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

  private:
    struct State {
        std::function<QIcon()> make;
        std::optional<QIcon> icon;
    };

    const QIcon& real() {
        if (!state_->icon) {
            state_->icon = state_->make();
            state_->make = nullptr;
        }
        return *state_->icon;
    }

    std::shared_ptr<State> state_;
};

}  // namespace window_style

WindowStyle::WindowStyle() = default;

QIcon WindowStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                const QWidget* widget) const {
    if (standardIcon != SP_ToolBarHorizontalExtensionButton &&
        standardIcon != SP_ToolBarVerticalExtensionButton) {
        return OwnerStyle::standardIcon(standardIcon, option, widget);
    }
    // What the real icon is made from, as it stands now: the option's direction and the
    // widget, while it lives.
    std::optional<QStyleOption> given;
    if (option != nullptr) {
        given = *option;
    }
    QPointer<const QWidget> asking(widget);
    QPointer<const WindowStyle> self(this);
    return QIcon(new window_style::DeferredIconEngine([self, standardIcon, given, asking] {
        if (!self) {
            return QIcon();
        }
        return self->OwnerStyle::standardIcon(standardIcon, given ? &*given : nullptr,
                                              asking.data());
    }));
}

}  // namespace quorvane::kit
