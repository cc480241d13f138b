#include "pages/CAdvancedPg.h"

#include "base/HexNumber.h"
#include "base/PathUtil.h"
#include "pages/Caption.h"
#include "pages/FileNameText.h"
#include "pages/FolderBrowser.h"
#include "pages/HexFieldCheck.h"
#include "settings/DownloadSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quor {

namespace {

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
    return box.text() == readableFileName(loaded) ? loaded : box.text().toStdString();
}

} // namespace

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

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(verifyBox_);
    layout->addStretch(1);

    connect(enableBox_, &QCheckBox::clicked, this, &CAdvancedPg::onEnableClicked);
    connect(wholeFlashBox_, &QCheckBox::clicked, this, &CAdvancedPg::onWholeFlashClicked);
    connect(browseButton_, &QPushButton::clicked, this, &CAdvancedPg::onBrowseClicked);
    for (QLineEdit* box : {startBox_, sizeBox_})
        connect(box, &QLineEdit::textChanged, this, [box] { markHexField(*box); });
    showFields();
    markHexField(*startBox_);
    markHexField(*sizeBox_);
    applyEnableRule();
}

void CAdvancedPg::loadFromSettings()
{
    uploadEnabled_ = settings_.uploadEnabled;
    uploadWhole_ = settings_.uploadWhole;
    directory_ = settings_.uploadDirectory;
    fileName_ = settings_.uploadFileName;
    startText_ = formatHex32(settings_.uploadStartAddress);
    sizeText_ = formatHex32(settings_.uploadSize);
    verifyAfterDownload_ = settings_.verifyAfterDownload;
    showFields();
    applyEnableRule();
}

void CAdvancedPg::storeToSettings()
{
    takeControls();
    settings_.uploadEnabled = uploadEnabled_;
    settings_.uploadWhole = uploadWhole_;
    settings_.uploadDirectory = directory_;
    settings_.uploadFileName = fileName_;
    settings_.uploadStartAddress = parseHex32(startText_);
    settings_.uploadSize = parseHex32(sizeText_);
    settings_.verifyAfterDownload = verifyAfterDownload_;
}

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

void CAdvancedPg::onWholeFlashClicked()
{
    takeControls();
    if (uploadEnabled_)
        applyEnableRule();
}

void CAdvancedPg::onBrowseClicked()
{
    takeControls();
    browser_.browseStartFolder = directory_;
    std::string chosen;
    browser_.browseForFolder(this, "Select a directory for upload file", chosen);
    if (chosen.empty())
        return;
    stripTrailingSeparator(chosen);
    directory_ = chosen;
    showFields();
}

// A box shows a non-zero flag as ticked; what is taken back is what the box shows.
void CAdvancedPg::takeControls()
{
    directory_ = takeName(*directoryBox_, directory_);
    fileName_ = takeName(*fileNameBox_, fileName_);
    startText_ = startBox_->text().toStdString();
    sizeText_ = sizeBox_->text().toStdString();
    uploadEnabled_ = enableBox_->isChecked() ? 1 : 0;
    uploadWhole_ = wholeFlashBox_->isChecked() ? 1 : 0;
    verifyAfterDownload_ = verifyBox_->isChecked() ? 1 : 0;
}

void CAdvancedPg::showFields()
{
    directoryBox_->setText(readableFileName(directory_));
    fileNameBox_->setText(readableFileName(fileName_));
    startBox_->setText(qt(startText_));
    sizeBox_->setText(qt(sizeText_));
    enableBox_->setChecked(uploadEnabled_ != 0);
    wholeFlashBox_->setChecked(uploadWhole_ != 0);
    verifyBox_->setChecked(verifyAfterDownload_ != 0);
}

} // namespace quor
