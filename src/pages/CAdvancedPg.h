#pragma once
// The "Advanced" page: whether a job reads flash back into a file, which part of the flash,
// and where the file goes; and whether it verifies the flash after the downloads. Beside the
// upload: where the boot files are, how long a silent handset is waited for, and whether each
// handset's USB transfers are recorded for a bug report. Addresses and sizes are edited as
// text and parsed only when stored.

#include "pages/CPropertyPage.h"

#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quor {

class DownloadSettings;
class FolderBrowser;

class CAdvancedPg : public CPropertyPage {
    Q_OBJECT
public:
    CAdvancedPg(DownloadSettings& settings, FolderBrowser& browser, QWidget* parent = nullptr);

    void loadFromSettings();
    void storeToSettings() override;

    // Enables the upload controls after the Enable and Whole Flash ticks.
    void applyEnableRule();

    void onEnableClicked();
    void onWholeFlashClicked();
    void onBrowseClicked();
    void onBootDirBrowseClicked();
    void onCaptureClicked();
    void onCaptureBrowseClicked();

protected:
    void initialisePage() override { loadFromSettings(); }

private:
    QWidget* buildLinkOptions();
    // The chosen folder, without a trailing separator; empty when the operator cancelled.
    std::string chooseFolder(const QString& title, const std::string& start);
    void applyCaptureRule();
    void takeControls();
    void showFields();

    DownloadSettings& settings_;
    FolderBrowser& browser_;

    std::string directory_;
    std::string fileName_;
    std::string startText_ = "0x00000000";
    std::string sizeText_ = "0x00000000";
    int uploadEnabled_ = 0;
    int uploadWhole_ = 0;
    int verifyAfterDownload_ = 0;
    std::string bootDir_;
    int inactivityTimeout_ = 0;
    int usbCapture_ = 0;
    std::string usbCaptureDir_;

    QLineEdit* directoryBox_;
    QPushButton* browseButton_;
    QLineEdit* fileNameBox_;
    QLineEdit* startBox_;
    QLineEdit* sizeBox_;
    QCheckBox* enableBox_;
    QCheckBox* wholeFlashBox_;
    QCheckBox* verifyBox_;
    QLineEdit* bootDirBox_ = nullptr;
    QPushButton* bootDirButton_ = nullptr;
    QSpinBox* timeoutBox_ = nullptr;
    QCheckBox* captureBox_ = nullptr;
    QLineEdit* captureDirBox_ = nullptr;
    QPushButton* captureDirButton_ = nullptr;
};

} // namespace quor
