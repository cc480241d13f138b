#include "pages/FolderBrowser.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <utility>

namespace quor {

FolderBrowser::FolderBrowser() : chooser_(chooseFolderWithDialog) {}

bool FolderBrowser::browseForFolder(QWidget* owner, const std::string& title, std::string& pathOut)
{
    if (!chooser_)
        return false;
    const QString chosen = chooser_(owner, QString::fromStdString(title), QString::fromStdString(browseStartFolder));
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
    QFileDialog dialog(owner, title, startFolder);
    dialog.setObjectName(QStringLiteral("folderChooser"));
    dialog.setFileMode(QFileDialog::Directory);
    // The toolkit's own dialog everywhere, so the path line below is always there.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);

    auto* path = new QLineEdit(&dialog);
    path->setObjectName(QStringLiteral("chosenFolderPath"));
    path->setReadOnly(true);
    auto* caption = new QLabel(QStringLiteral("Folder :"), &dialog);
    caption->setBuddy(path);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        const int row = grid->rowCount();
        grid->addWidget(caption, row, 0);
        grid->addWidget(path, row, 1, 1, grid->columnCount() - 1);
    } else {
        dialog.layout()->addWidget(caption);
        dialog.layout()->addWidget(path);
    }

    // Exactly what OK would take: the folder named in the dialog's name box (filled in when a
    // folder is clicked, or typed), else the folder being shown.
    const auto showChosen = [&dialog, path] {
        const QStringList chosen = dialog.selectedFiles();
        path->setText(QDir::toNativeSeparators(chosen.isEmpty() ? dialog.directory().absolutePath() : chosen.front()));
    };
    QObject::connect(&dialog, &QFileDialog::currentChanged, path, showChosen);
    QObject::connect(&dialog, &QFileDialog::directoryEntered, path, showChosen);
    for (QLineEdit* nameBox : dialog.findChildren<QLineEdit*>())
        if (nameBox != path)
            QObject::connect(nameBox, &QLineEdit::textChanged, path, showChosen);
    showChosen();

    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
}

} // namespace quor
