/*
 * Builds the Download page: a working-folder combo with a remembered history, four tick lists of
 * files found in that folder, erase options, and a CPU and NAND view. Choosing a folder by
 * browsing, by picking a history entry or by pressing Enter calls refreshLists to refill the lists
 * from disk, then hands the folder to the lists; browsing and Enter also add it to the history.
 * History entries show readable text but keep the folder's raw bytes as item data. The three erase
 * ticks pass through takeControls and showFields, with Whole excluding the other two.
 */
#include "pages/CDownloadPg.h"

#include "base/PathUtil.h"
#include "engine/BootStep.h"
#include "images/ImageFile.h"
#include "pages/Caption.h"
#include "pages/FileCheckList.h"
#include "pages/FileNameText.h"
#include "pages/FolderBrowser.h"
#include "pages/NandInfoView.h"
#include "settings/DownloadSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <functional>

namespace quor {

namespace fs = std::filesystem;

namespace {

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

// Matches only a full extension after a dot, ignoring case. For a.BIN against bin, the size is 5,
// the dot index is 1, and BIN is compared with bin, giving true. The name bin alone is too short,
// and abin has no dot at index 0.
bool extensionMatches(const std::string& fileName, const std::string& extension)
{
    if (fileName.size() < extension.size() + 1)
        return false;
    const std::size_t dot = fileName.size() - extension.size() - 1;
    if (fileName[dot] != '.')
        return false;
    return QString::compare(qt(fileName.substr(dot + 1)), qt(extension), Qt::CaseInsensitive) == 0;
}

// A flash binary list keeps every file except packed images meant for another target; the
// NAND list keeps exactly the others, so an unpacked image shows in both.
bool isPackedFlashBinary(const std::string& path)
{
    const ImageFile image(path);
    return image.isPacked() && image.isDownloadable();
}

bool isPackedOtherTarget(const std::string& path)
{
    const ImageFile image(path);
    return image.isPacked() && !image.isDownloadable();
}

// The boot step sends these itself; ticked as binaries they would go to the flash as well.
bool isBootFile(const std::string& path)
{
    // Only the file name is compared with the two boot file names, exactly and case-sensitively.
    const std::string name = fs::path(path).filename().string();
    return name == kBootstrapFileName || name == kDownloaderFileName;
}

bool isCustomizationFile(const std::string& path)
{
    // Reads the first eight bytes. A file that cannot be opened, or is shorter than eight bytes,
    // fails the read and is not kept.
    std::ifstream file(path, std::ios::binary);
    char magic[8] = {};
    return file.read(magic, sizeof magic) && std::string(magic, sizeof magic) == "WCUSCUST";
}

void fillList(FileCheckList* list, const std::string& folder, const std::string& extension,
              const std::function<bool(const std::string&)>& keep)
{
    // A null keep accepts every name. The filter gets the folder-joined path, while the list gets
    // only the name.
    for (const std::string& name : filesWithExtension(folder, extension))
        if (!keep || keep(folder + "/" + name))
            list->addFile(name);
}

FileCheckList* fileList(const char* caption, const char* name, QGridLayout* grid, int column, QWidget* parent)
{
    // The caption goes in row 0 and the list in row 1 of the given column.
    auto* list = new FileCheckList(parent);
    list->setObjectName(QString::fromLatin1(name));
    QLabel* label = captionFor(QString::fromLatin1(caption), list, parent);
    grid->addWidget(label, 0, column);
    grid->addWidget(list, 1, column);
    return list;
}

QCheckBox* checkBox(const char* caption, const char* name, QWidget* parent)
{
    auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

} // namespace

// Lists the folder's regular files whose names end in the extension, in directory iteration order.
// An empty folder is read as the root. Any iteration error ends the loop and returns the names
// gathered so far, and names containing a carriage return or line feed are dropped.
std::vector<std::string> filesWithExtension(const std::string& folder, const std::string& extension)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(folder.empty() ? "/" : folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code typeError;
        // A file whose type cannot be read counts as not regular and is skipped.
        if (!entry->is_regular_file(typeError))
            continue;
        std::string name = entry->path().filename().native();
        if (name.find_first_of("\r\n") != std::string::npos || !extensionMatches(name, extension))
            continue;
        names.push_back(std::move(name));
    }
    return names;
}

CDownloadPg::CDownloadPg(DownloadSettings& settings, FolderBrowser& browser, QWidget* parent)
    : CPropertyPage(QStringLiteral("Download"), parent), settings_(settings), browser_(browser)
{
    setObjectName(QStringLiteral("downloadPage"));

    auto* dirGroup = new QGroupBox(QStringLiteral("Working Directory"), this);
    dirGroup->setObjectName(QStringLiteral("workingDirectoryGroup"));
    workingDirBox_ = new QComboBox(dirGroup);
    workingDirBox_->setObjectName(QStringLiteral("workingDirBox"));
    workingDirBox_->setEditable(true);
    // The combo never adds typed text to its list by itself; rememberWorkingDir decides what
    // enters the history.
    workingDirBox_->setInsertPolicy(QComboBox::NoInsert);
    // Inline completion would turn a typed parent of a remembered folder into that folder.
    workingDirBox_->setCompleter(nullptr);
    workingDirBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The window's size must not depend on how deep the working folder is.
    workingDirBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The box asks for room for 40 characters, whatever its content.
    workingDirBox_->setMinimumContentsLength(40);
    browseButton_ = new QPushButton(QStringLiteral("..."), dirGroup);
    browseButton_->setObjectName(QStringLiteral("workingDirBrowseButton"));
    browseButton_->setAutoDefault(false);
    browseButton_->setAccessibleName(tr("Choose the working folder"));
    workingDirBox_->setAccessibleName(tr("Working folder"));
    auto* dirRow = new QHBoxLayout(dirGroup);
    dirRow->addWidget(workingDirBox_, 1);
    dirRow->addWidget(browseButton_);

    auto* listGroup = new QGroupBox(QStringLiteral("Download List"), this);
    listGroup->setObjectName(QStringLiteral("downloadListGroup"));
    auto* lists = new QGridLayout(listGroup);
    binaryList_ = fileList("Binary", "binaryList", lists, 0, listGroup);
    e2pList_ = fileList("E2P", "e2pList", lists, 1, listGroup);
    cusFlashList_ = fileList("CUS(FLASH)", "cusFlashList", lists, 2, listGroup);
    cusNandList_ = fileList("CUS(NAND)", "cusNandList", lists, 3, listGroup);

    auto* eraseGroup = new QGroupBox(QStringLiteral("Flash Erase Option :"), this);
    eraseGroup->setObjectName(QStringLiteral("flashEraseGroup"));
    wholeBox_ = checkBox("Whole", "eraseWholeCheck", eraseGroup);
    objectsBox_ = checkBox("Objects(PB, Organizer, etc)", "eraseObjectsCheck", eraseGroup);
    customizationBox_ = checkBox("Customization Files", "eraseCustomizationCheck", eraseGroup);
    auto* eraseColumn = new QVBoxLayout(eraseGroup);
    eraseColumn->addWidget(wholeBox_);
    eraseColumn->addWidget(objectsBox_);
    eraseColumn->addWidget(customizationBox_);

    auto* otherGroup = new QGroupBox(QStringLiteral("Other Option :"), this);
    otherGroup->setObjectName(QStringLiteral("otherOptionGroup"));
    cpuBox_ = new QComboBox(otherGroup);
    cpuBox_->setObjectName(QStringLiteral("cpuBox"));
    nandInfo_ = new NandInfoView(otherGroup);
    nandInfo_->setText(QStringLiteral("Nand Device Info."));
    auto* other = new QGridLayout(otherGroup);
    other->addWidget(captionFor(QStringLiteral("CPU :"), cpuBox_, otherGroup), 0, 0);
    other->addWidget(cpuBox_, 0, 1);
    QLabel* nandCaption = captionFor(QStringLiteral("NAND :"), nandInfo_->label(), otherGroup);
    other->addWidget(nandCaption, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    other->addWidget(nandInfo_, 1, 1);
    other->setColumnStretch(1, 1);

    auto* options = new QHBoxLayout;
    options->addWidget(eraseGroup);
    options->addWidget(otherGroup, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dirGroup);
    layout->addWidget(listGroup, 1);
    layout->addLayout(options);

    connect(browseButton_, &QPushButton::clicked, this, &CDownloadPg::onBrowseClicked);
    connect(workingDirBox_, &QComboBox::activated, this, &CDownloadPg::onWorkingDirSelected);
    connect(wholeBox_, &QCheckBox::clicked, this, &CDownloadPg::onWholeClicked);
    connect(objectsBox_, &QCheckBox::clicked, this, &CDownloadPg::onObjectsClicked);
    connect(customizationBox_, &QCheckBox::clicked, this, &CDownloadPg::onCustomizationClicked);

    // Enter anywhere on the page takes the typed directory instead of pressing a button.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

void CDownloadPg::loadFromSettings()
{
    // The CPU box always holds a single entry, with data 0, and that entry is selected.
    cpuBox_->clear();
    cpuBox_->addItem(QStringLiteral("Tarn3e"), 0);
    cpuBox_->setCurrentIndex(0);

    workingDir_ = settings_.workingDir;
    workingDirBox_->clear();
    workingDirBox_->clearEditText();
    // History is loaded only when a working folder is stored; with none, the box stays empty.
    if (!workingDir_.empty()) {
        for (const std::string& folder : settings_.workingDirHistory)
            addHistoryEntry(folder);
        // Filling the box selects nothing: only a history entry equal to the directory does.
        workingDirBox_->setCurrentIndex(-1);
        workingDirBox_->clearEditText();
        const int entry = historyEntry(workingDir_);
        // The lists are refilled only for a folder found in the history; otherwise the box shows
        // nothing and the lists stay empty.
        if (entry >= 0) {
            workingDirBox_->setCurrentIndex(entry);
            refreshLists();
            handDirectoryToLists();
        }
    }

    const std::pair<FileCheckList*, const DownloadSettings::FileList*> restored[] = {
        {binaryList_, &settings_.binFiles},
        {e2pList_, &settings_.e2pFiles},
        {cusFlashList_, &settings_.cusFiles},
        {cusNandList_, &settings_.nandFiles},
    };
    // Ticks are restored by name, so only names that refreshLists already listed can be found.
    for (const auto& [list, names] : restored)
        for (const std::string& name : *names)
            list->setTicked(list->findFile(name), true);

    eraseWholeFlash_ = settings_.eraseWholeFlash;
    // Whole erase excludes the others: the stored objects and customization ticks are dropped when
    // it is set.
    if (eraseWholeFlash_) {
        eraseObjects_ = 0;
        eraseCustomization_ = 0;
    } else {
        eraseObjects_ = settings_.eraseObjects;
        eraseCustomization_ = settings_.eraseCustomization;
    }
    showFields();
}

void CDownloadPg::storeToSettings()
{
    takeControls();
    // The stored folder is what the combo shows now, not necessarily the folder the lists were
    // last filled from.
    workingDir_ = editedWorkingDir();
    settings_.workingDir = workingDir_;
    settings_.workingDirHistory.clear();
    // History is saved in the combo's order, as the raw bytes of each entry.
    for (int i = 0; i < workingDirBox_->count(); ++i)
        settings_.workingDirHistory.push_back(historyFolder(i));
    settings_.eraseObjects = eraseObjects_;
    settings_.eraseCustomization = eraseCustomization_;
    settings_.eraseWholeFlash = eraseWholeFlash_;

    const std::pair<const FileCheckList*, DownloadSettings::FileList*> stored[] = {
        {binaryList_, &settings_.binFiles},
        {e2pList_, &settings_.e2pFiles},
        {cusFlashList_, &settings_.cusFiles},
        {cusNandList_, &settings_.nandFiles},
    };
    for (const auto& [list, names] : stored)
        *names = list->tickedFileNames();
}

void CDownloadPg::refreshLists()
{
    // A trailing separator is stripped first, so the lists and the history see one spelling of the
    // folder.
    stripTrailingSeparator(workingDir_);
    showFields();
    for (FileCheckList* list : {binaryList_, e2pList_, cusFlashList_, cusNandList_})
        list->clear();
    // Binary takes .bin files except boot files and packed images for other targets, then .wpb
    // files except those same images. CUS(FLASH) takes .cus files carrying the tag, plus every
    // .fdi file. CUS(NAND) takes .wpb files that are not packed flash binaries.
    fillList(binaryList_, workingDir_, "bin",
             [](const std::string& path) { return !isBootFile(path) && !isPackedOtherTarget(path); });
    fillList(binaryList_, workingDir_, "wpb", [](const std::string& path) { return !isPackedOtherTarget(path); });
    fillList(e2pList_, workingDir_, "e2p", nullptr);
    fillList(cusFlashList_, workingDir_, "cus", isCustomizationFile);
    fillList(cusFlashList_, workingDir_, "fdi", nullptr);
    fillList(cusNandList_, workingDir_, "wpb", [](const std::string& path) { return !isPackedFlashBinary(path); });
}

void CDownloadPg::rememberWorkingDir()
{
    if (!workingDir_.empty() && historyEntry(workingDir_) < 0) {
        // When the history is full, the first entry is dropped before the new folder is appended
        // at the end.
        if (workingDirBox_->count() >= kHistorySize)
            workingDirBox_->removeItem(0);
        addHistoryEntry(workingDir_);
    }
    // Whether just added or already there, the matching entry becomes the current one.
    const int entry = historyEntry(workingDir_);
    if (entry >= 0)
        workingDirBox_->setCurrentIndex(entry);
}

void CDownloadPg::setNandInfo(const QString& text)
{
    // A null text leaves the view as it was; an empty but non-null text does replace it.
    if (!text.isNull())
        nandInfo_->setText(text);
}

void CDownloadPg::onBrowseClicked()
{
    takeControls();
    browser_.browseStartFolder = workingDir_;
    std::string chosen;
    browser_.browseForFolder(this, "Select a directory for files to download", chosen);
    if (chosen.empty())
        return;
    workingDir_ = chosen;
    // refreshLists runs before rememberWorkingDir so the history gets the folder with its trailing
    // separator already stripped.
    refreshLists();
    rememberWorkingDir();
    handDirectoryToLists();
}

void CDownloadPg::onWorkingDirSelected(int index)
{
    // Picking an entry uses its stored bytes, and the entry is not added to the history again.
    workingDir_ = index >= 0 ? historyFolder(index) : std::string();
    refreshLists();
    handDirectoryToLists();
}

void CDownloadPg::onEnterKey()
{
    // Takes the typed text, or the selected entry's bytes when the text still matches that entry.
    workingDir_ = editedWorkingDir();
    refreshLists();
    rememberWorkingDir();
    handDirectoryToLists();
}

void CDownloadPg::onWholeClicked()
{
    takeControls();
    // Ticking Whole unticks Objects and Customization; unticking Whole changes nothing else.
    if (eraseWholeFlash_) {
        eraseObjects_ = 0;
        eraseCustomization_ = 0;
    }
    showFields();
}

void CDownloadPg::onObjectsClicked()
{
    takeControls();
    // Ticking Objects unticks Whole and leaves Customization as it is; the customization handler
    // below works the same way.
    if (eraseObjects_)
        eraseWholeFlash_ = 0;
    showFields();
}

void CDownloadPg::onCustomizationClicked()
{
    takeControls();
    if (eraseCustomization_)
        eraseWholeFlash_ = 0;
    showFields();
}

bool CDownloadPg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and Enter are consumed here, so the child that had focus never sees them; every
        // other event goes to the base filter.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            onEnterKey();
            return true;
        }
    }
    return CPropertyPage::eventFilter(watched, event);
}

