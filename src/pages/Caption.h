#pragma once
// The label in front of a control: named after it and tied to it as its buddy, so tests and
// accessibility tools find the pair.

#include <QLabel>
#include <QString>

namespace quor {

inline QLabel* captionFor(const QString& text, QWidget* control, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(control->objectName() + QStringLiteral("Label"));
    label->setBuddy(control);
    return label;
}

} // namespace quor
