#include "ui/shell/root_view.h"

#include "ui/shell/launch_screen.h"
#include "ui/shell/main_tab_view.h"

#include <QVBoxLayout>

namespace voltaro {

RootView::RootView(PresentationHost* host, MainTabModel::Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , host_(host)
    , hooks_(std::move(hooks))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    subscription_ = model_.layer.subscribe([this](RootViewModel::Layer layer) { showLayer(layer); });
}

RootView::~RootView()
{
    subscription_.reset();
}

void RootView::showLayer(RootViewModel::Layer layer)
{
    // Each switch builds the layer afresh: a new main tab view starts on the Scan tab.
    if (launch_) {
        launch_->hide();
        launch_->deleteLater();
        launch_ = nullptr;
    }
    if (main_) {
        main_->hide();
        main_->deleteLater();
        main_ = nullptr;
    }
    if (layer == RootViewModel::Layer::launch) {
        launch_ = new LaunchScreen(model_.launchedFromSettings(), this);
        layout()->addWidget(launch_);
        launch_->show();
        launch_->setFocus();
    } else {
        main_ = new MainTabView(host_, hooks_, this);
        layout()->addWidget(main_);
        main_->show();
        model_.mainLayerAppeared();
    }
}

} // namespace voltaro
