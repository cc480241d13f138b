#pragma once
// One page of the sheet: it initialises itself once, the first time the sheet activates it,
// and writes its controls back into the settings whenever it is deactivated.

#include <QFont>
#include <QString>
#include <QWidget>

namespace quor {

class CPropertyPage : public QWidget {
    Q_OBJECT
public:
    explicit CPropertyPage(const QString& title, QWidget* parent = nullptr);

    const QString& title() const { return title_; }

    // The font the page's controls were laid out for. The sheet adopts the first page's.
    virtual QFont templateFont() const;

    // The page's own initialisation (loading its settings), run once.
    void activate();
    bool isInitialised() const { return initialised_; }

    // Called when another page takes over, at Start and before the settings are saved.
    virtual void storeToSettings() = 0;

protected:
    virtual void initialisePage() = 0;

private:
    QString title_;
    bool initialised_ = false;
};

} // namespace quor
