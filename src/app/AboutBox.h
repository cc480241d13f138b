#pragma once
// The About box: icon, "QuorDownloader Version 1.0" and OK.

class QDialog;
class QWidget;

namespace quor {

QDialog* createAboutDialog(QWidget* parent);
// Shows the box modally over `parent` and deletes it once closed.
void showAboutBox(QWidget* parent);

} // namespace quor
