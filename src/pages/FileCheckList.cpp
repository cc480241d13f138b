/*
 * Keeps each entry's shown text and, under kNameRole, the name's bytes. Lookups and ticked names
 * go back to the exact file-system name, while ordering and fallback matching use the shown text.
 * Pointer movement reaches hoverAt, which changes the tip only when the pointer reaches a
 * different entry. showTipFor then sets the tip's wrap width from the screen and asks tipTopLeft
 * for a place beside the list. Leaving the viewport resets the tip index, so the next entry
 * reached shows a tip again.
 */
#include "pages/FileCheckList.h"

#include "pages/CToolTipEx.h"
#include "pages/FileNameText.h"
#include "pages/FileTooltip.h"
#include "pages/TipPlacement.h"

#include <QEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace quor {

namespace {

// Holds the QByteArray from fileNameBytes; fileName turns it back into a string.
constexpr int kNameRole = Qt::UserRole;

// Wide enough for any ordinary name on one line, narrow enough to sit beside a list.
int tipWrapWidth(const QRect& screen)
{
    // Half the screen, kept between 120 and 480: a 1920-pixel screen gives 480, a 200-pixel one
    // gives 120.
    return std::max(120, std::min(480, screen.width() / 2));
}

} // namespace

bool fileNameLess(const QString& a, const QString& b)
{
    // "a.bin" and "A.bin" fold equal, and the exact comparison then puts "A.bin" first, because
    // 'A' sorts before 'a'.
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    if (folded != 0)
        return folded < 0;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

FileCheckList::FileCheckList(QWidget* parent) : QListWidget(parent), tip_(new CToolTipEx(this))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    viewport()->setMouseTracking(true);
    // A scroll bar under a long name would take a whole entry's height; the tip shows the name.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void FileCheckList::addFile(const std::string& name)
{
    const QString shown = readableFileName(name);
    const QByteArray bytes = fileNameBytes(name);
    // Walks to the first entry the new one sorts before. Entries shown alike are ordered by their
    // bytes, so the order does not depend on the order of insertion.
    int row = 0;
    while (row < count()) {
        const QString other = item(row)->text();
        if (fileNameLess(shown, other) || (shown == other && bytes < item(row)->data(kNameRole).toByteArray()))
            break;
        ++row;
    }
    auto* entry = new QListWidgetItem(shown);
    entry->setData(kNameRole, bytes);
    // No ItemIsEditable, so the shown name stays tied to the stored bytes; ticking is separate
    // from selection.
    entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    entry->setCheckState(Qt::Unchecked);
    insertItem(row, entry);
}

QStringList FileCheckList::entries() const
{
    QStringList names;
    for (int row = 0; row < count(); ++row)
        names << item(row)->text();
    return names;
}

std::string FileCheckList::fileName(int row) const
{
    const QListWidgetItem* entry = item(row);
    return entry ? fileNameString(entry->data(kNameRole).toByteArray()) : std::string();
}

int FileCheckList::findFile(const std::string& name) const
{
    // An exact byte match wins over a case-insensitive one on the shown text.
    const QByteArray bytes = fileNameBytes(name);
    for (int row = 0; row < count(); ++row)
        if (item(row)->data(kNameRole).toByteArray() == bytes)
            return row;
    const QString shown = readableFileName(name);
    for (int row = 0; row < count(); ++row)
        if (QString::compare(item(row)->text(), shown, Qt::CaseInsensitive) == 0)
            return row;
    return -1;
}

int FileCheckList::findEntry(const QString& shown) const
{
    for (int row = 0; row < count(); ++row)
        if (item(row)->text() == shown)
            return row;
    for (int row = 0; row < count(); ++row)
        if (QString::compare(item(row)->text(), shown, Qt::CaseInsensitive) == 0)
            return row;
    return -1;
}

bool FileCheckList::isTicked(int row) const
{
    const QListWidgetItem* entry = item(row);
    // A partially checked entry counts as ticked.
    return entry && entry->checkState() != Qt::Unchecked;
}

void FileCheckList::setTicked(int row, bool ticked)
{
    if (QListWidgetItem* entry = item(row))
        entry->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

QStringList FileCheckList::tickedEntries() const
{
    QStringList names;
    for (int row = 0; row < count(); ++row)
        if (isTicked(row))
            names << item(row)->text();
    return names;
}

std::vector<std::string> FileCheckList::tickedFileNames() const
{
    std::vector<std::string> names;
    for (int row = 0; row < count(); ++row)
        if (isTicked(row))
            names.push_back(fileName(row));
    return names;
}

int FileCheckList::heightForEntries(int entries) const
{
    // A ticked entry is as high as its text or its tick box, whichever is taller.
    const int entry =
        std::max(fontMetrics().height(), style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this)) + 2;
    return entries * entry + 2 * frameWidth();
}

QSize FileCheckList::sizeHint() const
{
    return {fontMetrics().averageCharWidth() * 28, heightForEntries(9)};
}

QSize FileCheckList::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 12, heightForEntries(3)};
}

int FileCheckList::entryAt(const QPoint& viewportPoint) const
{
    if (count() == 0)
        return -1;
    if (const QListWidgetItem* entry = itemAt(viewportPoint))
        return row(entry);
    // Off every entry: the nearest one, which in a list is the first or the last.
    const QRect first = visualItemRect(item(0));
    return viewportPoint.y() < first.top() ? 0 : count() - 1;
}

void FileCheckList::hoverAt(const QPoint& viewportPoint)
{
    const int index = entryAt(viewportPoint);
    // Moving within the same entry leaves the tip as it is, so it does not flicker.
    if (index < 0 || index == tipIndex_)
        return;
    tipIndex_ = index;
    tipText_ = fileTooltipText(directory_, fileName(index));
    // Hidden first, because showAt refuses to act while the tip is shown; hiding clears that flag.
    tip_->hide();
    tip_->setText(tipText_);
    showTipFor(index);
}

void FileCheckList::showTipFor(int row)
{
    const QScreen* display = screen();
    // Without a screen, the list's own rectangle stands in for the space available.
    const QRect available = display ? display->availableGeometry() : QRect(mapToGlobal(QPoint(0, 0)), size());
    tip_->setWrapWidth(tipWrapWidth(available));
    const QRect list(mapToGlobal(QPoint(0, 0)), size());
    // The entry's row, kept within the visible part of the list.
    const int entryTop = std::clamp(visualItemRect(item(row)).top(), 0, std::max(0, viewport()->height() - 1));
    // tipTopLeft works in global coordinates, while showAt takes the list's, hence mapFromGlobal
    // below.
    const QPoint place = tipTopLeft(list, viewport()->mapToGlobal(QPoint(0, entryTop)).y(), tip_->boxSize(), available);
    // showAt puts the box one pixel right of and below the point it is given.
    tip_->showAt(mapFromGlobal(place) - QPoint(1, 1));
}

void FileCheckList::pointerLeft()
{
    tipIndex_ = -1;
    tip_->hide();
}

bool FileCheckList::viewportEvent(QEvent* event)
{
    // Leaving the viewport hides the tip before normal processing.
    if (event->type() == QEvent::Leave)
        pointerLeft();
    return QListWidget::viewportEvent(event);
}

void FileCheckList::mouseMoveEvent(QMouseEvent* event)
{
    // Mouse tracking on the viewport brings these moves even without a button held.
    hoverAt(event->position().toPoint());
    QListWidget::mouseMoveEvent(event);
}

} // namespace quor
