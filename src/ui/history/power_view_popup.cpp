/*
 * Builds the popup's card once, then only refreshes it from the model. Clicks on the series and
 * mode buttons go to the model, and render copies its sentence, values, choices and chart into the
 * existing widgets. Two alert flags in the model open a message box, and closing the box clears
 * its flag. Show and hide events start and stop the model through appear and disappear. A change
 * between portrait and landscape only moves the sections within the grid.
 */
#include "ui/history/power_view_popup.h"

#include "ui/history/line_chart_view.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/choice_group.h"
#include "ui/kit/focus_halo.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/palette.h"
#include "ui/kit/scheme_colors.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace voltaro {

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("Power", source);
}

QLabel* label(const QString& content, int pixelSize, int weight, QWidget* parent)
{
    auto* l = new QLabel(content, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QFont font = l->font();
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    l->setFont(font);
    return l;
}

// QLabel draws its text in the WindowText role, so only that role is changed in the label's
// palette.
void secondary(QLabel* l)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Palette::current().secondaryLabel);
    l->setPalette(p);
}

QString buttonStyle(bool selected, bool restricted, int radius)
{
    const Palette& palette = Palette::current();
    const QColor fill = selected ? palette.blue : palette.secondaryBackground;
    // Restricted wins over selected for the text, but not for the fill: a button that is both has
    // grey text on blue.
    const QColor textColor = restricted ? palette.gray : selected ? QColor(Qt::white) : palette.label;
    // The outline colours are partly transparent, which is why the colours are written below as
    // HexArgb; the plain name would drop the alpha.
    const QColor outline = restricted ? withOpacity(palette.gray, 0.6) : withOpacity(palette.secondaryLabel, 0.3);
    // The focus ring is drawn outside the button, on the card (FocusHalo).
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: %4px; "
                          "padding: 6px; } QPushButton:focus { outline: none; }")
        .arg(fill.name(QColor::HexArgb), textColor.name(QColor::HexArgb), outline.name(QColor::HexArgb))
        .arg(radius);
}

} // namespace

