#pragma once
// A list of file names with a tick box per entry (independent of the selection), sorted
// without regard to letter case, that shows a tip about the file under the pointer. Each entry
// keeps the name's bytes as the file system holds them; what it shows is a readable rendering.

#include <QListWidget>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace quor {

class CToolTipEx;

class FileCheckList : public QListWidget {
    Q_OBJECT
public:
    explicit FileCheckList(QWidget* parent = nullptr);

    // The folder the entries live in; the tips read the files from there.
    void setDirectory(const std::string& directory) { directory_ = directory; }
    const std::string& directory() const { return directory_; }

    // Inserts an unticked entry for a file name (its bytes) at its place in case-insensitive
    // order of the shown names.
    void addFile(const std::string& name);
    // The names as shown.
    QStringList entries() const;
    // The name of an entry as the file system holds it.
    std::string fileName(int row) const;

    // The entry with exactly these bytes, else the first whose shown name equals the name's
    // ignoring case; -1 if none.
    int findFile(const std::string& name) const;
    // The entry shown exactly so, else the first equal to it ignoring case; -1 if none.
    int findEntry(const QString& shown) const;
    bool isTicked(int row) const;
    void setTicked(int row, bool ticked);
    QStringList tickedEntries() const;
    std::vector<std::string> tickedFileNames() const;

    // The entry under a point of the viewport; below the last entry, the last one.
    int entryAt(const QPoint& viewportPoint) const;

    int tipIndex() const { return tipIndex_; }
    const QString& tipText() const { return tipText_; }
    CToolTipEx* tipWindow() const { return tip_; }

    // Room for several entries when there is space; a few when the screen is small, the rest
    // then scrolls.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // What the pointer does, also callable by tests.
    void hoverAt(const QPoint& viewportPoint);
    void pointerLeft();

protected:
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void showTipFor(int row);
    int heightForEntries(int entries) const;

    std::string directory_;
    CToolTipEx* tip_;
    QString tipText_;
    int tipIndex_ = -1;
};

// The order of the lists: letter case ignored, exact text as the tie-breaker.
bool fileNameLess(const QString& a, const QString& b);

} // namespace quor
