#pragma once

#include <QTimer>
#include <QWidget>

namespace trovix {

// A small spinning progress circle that floats over another widget; it lets
// mouse events through to what lies below. Runs its animation only while
// shown. UI thread only.
class BusyIndicator final : public QWidget {
    Q_OBJECT

public:
    explicit BusyIndicator(QWidget* parent = nullptr);

    // Shows and spins (true) or hides (false) the indicator.
    void setRunning(bool running);
    [[nodiscard]] bool isRunning() const { return running_; }

    [[nodiscard]] QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int angle_ = 0;
    bool running_ = false;
};

}  // namespace trovix
