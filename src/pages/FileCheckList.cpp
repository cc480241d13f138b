#include "pages/FileCheckList.h"

#include "pages/CToolTipEx.h"
#include "pages/FileTooltip.h"

#include <QEvent>
#include <QMouseEvent>

namespace quor {

bool fileNameLess(const QString& a, const QString& b)
{
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    if (folded != 0)
        return folded < 0;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

FileCheckList::FileCheckList(QWidget* parent) : QListWidget(parent), tip_(new CToolTipEx(this))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    viewport()->setMouseTracking(true);
}

void FileCheckList::addFile(const QString& name)
{
    int row = 0;
    while (row < count() && !fileNameLess(name, item(row)->text()))
        ++row;
    auto* entry = new QListWidgetItem(name);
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

int FileCheckList::findEntry(const QString& name) const
{
    for (int row = 0; row < count(); ++row)
        if (item(row)->text() == name)
            return row;
    for (int row = 0; row < count(); ++row)
        if (QString::compare(item(row)->text(), name, Qt::CaseInsensitive) == 0)
            return row;
    return -1;
}

bool FileCheckList::isTicked(int row) const
{
    const QListWidgetItem* entry = item(row);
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
    if (index < 0 || index == tipIndex_)
        return;
    tipIndex_ = index;
    tipText_ = fileTooltipText(directory_, item(index)->text());
    tip_->hide();
    tip_->setText(tipText_);
    tip_->showAt(QPoint(width(), 0));
}

void FileCheckList::pointerLeft()
{
    tipIndex_ = -1;
    tip_->hide();
}

bool FileCheckList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave)
        pointerLeft();
    return QListWidget::viewportEvent(event);
}

void FileCheckList::mouseMoveEvent(QMouseEvent* event)
{
    hoverAt(event->position().toPoint());
    QListWidget::mouseMoveEvent(event);
}

} // namespace quor
