/*
 * Builds the About dialog from the program icon, a plain-text version label and an OK button, and
 * shows it modally.
 */
#include "app/AboutBox.h"

#include "app/PlainTextLabel.h"
#include "app/ProgramIcon.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quor {

QDialog* createAboutDialog(QWidget* parent)
{
    auto* about = new QDialog(parent);
    about->setObjectName(QStringLiteral("aboutDialog"));
    about->setWindowTitle(QStringLiteral("About QuorDownloader"));
    about->setWindowIcon(programIcon());
    auto* icon = new QLabel(about);
    icon->setPixmap(programIcon().pixmap(32, 32));
    auto* text = plainTextLabel("QuorDownloader Version 1.0", "aboutText", about);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, about);
    // Pressing OK accepts the dialog, which is what ends exec() in showAboutBox.
    QObject::connect(buttons, &QDialogButtonBox::accepted, about, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    // Stretch 1 gives the label all the spare width, so the icon keeps its 32-pixel size.
    row->addWidget(text, 1);
    auto* layout = new QVBoxLayout(about);
    layout->addLayout(row);
    layout->addWidget(buttons);
    return about;
}

void showAboutBox(QWidget* parent)
{
    QDialog* about = createAboutDialog(parent);
    about->exec();
    // The box is deleted as soon as exec() returns, so showing it again and again does not leave
    // hidden dialogs under the parent.
    delete about;
}

} // namespace quor
