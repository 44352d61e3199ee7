#pragma once

#include "ui/help/help_browser_model.h"

#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace voltaro {

class ContentButton;

// The Help tab: the header, the "Need Help?" card, the version strip, and a two-column browser
// of the help sections (category chips on the left, the chosen section's cards on the right),
// or the loading and error states. Keyboard: Tab moves through chips, cards and rows, Up/Down
// move between chips, Enter/Space activate, Escape or Alt+Left go back to the categories.
class HelpView : public QWidget {
    Q_OBJECT
public:
    // The support form, built by the folder that owns it; `onDismiss` closes it.
    using SupportFormFactory = std::function<QWidget*(std::function<void()> onDismiss, QWidget* parent)>;
    static void registerSupportForm(SupportFormFactory factory);

    explicit HelpView(HelpContentLoader& loader = HelpContentLoader::shared(), QWidget* parent = nullptr);
    ~HelpView() override;

    HelpBrowserModel& model() { return model_; }
    // The version strip shows this instead of the build's version (screenshots, tests).
    void setVersionForDisplay(std::optional<QString> version);

    // What is shown, for tests: the current body page and the section area's widgets by name
    // ("chip:<id>", "card:<id>", "sub:<id>", "backBar", "supportCard", "retry").
    HelpBrowserModel::Body shownBody() const;
    QWidget* part(const QString& name) const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Scrolling down moves the banner away before the section; up, the section before the banner.
    // True when the frame took the step (`down`: towards the end).
    bool frameTakesStep(bool down) const;
    void refresh();
    void rebuildBrowser();
    QWidget* buildChip(const HelpSectionData& section, bool selected, bool wide, QWidget* parent);
    QWidget* buildSection(const HelpSectionData& section, QWidget* parent);
    QWidget* buildCard(const HelpCardData& card, QWidget* parent);
    QWidget* buildSubsectionRow(const HelpSectionData& subsection, QWidget* parent);
    void moveChipFocus(int step);
    void presentSupportForm();

    HelpBrowserModel model_;
    std::optional<QString> version_;
    QLabel* versionLabel_ = nullptr;
    QWidget* backBar_ = nullptr;
    QLabel* backTitle_ = nullptr;
    QWidget* backSymbol_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QWidget* errorPage_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* browserPage_ = nullptr;
    QWidget* column_ = nullptr;
    QScrollArea* frame_ = nullptr;
    // What stands above the section: the header, the support card and the version strip.
    QList<QWidget*> banner_;
    QScrollArea* chipScroll_ = nullptr;
    QScrollArea* sectionScroll_ = nullptr;
    std::vector<QWidget*> chips_;
    Subscription stateSub_;
    Subscription sectionsSub_;
    Subscription loadingSub_;
    Subscription errorSub_;
};

} // namespace voltaro
