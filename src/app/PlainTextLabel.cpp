#include "app/PlainTextLabel.h"

#include <QLabel>

namespace quor {

QLabel* plainTextLabel(const char* text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    // Texts from the worker name files and come from the handset: never markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace quor
