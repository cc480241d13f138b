#pragma once
// A label for texts that come from the worker or the handset: they name files and may hold any
// characters, so the label never reads them as markup.

class QLabel;
class QWidget;

namespace quor {

QLabel* plainTextLabel(const char* text, const char* name, QWidget* parent);

} // namespace quor