PowerViewPopup::PowerViewPopup(std::unique_ptr<PowerViewPopupModel> model, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
{
    setAccessibleName(text("Power"));
    setMinimumWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(Spacing::xl, Spacing::l, Spacing::xl, Spacing::l);
    headerColumn->setSpacing(Spacing::s);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(Spacing::m);
    auto* icon = new QLabel(header);
    SchemeColors::setLabelIcon(icon, QStringLiteral("power"), QSize(38, 34), Palette::current().label);
    titleRow->addWidget(icon);
    auto* title = label(text("Power"), 30, QFont::Bold, header);
    AccessibleControl::makeHeading(title);
    titleRow->addWidget(title, 1);
    headerColumn->addLayout(titleRow);
    auto* subtitle = label(text("Monitor and control your device's charging power modes"), 14, QFont::Normal, header);
    secondary(subtitle);
    headerColumn->addWidget(subtitle);
    column->addWidget(header);

    // Body: the sentence, the values, the charging profile, the modes and the hint in one column,
    // or in landscape the profile in a second column beside the rest (setLandscape).
    body_ = new QGridLayout();
    body_->setContentsMargins(Spacing::xxl, Spacing::xxl, Spacing::xxl, Spacing::xxl);
    body_->setHorizontalSpacing(Spacing::xxl);
    body_->setVerticalSpacing(Spacing::l);
    description_ = label(QString(), 14, QFont::Normal, this);
    description_->setAlignment(Qt::AlignHCenter);

    values_ = new QWidget(this);
    auto* values = new QGridLayout(values_);
    values->setContentsMargins(0, 0, 0, 0);
    values->setVerticalSpacing(Spacing::xs);
    // Returns the value label so that render can fill it later; the title label needs no handle.
    auto addRow = [&](int row, const char* title) {
        values->addWidget(label(QString::fromUtf8(title), 14, QFont::Black, values_), row, 0);
        auto* value = label(QString(), 17, QFont::Normal, values_);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        values->addWidget(value, row, 1);
        return value;
    };
    volts_ = addRow(0, "Voltage");
    amps_ = addRow(1, "Current");
    watts_ = addRow(2, "Power");

    // The charging profile.
    profile_ = new QWidget(this);
    auto* profile = new QVBoxLayout(profile_);
    profile->setContentsMargins(0, 0, 0, 0);
    profile->setSpacing(Spacing::s);
    profile->addWidget(label(text("Charging Profile"), 14, QFont::Black, profile_));
    auto* picker = new QGridLayout();
    picker->setSpacing(Spacing::s);
    // Room for the focus rings outside the buttons.
    picker->setContentsMargins(FocusHalo::reach, 0, FocusHalo::reach, 0);
    seriesChoice_ = new ChoiceGroup(this);
    // The raw numbers are cast straight to PowerChartSeries, so this range has to match the enum.
    // Three buttons go in a row: raw 4 lands in row 1, column 1.
    for (int raw = 0; raw <= 5; ++raw) {
        const auto series = static_cast<PowerChartSeries>(raw);
        auto* button = new QPushButton(PowerChart::buttonTitle(series), profile_);
        button->setAccessibleName(PowerChart::buttonTitle(series));
        seriesChoice_->add(button);
        FocusHalo::attach(button, 6);
        connect(button, &QPushButton::clicked, this, [this, series] {
            model_->selectedChartSeries = series;
            render();
        });
        // render and seriesButton look series up with at(), which throws for one that has no
        // button here.
        series_[series] = button;
        picker->addWidget(button, raw / 3, raw % 3);
    }
    profile->addLayout(picker);
    chartStack_ = new QStackedWidget(profile_);
    // The fixed height keeps the sections below from jumping when the chart and the note swap
    // places.
    chartStack_->setFixedHeight(160);
    chart_ = new LineChartView(chartStack_);
    noData_ = label(text("No charging data recorded yet."), 12, QFont::Normal, chartStack_);
    noData_->setAlignment(Qt::AlignCenter);
    secondary(noData_);
    chartStack_->addWidget(chart_);
    chartStack_->addWidget(noData_);
    profile->addWidget(chartStack_);
    axisTitle_ = label(QString(), 10, QFont::Bold, profile_);
    axisTitle_->setAlignment(Qt::AlignHCenter);
    secondary(axisTitle_);
    profile->addWidget(axisTitle_);

    // Modes.
    modeRow_ = new QWidget(this);
    auto* modeLayout = new QHBoxLayout(modeRow_);
    modeLayout->setContentsMargins(FocusHalo::reach, FocusHalo::reach, FocusHalo::reach, FocusHalo::reach);
    modeLayout->setSpacing(Spacing::s);
    modeChoice_ = new ChoiceGroup(this);
    // Buttons for all three modes are made up front; render hides those that the present supply
    // does not offer.
    for (int mode : {PowerViewPopupModel::basic, PowerViewPopupModel::fullPD, PowerViewPopupModel::halfPD}) {
        auto* button = new QPushButton(
            PowerViewPopupModel::icon(mode) + QLatin1Char('\n') + PowerViewPopupModel::displayName(mode), modeRow_);
        // Without this, readers would take the button's text, icon character and line break
        // included.
        button->setAccessibleName(PowerViewPopupModel::displayName(mode));
        modeChoice_->add(button);
        FocusHalo::attach(button, 8);
        button->setMinimumHeight(64);
        // The restriction is asked for at the click, not when the button is built, since it can
        // change while the popup is open. A restricted button stays clickable, so the model hears
        // of the attempt.
        connect(button, &QPushButton::clicked, this,
            [this, mode] { model_->selectMode(mode, model_->isModeRestricted(mode)); });
        modes_[mode] = button;
        modeLayout->addWidget(button, 1);
    }
    hint_ = label(model_->dismissPopupHintText, 11, QFont::Normal, this);
    hint_->setAlignment(Qt::AlignHCenter);
    secondary(hint_);
    column->addLayout(body_);
    arrange();

    // Subscribed only now that every widget exists, because render touches nearly all of them.
    subscriptions_.push_back(model_->changed.subscribe([this](int) { render(); }));
    // Only a change to true opens a box. When the closing box sets the flag back to false, this
    // runs again and does nothing.
    subscriptions_.push_back(model_->showBasicModeRestrictionAlert.subscribe([this](bool on) {
        if (on)
            showAlert(false);
    }));
    subscriptions_.push_back(model_->showHalfPowerModeOnlyAlert.subscribe([this](bool on) {
        if (on)
            showAlert(true);
    }));
    render();
}

PowerViewPopup::~PowerViewPopup()
{
    // Goes before disappear, so that nothing the model changes while stopping calls render or
    // showAlert on a widget being destroyed.
    subscriptions_.clear();
    // A popup that was hidden first has already made this call from hideEvent, so disappear has to
    // bear being called twice.
    model_->disappear();
}

void PowerViewPopup::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt also sends show and hide events when the window is restored or minimised, so appear and
    // disappear can alternate many times in one popup's life.
    model_->appear();
}

void PowerViewPopup::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    model_->disappear();
}

void PowerViewPopup::setLandscape(bool landscape)
{
    // The overlay calls this at every resize; the grid is rebuilt only when the orientation really
    // changes.
    if (landscape == landscape_)
        return;
    landscape_ = landscape;
    arrange();
}

