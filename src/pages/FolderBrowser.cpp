#include "pages/FolderBrowser.h"

#include <QFileDialog>

#include <utility>

namespace quor {

FolderBrowser::FolderBrowser() : chooser_(chooseFolderWithDialog) {}

bool FolderBrowser::browseForFolder(QWidget* owner, const std::string& title, std::string& pathOut)
{
    if (!chooser_)
        return false;
    const QString chosen =
        chooser_(owner, QString::fromStdString(title), QString::fromStdString(browseStartFolder));
    if (!chosen.isEmpty())
        pathOut = chosen.toStdString();
    return true;
}

void FolderBrowser::setChooser(Chooser chooser)
{
    chooser_ = std::move(chooser);
}

QString chooseFolderWithDialog(QWidget* owner, const QString& title, const QString& startFolder)
{
    return QFileDialog::getExistingDirectory(owner, title, startFolder, QFileDialog::ShowDirsOnly);
}

} // namespace quor
