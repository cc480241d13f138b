#pragma once
// The property sheet of the main window. It takes its font from its first page and gives it
// to every page, and it activates every page once when it is built, so that each page has
// loaded its settings before the operator ever opens it.

#include <QFont>
#include <QTabWidget>

#include <vector>

namespace quor {

class CPropertyPage;

class CMySheet : public QTabWidget {
    Q_OBJECT
public:
    explicit CMySheet(QWidget* parent = nullptr);

    void addPage(CPropertyPage* page);
    int pageCount() const { return static_cast<int>(pages_.size()); }
    CPropertyPage* page(int index) const;
    CPropertyPage* activePage() const;
    void setActivePage(int index);

    // Adopts the font and activates every page in turn, then the first page again.
    void initialiseSheet();
    const QFont& sheetFont() const { return sheetFont_; }

    // Takes a page out of the sheet without destroying it.
    void removePage(CPropertyPage* page);

private:
    void onCurrentChanged(int index);

    std::vector<CPropertyPage*> pages_;
    QFont sheetFont_;
    int activeIndex_ = -1;
};

} // namespace quor
