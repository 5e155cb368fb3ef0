/*
 * Assembles the window's content in dependency order: the window state, the detail area that
 * refers to it, the page slots, then a gapless row of sidebar and detail.
 */
#include "QuorvaneApp/shell/ContentView.hpp"

#include <QHBoxLayout>

namespace quorvane::shell {

ContentView::ContentView(ContentInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    // The five pointers are dereferenced here, so none of them may be null.
    window_ = new WindowState(*inputs_.defaults, *inputs_.model, *inputs_.nav, *inputs_.bus,
                              *inputs_.routes, this);
    detail_ = new DetailArea(*window_, *inputs_.model, *inputs_.nav, *inputs_.bus, this);
    if (inputs_.fillPages) {
        inputs_.fillPages(*detail_);
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (inputs_.makeSidebar) {
        row->addWidget(inputs_.makeSidebar(*this, this, false));
    }
    row->addWidget(detail_, 1);
}

ContentView::~ContentView() = default;

}  // namespace quorvane::shell
