/*
 * Builds the Advanced page and moves its values between DownloadSettings and the widgets through
 * plain members. loadFromSettings fills the members, and showFields writes them into the boxes.
 * Every handler first calls takeControls to copy the boxes back, so showFields never overwrites
 * what the operator typed; storeToSettings does the same before writing the members out. Flags are
 * kept as 0 or 1, start and size as hex text, and folder names as their loaded bytes unless
 * edited. applyEnableRule and applyCaptureRule enable controls from the ticks.
 */
#include "pages/CAdvancedPg.h"

#include "base/HexNumber.h"
#include "base/PathUtil.h"
#include "job/JobOptions.h"
#include "pages/Caption.h"
#include "pages/FileNameText.h"
#include "pages/FolderBrowser.h"
#include "pages/HexFieldCheck.h"
#include "settings/DownloadSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quor {

namespace {

// Creates a line edit with the given object name under the given parent.
QLineEdit* lineEdit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

// A name shown unchanged keeps the bytes it was loaded with, which need not be UTF-8.
std::string takeName(const QLineEdit& box, const std::string& loaded)
{
    // Decides by comparing the box's text with readableFileName of the loaded bytes. Any
    // difference, even one character, replaces the name with the box's text as UTF-8.
    return box.text() == readableFileName(loaded) ? loaded : box.text().toStdString();
}

} // namespace

