#pragma once
// The hover tip of the file lists: a borderless pop-up that shows a few lines of text in the
// tooltip colours with a black outline, placed beside its owner without taking the focus.

#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace quor {

class CToolTipEx : public QWidget {
    Q_OBJECT
public:
    // The tip belongs to its owner and is destroyed with it; it starts hidden.
    explicit CToolTipEx(QWidget* owner);

    // Trailing white space is removed, so a last empty line never shows.
    void setText(const QString& text);
    const QString& text() const { return text_; }

    // Shows the tip with its box's top-left corner at `point` (owner coordinates). False, and
    // nothing moves, when the text is empty or the tip is already shown.
    bool showAt(const QPoint& point);
    bool isShown() const { return shown_; }
    QPoint shownAt() const { return point_; }

    // Lines wider than this many pixels are broken (0, the default, never breaks), so a long
    // file name stays whole and on the screen instead of running off its edge.
    void setWrapWidth(int pixels) { wrapWidth_ = pixels; }
    // The lines as drawn: the text cut at each line feed, long lines broken at the wrap width.
    QStringList drawnLines() const;

    // The box the text needs: the widest line plus 7, and one line height per line plus 2.
    QSize boxSize() const;
    int lineHeight() const;

    void setVisible(bool visible) override; // hiding clears the shown flag

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* owner_;
    QFont font_;
    QString text_;
    bool shown_ = false;
    QPoint point_;
    int wrapWidth_ = 0;
};

} // namespace quor
