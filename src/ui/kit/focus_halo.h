#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

namespace voltaro {

// The focus ring of a filled button, drawn outside its edge on the surface the button stands on:
// a ring inside a coloured fill is lost whenever the ring's colour is near the fill's (a blue ring
// on a blue button, a white one on a red one). The ring keeps a gap of the surface from the fill
// and takes the colour that stands out from the surface, so it reads the same on every fill.
// The button's parent needs `FocusHalo::reach` pixels of room around it. Any other control may take
// the same ring (a slider, whose style draws only a thin highlight).
class FocusHalo : public QWidget {
    Q_OBJECT
public:
    static constexpr int reach = 4;

    // `radius` is the button's corner radius; `surface` what it stands on (the card by default).
    static FocusHalo* attach(QWidget* button, qreal radius, std::function<QColor()> surface = {});
    static FocusHalo* of(const QWidget* button);

    QColor ringColor() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    FocusHalo(QWidget* button, qreal radius, std::function<QColor()> surface);
    void follow();

    QWidget* button_;
    qreal radius_;
    std::function<QColor()> surface_;
};

} // namespace voltaro
