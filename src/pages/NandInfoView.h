#pragma once
// The NAND device description the worker reports, in a place of its own that holds four lines
// from the start: the page keeps its size when the description arrives, and a longer answer
// from the handset scrolls instead of pushing the controls around.

#include <QScrollArea>
#include <QString>

class QLabel;

namespace quor {

class NandInfoView : public QScrollArea {
    Q_OBJECT
public:
    explicit NandInfoView(QWidget* parent = nullptr);

    // Shows the text with its line ends (CR LF, CR or LF) as line breaks and without the
    // trailing ones.
    void setText(const QString& text);
    QString text() const;
    QLabel* label() const { return label_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kLines = 4;

private:
    int fixedHeight() const;

    QLabel* label_;
};

} // namespace quor
