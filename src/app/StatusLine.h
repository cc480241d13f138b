#pragma once
// The status line of the main window. It holds the whole text: while it does not fit, the line
// shows it shortened in the middle (see StatusElision.h) with the whole text as its tip, and a
// click into the line shows the whole text to select and copy. A hint about the text (why the
// handset could not be opened, and what to do) goes into the tip below the whole text: the
// job's texts stay as they are, and nothing in the window moves to make room.

#include <QLineEdit>
#include <QString>

namespace quor {

class StatusLine : public QLineEdit {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);

    // What the line shows while it is not being read from (no focus).
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

    // Until cleared (an empty hint), the tip shows the whole text and, below it, the hint.
    void setHint(const QString& hint);
    const QString& hint() const { return hint_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRect textArea() const;
    void updateTip();

    QString hint_;
};

} // namespace quor
