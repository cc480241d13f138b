#pragma once
// A list of file names with a tick box per entry (independent of the selection), sorted
// without regard to letter case, that shows a tip about the file under the pointer.

#include <QListWidget>
#include <QString>
#include <QStringList>

#include <string>

namespace quor {

class CToolTipEx;

class FileCheckList : public QListWidget {
    Q_OBJECT
public:
    explicit FileCheckList(QWidget* parent = nullptr);

    // The folder the entries live in; the tips read the files from there.
    void setDirectory(const std::string& directory) { directory_ = directory; }
    const std::string& directory() const { return directory_; }

    // Inserts an unticked entry at its place in case-insensitive order.
    void addFile(const QString& name);
    QStringList entries() const;

    // The entry with exactly this text, else the first equal to it ignoring case; -1 if none.
    int findEntry(const QString& name) const;
    bool isTicked(int row) const;
    void setTicked(int row, bool ticked);
    QStringList tickedEntries() const;

    // The entry under a point of the viewport; below the last entry, the last one.
    int entryAt(const QPoint& viewportPoint) const;

    int tipIndex() const { return tipIndex_; }
    const QString& tipText() const { return tipText_; }
    CToolTipEx* tipWindow() const { return tip_; }

    // What the pointer does, also callable by tests.
    void hoverAt(const QPoint& viewportPoint);
    void pointerLeft();

protected:
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::string directory_;
    CToolTipEx* tip_;
    QString tipText_;
    int tipIndex_ = -1;
};

// The order of the lists: letter case ignored, exact text as the tie-breaker.
bool fileNameLess(const QString& a, const QString& b);

} // namespace quor
