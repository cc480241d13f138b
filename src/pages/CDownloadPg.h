#pragma once
// The "Download" page: the working directory with its history, the four lists of files to
// program, the erase options, the CPU and the NAND device the last job reported.

#include "pages/CPropertyPage.h"

#include <array>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace quor {

class DownloadSettings;
class FileCheckList;
class FolderBrowser;
class NandInfoView;

class CDownloadPg : public CPropertyPage {
    Q_OBJECT
public:
    CDownloadPg(DownloadSettings& settings, FolderBrowser& browser, QWidget* parent = nullptr);

    void loadFromSettings();
    void storeToSettings() override;
    // Lists the working directory's files again (one trailing separator dropped first).
    void refreshLists();
    // Adds the working directory to the history (at most kHistorySize entries) and selects it.
    void rememberWorkingDir();
    // A null text is ignored.
    void setNandInfo(const QString& text);

    const std::string& workingDir() const { return workingDir_; }

    void onBrowseClicked();
    void onWorkingDirSelected(int index);
    void onEnterKey();
    void onWholeClicked();
    void onObjectsClicked();
    void onCustomizationClicked();

    static constexpr int kHistorySize = 5;

protected:
    void initialisePage() override { loadFromSettings(); }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeControls();
    void showFields();
    void handDirectoryToLists();
    // The history entry for a folder: the same bytes, else the same shown text ignoring case.
    int historyEntry(const std::string& folder) const;
    void addHistoryEntry(const std::string& folder);
    std::string historyFolder(int index) const;
    // The box's edit text as a folder; the selected entry, shown unchanged, keeps its own bytes.
    std::string editedWorkingDir() const;

    DownloadSettings& settings_;
    FolderBrowser& browser_;

    std::string workingDir_;
    int eraseWholeFlash_ = 0;
    int eraseObjects_ = 0;
    int eraseCustomization_ = 0;

    QComboBox* workingDirBox_;
    QPushButton* browseButton_;
    FileCheckList* binaryList_;
    FileCheckList* e2pList_;
    FileCheckList* cusFlashList_;
    FileCheckList* cusNandList_;
    QCheckBox* wholeBox_;
    QCheckBox* objectsBox_;
    QCheckBox* customizationBox_;
    QComboBox* cpuBox_;
    NandInfoView* nandInfo_;
};

// The names (as the file system holds them) of the regular files in a folder whose extension
// matches, ignoring letter case. Names holding a line break are left out: the settings file
// could not keep them.
std::vector<std::string> filesWithExtension(const std::string& folder, const std::string& extension);

} // namespace quor
