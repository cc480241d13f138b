// The advanced page: the upload's enable rule, hexadecimal texts, the folder choosers, and the
// link options.

#include "pages/CAdvancedPg.h"
#include "pages/FolderBrowser.h"
#include "pages/GuiTestMain.h"
#include "settings/DownloadSettings.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace quor::test {

namespace {

// Builds a page over its own settings and folder browser. `settings` and `browser` are declared
// before `page`, which is constructed from them.
struct AdvancedFixture {
    DownloadSettings settings;
    FolderBrowser browser;
    CAdvancedPg page{settings, browser};

    // Sets defaults, then known upload values, and only then loads the page, so every widget shows
    // these values. Nonzero flags other than 1 are allowed.
    explicit AdvancedFixture(int enabled = 1, int whole = 0)
    {
        settings.setDefaults();
        settings.uploadEnabled = enabled;
        settings.uploadWhole = whole;
        settings.uploadDirectory = "/srv/uploads";
        settings.uploadStartAddress = 0x80000000;
        settings.uploadSize = 0x00200000;
        page.loadFromSettings();
    }
    // Finds a widget by object name. The tests use the result directly, so renaming a widget makes
    // the test dereference a null pointer.
    template <typename T> T* find(const char* name) const { return page.findChild<T*>(QString::fromLatin1(name)); }
    QLineEdit* edit(const char* name) const { return find<QLineEdit>(name); }
    QCheckBox* enable() const { return find<QCheckBox>("uploadEnableCheck"); }
    QCheckBox* whole() const { return find<QCheckBox>("uploadWholeFlashCheck"); }
    QCheckBox* verify() const { return find<QCheckBox>("verifyAfterDownloadCheck"); }
    // directory, browse, file name, whole flash, start, size
    QList<bool> enabledControls() const
    {
        // The order must match the expected lists in the tests: directory, browse, file name,
        // whole flash, start, size.
        return {edit("uploadDirectoryEdit")->isEnabled(),    find<QPushButton>("uploadBrowseButton")->isEnabled(),
                edit("uploadFileNameEdit")->isEnabled(),     whole()->isEnabled(),
                edit("uploadStartAddressEdit")->isEnabled(), edit("uploadSizeEdit")->isEnabled()};
    }
};

} // namespace

class AdvancedPageTest : public QObject {
    Q_OBJECT
private slots:
    void enableRule_data()
    {
        QTest::addColumn<int>("enabled");
        QTest::addColumn<int>("whole");
        QTest::addColumn<QList<bool>>("expected");
        // With Enable clear, all six controls are off whatever Whole Flash says. With it ticked,
        // only start and size follow Whole Flash, and any nonzero flag, such as 2, reads as
        // ticked.
        QTest::newRow("clear, whole clear") << 0 << 0 << QList<bool>{false, false, false, false, false, false};
        QTest::newRow("clear, whole ticked") << 0 << 1 << QList<bool>{false, false, false, false, false, false};
        QTest::newRow("ticked, whole clear") << 1 << 0 << QList<bool>{true, true, true, true, true, true};
        QTest::newRow("ticked, whole ticked") << 1 << 1 << QList<bool>{true, true, true, true, false, false};
        QTest::newRow("flag read as 2") << 2 << 2 << QList<bool>{true, true, true, true, false, false};
    }
    void enableRule()
    {
        QFETCH(int, enabled);
        QFETCH(int, whole);
        AdvancedFixture fixture(enabled, whole);
        QTEST(fixture.enabledControls(), "expected");
        // The Enable box itself is never disabled by the rule, or the operator could not tick it
        // again.
        QVERIFY(fixture.enable()->isEnabled());
    }

