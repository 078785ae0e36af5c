#pragma once
// Status-bar panel 1: the scheduler's state or the errors, as a picture and a text.
#include <functional>

#include <QWidget>

namespace Corvane {

class TStatePanel final : public QWidget {
    Q_OBJECT
public:
    using StateSource = std::function<void(QIcon& icon, QString& text)>;
    explicit TStatePanel(QWidget* parent);
    void SetSource(StateSource source) { source_ = std::move(source); }
    void SetOnDoubleClick(std::function<void()> h) { onDoubleClick_ = std::move(h); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    StateSource source_;
    std::function<void()> onDoubleClick_;
};

} // namespace Corvane
