// The flash information dialog: sizes, regions, and what it shows for missing keys.

#include "pages/McpInfoDialog.h"

#include "job/FlashValues.h"
#include "pages/GuiTestMain.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <string>

namespace quor::test {

namespace {

// The label must exist under this object name, because the result of findChild is dereferenced
// without a check.
QString textOf(const McpInfoDialog& dialog, const char* name)
{
    return dialog.findChild<QLabel*>(QString::fromLatin1(name))->text();
}

// Returns null if the dialog has no combo box with this object name; callers use the result
// directly.
QComboBox* regionBox(const McpInfoDialog& dialog)
{
    return dialog.findChild<QComboBox*>(QStringLiteral("regionBox"));
}

// Twelve regions; region i has 100 + i sectors of (i + 1) x 64 KiB, region 11 of 1000 bytes.
std::string twelveRegions()
{
    // Every line ends in CR LF, the line ending the dialog must accept from the handset.
    std::string text = "FLASH_REGION_COUNT:12\r\n";
    for (int i = 0; i < 12; ++i) {
        // Region 11 gets 1000 bytes, less than one KiB, so its whole-KBytes text comes out as 0
        // (checked below). Every other region is a multiple of 64 KiB; for example, region 10 is
        // 11 x 65536 = 720896 bytes, shown as 704 KBytes.
        const int size = i == 11 ? 1000 : (i + 1) * 65536;
        text += "FLASH_REGION_" + std::to_string(i) + "_SECTOR_COUNT:" + std::to_string(100 + i) + "\r\n";
        text += "FLASH_REGION_" + std::to_string(i) + "_SECTOR_SIZE:" + std::to_string(size) + "\r\n";
    }
    return text;
}

} // namespace

// Each slot builds its own dialog and FlashValues. storeFlashInfo parses the key:value text into
// both, and the labels change only when initialiseDialog runs, either directly or through show().
class McpInfoDialogTest : public QObject {
    Q_OBJECT
private slots:
    // Before any flash text is stored, the labels hold their placeholder captions.
    void showsInitialTextsBeforeAnyInformation()
    {
        McpInfoDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("MCP Information"));
        QCOMPARE(textOf(dialog, "nameText"), QStringLiteral("MCP Name"));
        QCOMPARE(textOf(dialog, "romSizeText"), QStringLiteral("Rom Size"));
        QCOMPARE(textOf(dialog, "ramSizeText"), QStringLiteral("Ram Size"));
        QCOMPARE(textOf(dialog, "sectorCountText"), QStringLiteral("Sector Count"));
        QCOMPARE(textOf(dialog, "sectorSizeText"), QStringLiteral("Sector Size"));
    }