    void clickingFollowsTheRuleAndKeepsWholeFlashTick()
    {
        AdvancedFixture fixture(1, 1);
        fixture.enable()->click(); // clear
        QCOMPARE(fixture.enabledControls(), (QList<bool>{false, false, false, false, false, false}));
        // Clearing Enable only disables Whole Flash; its tick survives for the next time Enable is
        // ticked.
        QVERIFY(fixture.whole()->isChecked());
        fixture.enable()->click(); // tick again: start and size stay off while Whole Flash is ticked
        QCOMPARE(fixture.enabledControls(), (QList<bool>{true, true, true, true, false, false}));
        fixture.whole()->click();
        QCOMPARE(fixture.enabledControls(), (QList<bool>{true, true, true, true, true, true}));

        // Whole Flash was cleared at the click above, so storing after this click must give 0 for
        // both flags.
        fixture.enable()->click();
        fixture.page.storeToSettings();
        QCOMPARE(fixture.settings.uploadEnabled, 0);
        QCOMPARE(fixture.settings.uploadWhole, 0);
    }

    void flagsStoreWhatTheBoxesShow()
    {
        // Loads 2 into both upload flags and into the verify flag to show that any nonzero value
        // ticks the box and that storing writes back 1, not 2.
        AdvancedFixture fixture(2, 2);
        fixture.settings.verifyAfterDownload = 2;
        fixture.page.loadFromSettings();
        QVERIFY(fixture.enable()->isChecked());
        QVERIFY(fixture.whole()->isChecked());
        QVERIFY(fixture.verify()->isChecked());
        fixture.page.storeToSettings();
        QCOMPARE(fixture.settings.uploadEnabled, 1);
        QCOMPARE(fixture.settings.uploadWhole, 1);
        QCOMPARE(fixture.settings.verifyAfterDownload, 1);
        fixture.verify()->click();
        fixture.page.storeToSettings();
        QCOMPARE(fixture.settings.verifyAfterDownload, 0);
    }

    // The verify box has nothing to do with the upload: clearing Enable leaves it usable.
    void verifyBoxIsOffByDefaultAndOutsideTheUploadRule()
    {
        AdvancedFixture fixture(0, 0);
        // Checks the label as well, so that the test finds the right box by its object name.
        QCOMPARE(fixture.verify()->text(), QStringLiteral("Verify after download"));
        QVERIFY(!fixture.verify()->isChecked());
        QVERIFY(fixture.verify()->isEnabled());
    }

