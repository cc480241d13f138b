#pragma once
// The label in front of a control: named after it and tied to it as its buddy, so tests and
// accessibility tools find the pair; the control takes the label's words as its accessible
// name unless it has one.

#include <QChar>
#include <QLabel>
#include <QString>

namespace quor {

inline QLabel* captionFor(const QString& text, QWidget* control, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(control->objectName() + QStringLiteral("Label"));
    label->setBuddy(control);
    // Screen readers name the control as the label does, without its colon.
    if (control->accessibleName().isEmpty()) {
        QString name = text;
        name.remove(QLatin1Char('&'));
        if (name.endsWith(QLatin1Char(':')))
            name.chop(1);
        control->setAccessibleName(name.trimmed());
    }
    return label;
}

} // namespace quor