    // Sizes are shown in whole MiB, rounded down: 33554432 / 1048576 = 32, and 1572864 / 1048576 =
    // 1.5, shown as 1. Absent keys give an empty name and 0. A hex literal or a word is not read
    // as a number and also gives 0, even with bare LF line ends and no final line end.
    void showsNameAndWholeMegabytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("rom");
        QTest::addColumn<QString>("ram");
        QTest::newRow("32 MiB, 1.5 MiB")
            << "FLASH_NAME:NOR ONE\r\nFLASH_ROM_SIZE:33554432\r\nFLASH_RAM_SIZE:1572864\r\n"
            << "NOR ONE"
            << "32 MBytes"
            << "1 MBytes";
        QTest::newRow("name and sizes absent") << "FLASH_MAX_SECTOR_SIZE:131072\r\n"
                                               << ""
                                               << "0 MBytes"
                                               << "0 MBytes";
        QTest::newRow("not a number") << "FLASH_ROM_SIZE:0x2000000\nFLASH_RAM_SIZE:big"
                                      << ""
                                      << "0 MBytes"
                                      << "0 MBytes";
    }
    // QTEST compares against the column of the same name in the current data row.
    void showsNameAndWholeMegabytes()
    {
        QFETCH(QString, text);
        FlashValues values;
        McpInfoDialog dialog;
        dialog.storeFlashInfo(text.toStdString(), values);
        dialog.initialiseDialog();
        QTEST(textOf(dialog, "nameText"), "name");
        QTEST(textOf(dialog, "romSizeText"), "rom");
        QTEST(textOf(dialog, "ramSizeText"), "ram");
    }

    // After initialisation, the combo box lists one REGIONn entry per declared region and selects
    // the first one. The sector labels follow the selected entry.
    void listsRegionsInOrderAndShowsTheChosenOne()
    {
        FlashValues values;
        McpInfoDialog dialog;
        dialog.storeFlashInfo(twelveRegions(), values);
        dialog.show(); // showing runs the initialisation
        QComboBox* regions = regionBox(dialog);
        QCOMPARE(regions->count(), 12);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(regions->itemText(i), QString::asprintf("REGION%d", i));
        QCOMPARE(regions->currentIndex(), 0);
        QCOMPARE(textOf(dialog, "sectorCountText"), QStringLiteral("100"));
        QCOMPARE(textOf(dialog, "sectorSizeText"), QStringLiteral("64 KBytes"));

        // Changing the index updates the labels at once, with no event loop run in between.
        regions->setCurrentIndex(10); // the eleventh entry
        QCOMPARE(textOf(dialog, "sectorCountText"), QStringLiteral("110"));
        QCOMPARE(textOf(dialog, "sectorSizeText"), QStringLiteral("704 KBytes"));
        regions->setCurrentIndex(11);
        QCOMPARE(textOf(dialog, "sectorSizeText"), QStringLiteral("0 KBytes"));
    }

    // Region keys alone create no entries; FLASH_REGION_COUNT decides how many regions are read,
    // so the sector labels keep their placeholders.
    void withoutRegionCountSectorTextsKeepTheirInitialTexts()
    {
        FlashValues values;
        McpInfoDialog dialog;
        dialog.storeFlashInfo("FLASH_REGION_0_SECTOR_COUNT:4\r\nFLASH_REGION_0_SECTOR_SIZE:131072\r\n", values);
        dialog.initialiseDialog();
        QCOMPARE(regionBox(dialog)->count(), 0);
        QCOMPARE(textOf(dialog, "sectorCountText"), QStringLiteral("Sector Count"));
        QCOMPARE(textOf(dialog, "sectorSizeText"), QStringLiteral("Sector Size"));
    }

    // A second call merges into the earlier data rather than replacing it. The name stays FIRST,
    // while the ROM size is overwritten from 16 MiB to 32 MiB. The values also reach FlashValues,
    // whose members are read with load().
    void laterTextKeepsKeysItLeavesOut()
    {
        FlashValues values;
        McpInfoDialog dialog;
        dialog.storeFlashInfo("FLASH_NAME:FIRST\r\nFLASH_ROM_SIZE:16777216\r\n", values);
        dialog.storeFlashInfo("FLASH_ROM_SIZE:33554432\r\nFLASH_MAX_SECTOR_COUNT:259\r\n", values);
        dialog.initialiseDialog();
        QCOMPARE(textOf(dialog, "nameText"), QStringLiteral("FIRST"));
        QCOMPARE(textOf(dialog, "romSizeText"), QStringLiteral("32 MBytes"));
        QCOMPARE(values.flashRomSize.load(), 33554432u);
        QCOMPARE(values.flashMaxSectorCount.load(), 259u);
    }

    // A region count taken from the handset is clamped to kMaxRegions entries instead of being
    // used as it stands.
    void regionCountFromTheHandsetIsBounded()
    {
        FlashValues values;
        McpInfoDialog dialog;
        dialog.storeFlashInfo("FLASH_REGION_COUNT:2000000000\r\n", values);
        dialog.initialiseDialog();
        QCOMPARE(regionBox(dialog)->count(), McpInfoDialog::kMaxRegions);
    }

    // The name label is set to plain text, so handset-supplied markup is shown literally rather
    // than rendered.
    void markupInTheNameIsShownAsText()
    {
        FlashValues values;
        McpInfoDialog dialog;
        dialog.storeFlashInfo("FLASH_NAME:<b>NOR</b>\r\n", values);
        dialog.initialiseDialog();
        QLabel* name = dialog.findChild<QLabel*>(QStringLiteral("nameText"));
        QCOMPARE(name->text(), QStringLiteral("<b>NOR</b>"));
        QCOMPARE(name->textFormat(), Qt::PlainText);
    }
};

QUOR_GUI_TEST(McpInfoDialogTest);

} // namespace quor::test

#include "McpInfoDialogTest.moc"
