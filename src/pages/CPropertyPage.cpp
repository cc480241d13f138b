#include "pages/CPropertyPage.h"

namespace quor {

CPropertyPage::CPropertyPage(const QString& title, QWidget* parent) : QWidget(parent), title_(title)
{
    setFont(templateFont());
}

QFont CPropertyPage::templateFont() const
{
    // Requested by name; where that face is missing the platform's sans-serif stands in.
    QFont font(QStringLiteral("MS Sans Serif"), 10);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void CPropertyPage::activate()
{
    if (initialised_)
        return;
    initialised_ = true;
    initialisePage();
}

} // namespace quor