void PowerViewPopup::arrange()
{
    // removeWidget takes a widget out of the layout only; it keeps its parent and contents. In the
    // constructor's first call the grid is still empty and this does nothing.
    for (QWidget* w : std::initializer_list<QWidget*> {description_, values_, profile_, modeRow_, hint_})
        body_->removeWidget(w);
    // Stretch factors belong to the grid and outlive the removed widgets. Without the reset,
    // landscape's two equal columns and its stretched row would stay in portrait.
    for (int c = 0; c < 2; ++c)
        body_->setColumnStretch(c, 0);
    for (int r = 0; r < 6; ++r)
        body_->setRowStretch(r, 0);
    if (landscape_) {
        // Two columns that share the width, aligned at the top.
        int row = 0;
        for (QWidget* w : std::initializer_list<QWidget*> {description_, values_, modeRow_, hint_})
            body_->addWidget(w, row++, 0);
        // row is 4 after the loop, so the profile spans rows 0 to 3 beside the four other
        // sections. The empty row 4 then takes the spare height and keeps both columns at the top.
        body_->addWidget(profile_, 0, 1, row, 1, Qt::AlignTop);
        body_->setRowStretch(row, 1);
        body_->setColumnStretch(0, 1);
        body_->setColumnStretch(1, 1);
    } else {
        int row = 0;
        for (QWidget* w : std::initializer_list<QWidget*> {description_, values_, profile_, modeRow_, hint_})
            body_->addWidget(w, row++, 0);
    }
}

QPushButton* PowerViewPopup::modeButton(int mode) const
{
    auto it = modes_.find(mode);
    // Gives null for a mode without a button, unlike seriesButton, which throws.
    return it == modes_.end() ? nullptr : it->second;
}

QPushButton* PowerViewPopup::seriesButton(PowerChartSeries series) const
{
    return series_.at(series);
}

void PowerViewPopup::render()
{
    description_->setText(model_->descriptionText);
    volts_->setText(model_->volts);
    amps_->setText(model_->amps);
    watts_->setText(model_->watts);
    const auto available = PowerViewPopupModel::availableModes(model_->isPdSupplyAvailable());
    modeChoice_->choose(modeButton(model_->activeDisplayMode()));
    seriesChoice_->choose(series_.at(model_->selectedChartSeries));
    for (auto& [mode, button] : modes_) {
        const bool shown = std::find(available.begin(), available.end(), mode) != available.end();
        // An unavailable mode is only hidden and still restyled below, so its button is up to date
        // when it comes back.
        button->setVisible(shown);
        const bool restricted = model_->isModeRestricted(mode);
        const bool selected = model_->activeDisplayMode() == mode;
        // The weight is set through the font because buttonStyle names none.
        QFont font = button->font();
        font.setPixelSize(14);
        font.setBold(selected);
        button->setFont(font);
        button->setStyleSheet(buttonStyle(selected, restricted, 8));
        // The empty string removes a tooltip left from when the mode was restricted.
        button->setToolTip(restricted ? model_->restrictionMessage(mode) : QString());
    }
    for (auto& [series, button] : series_) {
        const bool selected = model_->selectedChartSeries == series;
        QFont font = button->font();
        font.setPixelSize(12);
        font.setBold(selected);
        button->setFont(font);
        button->setStyleSheet(buttonStyle(selected, false, 6));
    }
    renderChart();
}

void PowerViewPopup::renderChart()
{
    // Without data the chart keeps its previous line behind the note, so chart()->pointCount() may
    // still count old points. Code that wants to know whether there is data should ask the model.
    if (model_->hasChartData()) {
        chart_->setEntries(model_->chartEntries(), PowerChart::axisLabel(model_->selectedChartSeries), false, false);
        chartStack_->setCurrentWidget(chart_);
        axisTitle_->setText(model_->xAxisTitle());
        axisTitle_->setVisible(true);
    } else {
        chartStack_->setCurrentWidget(noData_);
        axisTitle_->setVisible(false);
    }
}

void PowerViewPopup::showAlert(bool halfPower)
{
    // alert_ is a QPointer and turns null by itself once a closed box has been deleted, so no
    // handler has to reset it.
    if (alert_)
        alert_->close();
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    const QString title = halfPower ? text("Half Power Mode Only Enabled") : text("Power Mode Restricted");
    box->setWindowTitle(title);
    box->setText(title);
    // Takes the message of the mode that was refused: fullPD for the half power alert, basic for
    // the other. The button's tooltip shows the same text while that mode is restricted.
    box->setInformativeText(
        model_->restrictionMessage(halfPower ? PowerViewPopupModel::fullPD : PowerViewPopupModel::basic));
    QAbstractButton* settings = halfPower ? box->addButton(text("Open Settings"), QMessageBox::ActionRole) : nullptr;
    box->addButton(text("OK"), QMessageBox::AcceptRole);
    // settings is null in the basic mode alert, so it is tested before the comparison.
    connect(box, &QMessageBox::buttonClicked, this, [this, settings](QAbstractButton* clicked) {
        if (settings && clicked == settings)
            model_->openSettings();
    });
    // finished also comes when the box is closed with Escape or by close() above, not just by a
    // button. Clearing the flag in buttonClicked alone would leave it true after such a close.
    connect(box, &QDialog::finished, this, [this, halfPower] {
        if (halfPower)
            model_->showHalfPowerModeOnlyAlert = false;
        else
            model_->showBasicModeRestrictionAlert = false;
    });
    alert_ = box;
    // open returns at once instead of waiting for the answer, so the popup goes on redrawing
    // behind the box and the result arrives through the two handlers above.
    box->open();
}

} // namespace voltaro