// A box shows a non-zero flag as ticked; what is taken back is what the box shows.
void CDownloadPg::takeControls()
{
    eraseWholeFlash_ = wholeBox_->isChecked() ? 1 : 0;
    eraseObjects_ = objectsBox_->isChecked() ? 1 : 0;
    eraseCustomization_ = customizationBox_->isChecked() ? 1 : 0;
}

void CDownloadPg::showFields()
{
    wholeBox_->setChecked(eraseWholeFlash_ != 0);
    objectsBox_->setChecked(eraseObjects_ != 0);
    customizationBox_->setChecked(eraseCustomization_ != 0);
}

void CDownloadPg::handDirectoryToLists()
{
    for (FileCheckList* list : {binaryList_, e2pList_, cusFlashList_, cusNandList_})
        list->setDirectory(workingDir_);
}

int CDownloadPg::historyEntry(const std::string& folder) const
{
    // Tries an exact byte match on the item data first, then a case-insensitive match on the
    // readable text. For example, /data/FW finds an entry shown as /data/fw.
    const int exact = workingDirBox_->findData(fileNameBytes(folder));
    return exact >= 0 ? exact : workingDirBox_->findText(readableFileName(folder), Qt::MatchFixedString);
}

void CDownloadPg::addHistoryEntry(const std::string& folder)
{
    // Shows the readable form and keeps the raw bytes as item data for historyFolder.
    workingDirBox_->addItem(readableFileName(folder), fileNameBytes(folder));
}

std::string CDownloadPg::historyFolder(int index) const
{
    return fileNameString(workingDirBox_->itemData(index).toByteArray());
}

std::string CDownloadPg::editedWorkingDir() const
{
    const QString text = workingDirBox_->currentText();
    const int current = workingDirBox_->currentIndex();
    // The typed text counts as the entry only while it equals the selected entry's text; then the
    // stored bytes come back, otherwise the text as UTF-8.
    if (current >= 0 && workingDirBox_->itemText(current) == text)
        return historyFolder(current);
    return text.toStdString();
}

} // namespace quor