    // What a box saves is the settings' hexadecimal reading of its text; a text that is not
    // simply a 32-bit hexadecimal number is framed red, and every box's tip says what it saves.
    void hexadecimalTexts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<uint>("stored");
        QTest::addColumn<QString>("shownNextRun");
        QTest::addColumn<bool>("marked");
        // Texts without a 0x prefix are still read as hexadecimal. For "20h", the leading digits
        // 0x20 are stored even though the text is framed. Texts with no digits store 0, and "-1"
        // or more than 32 bits store 0xFFFFFFFF.
        QTest::newRow("no prefix is still hex") << "1000" << 0x1000u << "0x00001000" << false;
        QTest::newRow("prefixed") << "0x200000" << 0x00200000u << "0x00200000" << false;
        QTest::newRow("blanks around, leading zeros") << " 0x000000000001 " << 0x1u << "0x00000001" << false;
        QTest::newRow("trailing letter h") << "20h" << 0x20u << "0x00000020" << true;
        QTest::newRow("not hexadecimal") << "size" << 0u << "0x00000000" << true;
        QTest::newRow("letters before digits") << "zz12" << 0u << "0x00000000" << true;
        QTest::newRow("empty") << "" << 0u << "0x00000000" << true;
        QTest::newRow("prefix alone") << "0x" << 0u << "0x00000000" << true;
        QTest::newRow("minus sign") << "-1" << 0xFFFFFFFFu << "0xFFFFFFFF" << true;
        QTest::newRow("overflow") << "0x123456789" << 0xFFFFFFFFu << "0xFFFFFFFF" << true;
    }
    void hexadecimalTexts()
    {
        QFETCH(QString, typed);
        QFETCH(uint, stored);
        QFETCH(bool, marked);
        AdvancedFixture fixture;
        QLineEdit* start = fixture.edit("uploadStartAddressEdit");
        QLineEdit* size = fixture.edit("uploadSizeEdit");
        QCOMPARE(start->text(), QStringLiteral("0x80000000"));
        QCOMPARE(size->text(), QStringLiteral("0x00200000"));
        QVERIFY(!start->property("malformedHex").toBool());
        start->setText(typed);
        size->setText(typed);
        // The tip of each box must end with the stored value written as 0x plus eight upper-case
        // digits, for example 0x00001000 for "1000".
        const QString saved = QString::asprintf("0x%08X", stored);
        for (QLineEdit* box : {start, size}) {
            QCOMPARE(box->property("malformedHex").toBool(), marked);
            QCOMPARE(box->styleSheet().contains(QStringLiteral("border")), marked);
            QVERIFY2(box->toolTip().endsWith(saved), qPrintable(box->toolTip()));
        }
        fixture.page.storeToSettings();
        QCOMPARE(static_cast<uint>(fixture.settings.uploadStartAddress), stored);
        QCOMPARE(static_cast<uint>(fixture.settings.uploadSize), stored);

        // Loading again shows the stored value in the normal 0x%08X form, and the malformed mark
        // is cleared.
        fixture.page.loadFromSettings();
        QTEST(start->text(), "shownNextRun");
        QTEST(size->text(), "shownNextRun");
        QVERIFY(!start->property("malformedHex").toBool());
    }

    // A directory or file name loaded from the settings is saved back with its own bytes as
    // long as the operator leaves it alone.
    void uploadNamesKeepTheirBytes()
    {
        AdvancedFixture fixture;
        // The settings hold the Latin-1 byte 0xE9. The box shows it as é, and storing an untouched
        // box must write back that single byte, not another encoding of é.
        fixture.settings.uploadDirectory = "/srv/caf\xE9";
        fixture.settings.uploadFileName = "dump_\xE9.bin";
        fixture.page.loadFromSettings();
        QCOMPARE(fixture.edit("uploadDirectoryEdit")->text(), QStringLiteral("/srv/caf\u00E9"));
        fixture.page.storeToSettings();
        QCOMPARE(fixture.settings.uploadDirectory, std::string("/srv/caf\xE9"));
        QCOMPARE(fixture.settings.uploadFileName, std::string("dump_\xE9.bin"));

        // Setting the file name to the same text the box already shows still counts as unchanged,
        // so its original bytes survive, while the directory, now different, is stored as typed.
        fixture.edit("uploadFileNameEdit")->setText(QStringLiteral("dump_\u00E9.bin"));
        fixture.edit("uploadDirectoryEdit")->setText(QStringLiteral("/srv/other"));
        fixture.page.storeToSettings();
        QCOMPARE(fixture.settings.uploadDirectory, std::string("/srv/other"));
        QCOMPARE(fixture.settings.uploadFileName, std::string("dump_\xE9.bin")); // shown unchanged
    }

    void browseTakesTheChosenFolderWithoutOneTrailingSeparator_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("shown");
        // An empty result from the chooser means it was cancelled, and the typed text stays. Only
        // one trailing separator is removed, so "//" leaves one, and "/" stays whole.
        QTest::newRow("cancelled keeps the text") << ""
                                                  << "/typed/here";
        QTest::newRow("plain") << "/tmp/up"
                               << "/tmp/up";
        QTest::newRow("one separator") << "/tmp/up/"
                                       << "/tmp/up";
        QTest::newRow("two separators") << "/tmp/up//"
                                        << "/tmp/up/";
        QTest::newRow("root stays root") << "/"
                                         << "/";
    }
    void browseTakesTheChosenFolderWithoutOneTrailingSeparator()
    {
        QFETCH(QString, chosen);
        AdvancedFixture fixture;
        QString title;
        QString start;
        // Records the title and the starting folder the page passes to the chooser, and returns
        // `chosen` in place of a real dialog.
        fixture.browser.setChooser([&](QWidget*, const QString& t, const QString& s) {
            title = t;
            start = s;
            return chosen;
        });
        fixture.edit("uploadDirectoryEdit")->setText(QStringLiteral("/typed/here"));
        fixture.find<QPushButton>("uploadBrowseButton")->click();
        QCOMPARE(title, QStringLiteral("Select a directory for upload file"));
        QCOMPARE(start, QStringLiteral("/typed/here"));
        QTEST(fixture.edit("uploadDirectoryEdit")->text(), "shown");
    }

    // The boot files folder and the capture folder are chosen as the upload folder is, each
    // from its own text, and stored without the trailing separator.
    void linkFoldersAreChosenFromTheirOwnText_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::newRow("boot files") << "bootDirEdit"
                                    << "bootDirBrowseButton"
                                    << "Select the folder of the boot files";
        QTest::newRow("USB capture") << "usbCaptureDirEdit"
                                     << "usbCaptureBrowseButton"
                                     << "Select a folder for the USB captures";
    }
    void linkFoldersAreChosenFromTheirOwnText()
    {
        QFETCH(QString, edit);
        QFETCH(QString, button);
        AdvancedFixture fixture;
        // Capture is ticked so that its folder box and browse button are enabled and the click
        // reaches the chooser.
        fixture.settings.usbCapture = 1;
        fixture.page.loadFromSettings();
        QString title;
        QString start;
        QString chosen = QStringLiteral("/srv/chosen/");
        fixture.browser.setChooser([&](QWidget*, const QString& t, const QString& s) {
            title = t;
            start = s;
            return chosen;
        });
        QLineEdit* box = fixture.edit(edit.toLatin1().constData());
        box->setText(QStringLiteral("/typed/here"));
        fixture.find<QPushButton>(button.toLatin1().constData())->click();
        QTEST(title, "title");
        QCOMPARE(start, QStringLiteral("/typed/here"));
        QCOMPARE(box->text(), QStringLiteral("/srv/chosen"));
        // A cancelled second browse must leave the folder chosen the first time.
        chosen.clear(); // cancelled
        fixture.find<QPushButton>(button.toLatin1().constData())->click();
        QCOMPARE(box->text(), QStringLiteral("/srv/chosen"));
        fixture.page.storeToSettings();
        // Each row checks the settings field that belongs to its own box.
        const std::string stored = edit == "bootDirEdit" ? fixture.settings.bootDir : fixture.settings.usbCaptureDir;
        QCOMPARE(stored, std::string("/srv/chosen"));
    }

    // The page shows and stores the link options the settings file keeps; the capture folder is
    // usable only while the capture is ticked, and keeps its text when it is not.
    void linkOptionsRoundTripAndTheCaptureFolderFollowsItsTick()
    {
        AdvancedFixture fixture;
        auto* timeout = fixture.find<QSpinBox>("inactivityTimeoutBox");
        auto* capture = fixture.find<QCheckBox>("usbCaptureCheck");
        const auto folderUsable = [&] {
            return fixture.edit("usbCaptureDirEdit")->isEnabled() &&
                   fixture.find<QPushButton>("usbCaptureBrowseButton")->isEnabled();
        };
        QCOMPARE(timeout->value(), 0);
        // A timeout of 0 is shown as "off" rather than as a number.
        QCOMPARE(timeout->text(), QStringLiteral("off"));
        QVERIFY(!capture->isChecked());
        QVERIFY(!folderUsable());
        QVERIFY(fixture.edit("bootDirEdit")->text().isEmpty());

        fixture.settings.bootDir = "/srv/boot";
        fixture.settings.inactivityTimeout = 30;
        // A capture flag of 2 reads as ticked, which makes the capture folder usable.
        fixture.settings.usbCapture = 2;
        fixture.settings.usbCaptureDir = "/srv/captures";
        fixture.page.loadFromSettings();
        QCOMPARE(fixture.edit("bootDirEdit")->text(), QStringLiteral("/srv/boot"));
        QCOMPARE(timeout->value(), 30);
        QVERIFY(capture->isChecked());
        QVERIFY(folderUsable());

        // Clearing the tick disables the folder box and button, yet the folder text is still
        // stored unchanged, while the flag is stored as 0.
        capture->click();
        QVERIFY(!folderUsable());
        timeout->setValue(0);
        fixture.edit("bootDirEdit")->clear();
        fixture.page.storeToSettings();
        QCOMPARE(fixture.settings.usbCapture, 0);
        QCOMPARE(fixture.settings.usbCaptureDir, std::string("/srv/captures"));
        QCOMPARE(fixture.settings.inactivityTimeout, 0);
        QCOMPARE(fixture.settings.bootDir, std::string());
    }
};

QUOR_GUI_TEST(AdvancedPageTest);

} // namespace quor::test

#include "AdvancedPageTest.moc"
