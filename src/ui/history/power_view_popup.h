#pragma once

#include "platform/runtime/published.h"
#include "ui/history/power_view_popup_model.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

class QGridLayout;
class QLabel;

class QPushButton;
class QStackedWidget;

namespace voltaro {

class ChoiceGroup;
class LineChartView;

// The power popup's card: header, the sentence, the three values, the charging profile with its
// series picker and chart, the mode buttons and the hint. Draws the model; its buttons call it.
class PowerViewPopup : public QWidget {
    Q_OBJECT
public:
    explicit PowerViewPopup(std::unique_ptr<PowerViewPopupModel> model, QWidget* parent = nullptr);
    ~PowerViewPopup() override;

    PowerViewPopupModel& model() { return *model_; }
    QPushButton* modeButton(int mode) const;
    QPushButton* seriesButton(PowerChartSeries series) const;
    LineChartView* chart() const { return chart_; }
    QLabel* description() const { return description_; }
    QLabel* noDataNote() const { return noData_; }
    QLabel* axisTitle() const { return axisTitle_; }
    QMessageBox* alert() const { return alert_; }
    // Landscape: the charging profile in a second column beside the rest.
    void setLandscape(bool landscape);
    bool isLandscape() const { return landscape_; }
    QWidget* profileSection() const { return profile_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void render();
    void arrange();
    void renderChart();
    void showAlert(bool halfPower);

    std::unique_ptr<PowerViewPopupModel> model_;
    std::vector<Subscription> subscriptions_;
    QGridLayout* body_;
    QLabel* description_;
    QWidget* values_;
    QWidget* profile_;
    QLabel* hint_;
    bool landscape_ = false;
    QLabel* volts_;
    QLabel* amps_;
    QLabel* watts_;
    std::map<PowerChartSeries, QPushButton*> series_;
    ChoiceGroup* seriesChoice_ = nullptr;
    QStackedWidget* chartStack_;
    LineChartView* chart_;
    QLabel* noData_;
    QLabel* axisTitle_;
    QWidget* modeRow_;
    std::map<int, QPushButton*> modes_;
    ChoiceGroup* modeChoice_ = nullptr;
    QPointer<QMessageBox> alert_;
};

} // namespace voltaro
