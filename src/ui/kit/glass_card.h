#pragma once

#include <QColor>
#include <QWidget>

namespace voltaro {

// The shared card surface as a container: give it a layout and the content sits on the glass.
// It adds no padding and no shadow of its own.
class GlassCard : public QWidget {
    Q_OBJECT
public:
    explicit GlassCard(qreal cornerRadius, QColor tint, QWidget* parent = nullptr);

    void setTint(const QColor& tint);
    QColor tint() const { return tint_; }
    qreal cornerRadius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    QColor tint_;
};

} // namespace voltaro
