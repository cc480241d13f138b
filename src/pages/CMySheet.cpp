/*
 * Keeps the sheet's own list of pages beside the tab widget's tabs, with an index into that list
 * for the active page. Every tab change goes through onCurrentChanged: the leaving page stores its
 * settings if it was initialised, and the arriving page is activated. Tabs are added and removed
 * with the signal blocked, so those calls move neither the index nor any settings. initialiseSheet
 * activates the pages by making each one current in turn.
 */
#include "pages/CMySheet.h"

#include "pages/CPropertyPage.h"

#include <algorithm>

namespace quor {

CMySheet::CMySheet(QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("propertySheet"));
    connect(this, &QTabWidget::currentChanged, this, &CMySheet::onCurrentChanged);
}

void CMySheet::addPage(CPropertyPage* page)
{
    pages_.push_back(page);
    // The first page added becomes current at once; it is activated later, with the others.
    const QSignalBlocker quiet(this);
    addTab(page, page->title());
    if (activeIndex_ < 0)
        activeIndex_ = currentIndex();
}

CPropertyPage* CMySheet::page(int index) const
{
    if (index < 0 || index >= pageCount())
        return nullptr;
    return pages_[static_cast<std::size_t>(index)];
}

CPropertyPage* CMySheet::activePage() const
{
    return page(activeIndex_);
}

void CMySheet::setActivePage(int index)
{
    if (page(index))
        setCurrentIndex(indexOf(page(index)));
}

void CMySheet::initialiseSheet()
{
    if (pages_.empty())
        return;
    sheetFont_ = pages_.front()->templateFont();
    setFont(sheetFont_);
    // With no page ever made current, -1 is raised to 0, so the first page ends up current.
    const int wasActive = std::max(activeIndex_, 0);
    for (int i = 0; i < pageCount(); ++i) {
        page(i)->setFont(sheetFont_);
        // Making page i current stores the previous page and activates page i through
        // onCurrentChanged. When page i is already current, no signal comes, and the explicit
        // activate below covers that case.
        setActivePage(i);
        page(i)->activate();
    }
    setActivePage(wasActive);
}

void CMySheet::removePage(CPropertyPage* page)
{
    const auto found = std::find(pages_.begin(), pages_.end(), page);
    if (found == pages_.end())
        return;
    const QSignalBlocker quiet(this);
    removeTab(indexOf(page));
    pages_.erase(found);
    // The index is kept inside the shorter list: with three pages, the active one at 2, and one
    // removed, it becomes 1.
    activeIndex_ = pages_.empty() ? -1 : std::clamp(activeIndex_, 0, pageCount() - 1);
    page->setParent(nullptr);
}

void CMySheet::onCurrentChanged(int index)
{
    auto* next = qobject_cast<CPropertyPage*>(widget(index));
    // The new page's position in pages_, or -1 when the tab holds no property page.
    const int nextIndex = next ? static_cast<int>(std::find(pages_.begin(), pages_.end(), next) - pages_.begin()) : -1;
    // A change to the page already active stores and activates nothing.
    if (nextIndex == activeIndex_)
        return;
    if (CPropertyPage* leaving = activePage(); leaving && leaving->isInitialised())
        leaving->storeToSettings();
    activeIndex_ = nextIndex;
    if (next)
        next->activate();
}

} // namespace quor