// Builds both columns and wires the handlers. The member defaults (all flags 0, start and size
// 0x00000000) are shown at once, so the upload and capture controls start disabled until
// loadFromSettings runs.
CAdvancedPg::CAdvancedPg(DownloadSettings& settings, FolderBrowser& browser, QWidget* parent)
    : CPropertyPage(QStringLiteral("Advanced"), parent), settings_(settings), browser_(browser)
{
    setObjectName(QStringLiteral("advancedPage"));
    auto* group = new QGroupBox(QStringLiteral("Flash Upload"), this);
    group->setObjectName(QStringLiteral("flashUploadGroup"));

    directoryBox_ = lineEdit("uploadDirectoryEdit", group);
    browseButton_ = new QPushButton(QStringLiteral("..."), group);
    browseButton_->setObjectName(QStringLiteral("uploadBrowseButton"));
    browseButton_->setAutoDefault(false);
    browseButton_->setAccessibleName(tr("Choose the upload folder"));
    fileNameBox_ = lineEdit("uploadFileNameEdit", group);
    startBox_ = lineEdit("uploadStartAddressEdit", group);
    sizeBox_ = lineEdit("uploadSizeEdit", group);
    enableBox_ = new QCheckBox(QStringLiteral("Enable"), group);
    enableBox_->setObjectName(QStringLiteral("uploadEnableCheck"));
    wholeFlashBox_ = new QCheckBox(QStringLiteral("Whole Flash"), group);
    wholeFlashBox_->setObjectName(QStringLiteral("uploadWholeFlashCheck"));

    auto* grid = new QGridLayout(group);
    grid->addWidget(enableBox_, 0, 0, 1, 3);
    grid->addWidget(captionFor(QStringLiteral("Directory :"), directoryBox_, group), 1, 0);
    grid->addWidget(directoryBox_, 1, 1);
    grid->addWidget(browseButton_, 1, 2);
    grid->addWidget(captionFor(QStringLiteral("File Name :"), fileNameBox_, group), 2, 0);
    grid->addWidget(fileNameBox_, 2, 1, 1, 2);
    grid->addWidget(wholeFlashBox_, 3, 0, 1, 3);
    grid->addWidget(captionFor(QStringLiteral("Start Address :"), startBox_, group), 4, 0);
    grid->addWidget(startBox_, 4, 1, 1, 2);
    grid->addWidget(captionFor(QStringLiteral("Size :"), sizeBox_, group), 5, 0);
    grid->addWidget(sizeBox_, 5, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    // Not part of the upload: it reads back what the job wrote, after the downloads.
    verifyBox_ = new QCheckBox(QStringLiteral("Verify after download"), this);
    verifyBox_->setObjectName(QStringLiteral("verifyAfterDownloadCheck"));

    // Two columns: the page must not be taller than the download page, whose lists get the room.
    auto* uploadColumn = new QVBoxLayout;
    uploadColumn->addWidget(group);
    uploadColumn->addWidget(verifyBox_);
    uploadColumn->addStretch(1);
    auto* linkColumn = new QVBoxLayout;
    linkColumn->addWidget(buildLinkOptions());
    linkColumn->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(uploadColumn, 1);
    layout->addLayout(linkColumn, 1);

    // The handlers hang on clicked, which only the operator's clicks emit; the setChecked calls in
    // showFields do not fire them.
    connect(enableBox_, &QCheckBox::clicked, this, &CAdvancedPg::onEnableClicked);
    connect(wholeFlashBox_, &QCheckBox::clicked, this, &CAdvancedPg::onWholeFlashClicked);
    connect(browseButton_, &QPushButton::clicked, this, &CAdvancedPg::onBrowseClicked);
    // bootDirButton_, captureBox_ and captureDirButton_ exist by now because buildLinkOptions ran
    // above; connecting before that would pass null senders.
    connect(bootDirButton_, &QPushButton::clicked, this, &CAdvancedPg::onBootDirBrowseClicked);
    connect(captureBox_, &QCheckBox::clicked, this, &CAdvancedPg::onCaptureClicked);
    connect(captureDirButton_, &QPushButton::clicked, this, &CAdvancedPg::onCaptureBrowseClicked);
    // Every keystroke in start or size re-marks that box, and so does every setText in showFields,
    // since textChanged fires for both.
    for (QLineEdit* box : {startBox_, sizeBox_})
        connect(box, &QLineEdit::textChanged, this, [box] { markHexField(*box); });
    // Order matters here: the rules read the ticks, so the boxes must first show the member
    // values.
    showFields();
    markHexField(*startBox_);
    markHexField(*sizeBox_);
    applyEnableRule();
    applyCaptureRule();
}

// Sets the members from bootDirBox_ to captureDirButton_, which stay null until this runs.
QWidget* CAdvancedPg::buildLinkOptions()
{
    auto* group = new QGroupBox(tr("Handset Link"), this);
    group->setObjectName(QStringLiteral("handsetLinkGroup"));

    bootDirBox_ = lineEdit("bootDirEdit", group);
    bootDirBox_->setPlaceholderText(tr("the program's current folder"));
    bootDirButton_ = new QPushButton(QStringLiteral("..."), group);
    bootDirButton_->setObjectName(QStringLiteral("bootDirBrowseButton"));
    bootDirButton_->setAccessibleName(tr("Choose the boot files folder"));
    bootDirButton_->setAutoDefault(false);

    timeoutBox_ = new QSpinBox(group);
    timeoutBox_->setObjectName(QStringLiteral("inactivityTimeoutBox"));
    // 0 is the minimum and shows as "off", since special value text replaces the minimum value.
    timeoutBox_->setRange(0, kMaxInactivityTimeoutSeconds);
    timeoutBox_->setSuffix(tr(" s"));
    timeoutBox_->setSpecialValueText(tr("off"));
    timeoutBox_->setToolTip(tr("Give the handset up when a transfer has waited this long with none completing"));

    captureBox_ = new QCheckBox(tr("Record USB transfers, a file per handset, in :"), group);
    captureBox_->setObjectName(QStringLiteral("usbCaptureCheck"));
    captureDirBox_ = lineEdit("usbCaptureDirEdit", group);
    captureDirBox_->setAccessibleName(tr("USB capture folder"));
    captureDirButton_ = new QPushButton(QStringLiteral("..."), group);
    captureDirButton_->setObjectName(QStringLiteral("usbCaptureBrowseButton"));
    captureDirButton_->setAccessibleName(tr("Choose the USB capture folder"));
    captureDirButton_->setAutoDefault(false);

    auto* grid = new QGridLayout(group);
    grid->addWidget(captionFor(tr("Boot Files Folder :"), bootDirBox_, group), 0, 0, 1, 3);
    grid->addWidget(bootDirBox_, 1, 0, 1, 2);
    grid->addWidget(bootDirButton_, 1, 2);
    grid->addWidget(captionFor(tr("Inactivity Timeout :"), timeoutBox_, group), 2, 0);
    grid->addWidget(timeoutBox_, 2, 1, 1, 2);
    grid->addWidget(captureBox_, 3, 0, 1, 3);
    grid->addWidget(captureDirBox_, 4, 0, 1, 2);
    grid->addWidget(captureDirButton_, 4, 2);
    grid->setColumnStretch(1, 1);
    return group;
}

// The capture folder and its button are usable only while the capture box is ticked.
void CAdvancedPg::applyCaptureRule()
{
    const bool capture = captureBox_->isChecked();
    captureDirBox_->setEnabled(capture);
    captureDirButton_->setEnabled(capture);
}

// takeControls runs first so usbCapture_ follows the click; the rule itself reads the box.
void CAdvancedPg::onCaptureClicked()
{
    takeControls();
    applyCaptureRule();
}

// The boxes are read back before the dialog opens because showFields rewrites all of them. Without
// this, text typed but not yet taken would be lost once a folder is chosen.
void CAdvancedPg::onBootDirBrowseClicked()
{
    takeControls();
    const std::string chosen = chooseFolder(tr("Select the folder of the boot files"), bootDir_);
    // A cancelled dialog leaves bootDir_ and the boxes as they were.
    if (chosen.empty())
        return;
    bootDir_ = chosen;
    showFields();
}

void CAdvancedPg::onCaptureBrowseClicked()
{
    takeControls();
    const std::string chosen = chooseFolder(tr("Select a folder for the USB captures"), usbCaptureDir_);
    if (chosen.empty())
        return;
    usbCaptureDir_ = chosen;
    showFields();
}

// Points the browser at the start folder and lets it fill chosen. A trailing separator is stripped
// only from a non-empty answer, so an empty string still means the operator cancelled.
std::string CAdvancedPg::chooseFolder(const QString& title, const std::string& start)
{
    browser_.browseStartFolder = start;
    std::string chosen;
    browser_.browseForFolder(this, title.toStdString(), chosen);
    if (!chosen.empty())
        stripTrailingSeparator(chosen);
    return chosen;
}

void CAdvancedPg::loadFromSettings()
{
    uploadEnabled_ = settings_.uploadEnabled;
    uploadWhole_ = settings_.uploadWhole;
    directory_ = settings_.uploadDirectory;
    fileName_ = settings_.uploadFileName;
    // Numbers become text through formatHex32, so the boxes edit the same text form that the
    // members hold.
    startText_ = formatHex32(settings_.uploadStartAddress);
    sizeText_ = formatHex32(settings_.uploadSize);
    verifyAfterDownload_ = settings_.verifyAfterDownload;
    bootDir_ = settings_.bootDir;
    inactivityTimeout_ = settings_.inactivityTimeout;
    usbCapture_ = settings_.usbCapture;
    usbCaptureDir_ = settings_.usbCaptureDir;
    showFields();
    applyEnableRule();
    applyCaptureRule();
}

// The boxes are read first, so a value typed but never followed by a click is still stored.
void CAdvancedPg::storeToSettings()
{
    takeControls();
    settings_.uploadEnabled = uploadEnabled_;
    settings_.uploadWhole = uploadWhole_;
    settings_.uploadDirectory = directory_;
    settings_.uploadFileName = fileName_;
    // This is the only place the page turns the start and size text into numbers, through
    // parseHex32.
    settings_.uploadStartAddress = parseHex32(startText_);
    settings_.uploadSize = parseHex32(sizeText_);
    settings_.verifyAfterDownload = verifyAfterDownload_;
    settings_.bootDir = bootDir_;
    settings_.inactivityTimeout = inactivityTimeout_;
    settings_.usbCapture = usbCapture_;
    settings_.usbCaptureDir = usbCaptureDir_;
}

// Enable gates every upload control; start and size also need Whole Flash unticked. For example,
// Enable ticked with Whole Flash ticked disables only start and size, while Enable unticked
// disables all of them whatever Whole Flash shows.
void CAdvancedPg::applyEnableRule()
{
    const bool enabled = enableBox_->isChecked();
    const bool range = enabled && !wholeFlashBox_->isChecked();
    directoryBox_->setEnabled(enabled);
    browseButton_->setEnabled(enabled);
    fileNameBox_->setEnabled(enabled);
    wholeFlashBox_->setEnabled(enabled);
    startBox_->setEnabled(range);
    sizeBox_->setEnabled(range);
}

void CAdvancedPg::onEnableClicked()
{
    takeControls();
    applyEnableRule();
}

// With the upload off, the rule has already disabled Whole Flash, start and size, so only the
// taken values change.
void CAdvancedPg::onWholeFlashClicked()
{
    takeControls();
    if (uploadEnabled_)
        applyEnableRule();
}

void CAdvancedPg::onBrowseClicked()
{
    takeControls();
    const std::string chosen = chooseFolder(QStringLiteral("Select a directory for upload file"), directory_);
    if (chosen.empty())
        return;
    directory_ = chosen;
    showFields();
}

// A box shows a non-zero flag as ticked; what is taken back is what the box shows.
void CAdvancedPg::takeControls()
{
    // Names go through takeName so untouched non-UTF-8 bytes survive. Start and size are taken as
    // raw text, whether or not it is valid hex.
    directory_ = takeName(*directoryBox_, directory_);
    fileName_ = takeName(*fileNameBox_, fileName_);
    startText_ = startBox_->text().toStdString();
    sizeText_ = sizeBox_->text().toStdString();
    uploadEnabled_ = enableBox_->isChecked() ? 1 : 0;
    uploadWhole_ = wholeFlashBox_->isChecked() ? 1 : 0;
    verifyAfterDownload_ = verifyBox_->isChecked() ? 1 : 0;
    bootDir_ = takeName(*bootDirBox_, bootDir_);
    // The spin box keeps its value between 0 and kMaxInactivityTimeoutSeconds, so the member does
    // too after each take.
    inactivityTimeout_ = timeoutBox_->value();
    usbCapture_ = captureBox_->isChecked() ? 1 : 0;
    usbCaptureDir_ = takeName(*captureDirBox_, usbCaptureDir_);
}

void CAdvancedPg::showFields()
{
    // Names are shown in readable form; takeName relies on this same readableFileName to tell an
    // untouched box from an edited one.
    directoryBox_->setText(readableFileName(directory_));
    fileNameBox_->setText(readableFileName(fileName_));
    startBox_->setText(qt(startText_));
    sizeBox_->setText(qt(sizeText_));
    enableBox_->setChecked(uploadEnabled_ != 0);
    wholeFlashBox_->setChecked(uploadWhole_ != 0);
    verifyBox_->setChecked(verifyAfterDownload_ != 0);
    bootDirBox_->setText(readableFileName(bootDir_));
    // setValue clamps a stored timeout that lies outside the box's range, so the next take stores
    // the clamped value.
    timeoutBox_->setValue(inactivityTimeout_);
    captureBox_->setChecked(usbCapture_ != 0);
    captureDirBox_->setText(readableFileName(usbCaptureDir_));
}

} // namespace quor
