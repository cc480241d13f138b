#include "pages/McpInfoDialog.h"

#include "pages/Caption.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

namespace quor {

namespace {

QLabel* valueLabel(const char* text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    // The texts come from the handset: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(160);
    return label;
}

QString megabytes(std::int32_t bytes)
{
    return QString::asprintf("%d MBytes", bytes >> 20);
}

} // namespace

McpInfoDialog::McpInfoDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("mcpInfoDialog"));
    setWindowTitle(QStringLiteral("MCP Information"));
    QFont font(QStringLiteral("MS Sans Serif"), 10);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);

    auto* group = new QGroupBox(QStringLiteral("Information"), this);
    group->setObjectName(QStringLiteral("informationGroup"));
    name_ = valueLabel("MCP Name", "nameText", group);
    romSize_ = valueLabel("Rom Size", "romSizeText", group);
    ramSize_ = valueLabel("Ram Size", "ramSizeText", group);
    regions_ = new QComboBox(group);
    regions_->setObjectName(QStringLiteral("regionBox"));
    sectorCount_ = valueLabel("Sector Count", "sectorCountText", group);
    sectorSize_ = valueLabel("Sector Size", "sectorSizeText", group);

    auto* form = new QFormLayout(group);
    form->addRow(captionFor(QStringLiteral("NAME :"), name_, group), name_);
    form->addRow(captionFor(QStringLiteral("ROM SIZE :"), romSize_, group), romSize_);
    form->addRow(captionFor(QStringLiteral("RAM SIZE :"), ramSize_, group), ramSize_);
    form->addRow(captionFor(QStringLiteral("REGION INFORMATION :"), regions_, group), regions_);
    form->addRow(captionFor(QStringLiteral("Sector Count :"), sectorCount_, group), sectorCount_);
    form->addRow(captionFor(QStringLiteral("Sector Size :"), sectorSize_, group), sectorSize_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);

    connect(regions_, &QComboBox::currentIndexChanged, this, [this] { showRegion(); });
}

void McpInfoDialog::storeFlashInfo(std::string_view text, FlashValues& values)
{
    store_.storeFlashInfo(text, values);
}

std::string McpInfoDialog::flashInfoValue(const std::string& key) const
{
    return store_.flashInfoValue(key);
}

void McpInfoDialog::initialiseDialog()
{
    name_->setText(QString::fromStdString(store_.flashInfoValue("FLASH_NAME")));
    romSize_->setText(megabytes(store_.flashInfoNumber("FLASH_ROM_SIZE")));
    ramSize_->setText(megabytes(store_.flashInfoNumber("FLASH_RAM_SIZE")));

    const QSignalBlocker quiet(regions_);
    regions_->clear();
    const int count = std::min(store_.flashInfoNumber("FLASH_REGION_COUNT"), kMaxRegions);
    for (int i = 0; i < count; ++i)
        regions_->addItem(QString::asprintf("REGION%d", i));
    if (count > 0) {
        regions_->setCurrentIndex(0);
        showRegion();
    }
}

void McpInfoDialog::showRegion()
{
    const int region = regions_->currentIndex();
    if (region < 0)
        return;
    const std::string prefix = "FLASH_REGION_" + std::to_string(region);
    sectorCount_->setText(QString::fromStdString(store_.flashInfoValue(prefix + "_SECTOR_COUNT")));
    sectorSize_->setText(QString::asprintf("%d KBytes", store_.flashInfoNumber(prefix + "_SECTOR_SIZE") / 1024));
}

void McpInfoDialog::showEvent(QShowEvent* event)
{
    initialiseDialog();
    QDialog::showEvent(event);
}

} // namespace quor
