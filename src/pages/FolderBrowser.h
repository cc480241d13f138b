#pragma once
// The folder chooser the pages open, and the folder it starts at. The main window owns one and
// hands it to its pages; tests replace the chooser so that no real dialog ever opens.

#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace quor {

class FolderBrowser {
public:
    // Returns the chosen folder, or an empty text when the operator cancelled.
    using Chooser = std::function<QString(QWidget* owner, const QString& title, const QString& startFolder)>;

    FolderBrowser();

    // Set by a page just before it opens the chooser.
    std::string browseStartFolder;

    // Shows the chooser starting at browseStartFolder. A confirmed folder lands in pathOut; a
    // cancelled chooser leaves pathOut as it was. True also when cancelled.
    bool browseForFolder(QWidget* owner, const std::string& title, std::string& pathOut);

    void setChooser(Chooser chooser);

private:
    Chooser chooser_;
};

// The toolkit's own folder dialog, restricted to folders, with a line that shows the full path
// of the folder OK would choose.
QString chooseFolderWithDialog(QWidget* owner, const QString& title, const QString& startFolder);

} // namespace quor
