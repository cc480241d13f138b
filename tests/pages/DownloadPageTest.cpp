// The download page: which files each list shows, the working-directory history, the ticks
// and erase options it loads and stores, and the file tips.

#include "images/PackedHeader.h"
#include "pages/CDownloadPg.h"
#include "pages/CToolTipEx.h"
#include "pages/FileCheckList.h"
#include "pages/FileNameText.h"
#include "pages/FileTooltip.h"
#include "pages/FolderBrowser.h"
#include "pages/GuiTestMain.h"
#include "pages/NandInfoView.h"
#include "settings/DownloadSettings.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <utime.h>
#include <vector>

namespace quor::test {

namespace {

// tooltipTexts_data formats this same instant as the expected date line, so only files stamped
// through setFileTime give a tip whose date the patterns can pin down; the other files are matched
// loosely.
constexpr std::time_t kFileTime = 1700000000; // a fixed last-write time for the tips

// Wraps length filler bytes in a header carrying the given target code and image id; the tip tests
// read the id back as eight hex digits (0x12AB shows as "0x000012AB") and the filler length as the
// unpacked size (10240 bytes shows as "10.0 Ko").
std::vector<std::uint8_t> packed(std::uint32_t targetCode, std::uint32_t imageId, std::size_t length)
{
    PackedHeader header;
    header.targetCode = targetCode;
    header.imageId = imageId;
    return packImage(std::vector<std::uint8_t>(length, 0x5A), header);
}

// Sets both the access and the modification time to kFileTime, so a tip's date line does not
// depend on when the test ran.
void setFileTime(const std::filesystem::path& file)
{
    const utimbuf times{kFileTime, kFileTime};
    ::utime(file.c_str(), &times);
}

// One folder with something for, and something against, every filter.
struct SampleFolder {
    // Every file below is written into this temporary directory, and each test builds its own
    // SampleFolder.
    TempDir dir;
    SampleFolder()
    {
        // 1536 zero bytes, which the tip test expects as 1536 / 1024 = 1.50 Ko.
        setFileTime(dir.write("a.bin", std::string(1536, '\0')));
        // An upper-case extension is still listed as a binary, and it is the one match the load
        // test finds for the stored name "b.bin".
        dir.write("B.BIN", "plain binary");
        // The only packed image the binary list accepts; its tip shows image id 0x12AB, an
        // unpacked size of 10240 bytes and target tarn2.
        setFileTime(dir.write("flash.wpb", packed(0x00000100, 0x12AB, 10240)));
        // Packed for a target the binary list refuses; it is expected in the NAND customization
        // list instead.
        dir.write("nand.wpb", packed(0x01000002, 2, 100));
        // Same target as nand.wpb under an upper-case name: it is listed for NAND, but its tip is
        // not probed as a packed image.
        dir.write("Z.WPB", packed(0x01000002, 3, 100));
        // A .wpb that is not packed: it is expected in both the binary and the NAND lists, and its
        // tip shows id 0x00000000 and an empty target.
        setFileTime(dir.write("plain.wpb", "not packed"));
        // Packed for yet another target under a .bin name; no list's expected entries include it,
        // so the extension alone does not admit a file.
        dir.write("gps.bin", packed(0x01000001, 4, 100));
        // Empty files still count; the two E2P names differ only in case and both are expected.
        dir.write("param.e2p", "");
        dir.write("PARAM2.E2P", "");
        // Only this customization file is expected in the flash customization list; java.cus
        // carries a different tag and short.cus holds the four tag bytes alone, so neither of them
        // is listed.
        dir.write("cust.cus", "WCUSCUST and records");
        dir.write("java.cus", "WCUSJAVA and records");
        dir.write("short.cus", "WCUS");
        // .fdi files are expected in the flash customization list with either case of extension,
        // whatever they hold.
        dir.write("img.fdi", "fdi");
        dir.write("IMG2.FDI", "fdi");
        // A name holding a line break appears in no expected list, even though it ends in .bin.
        dir.write("line\nbreak.bin", "x");
        dir.write("notes.txt", "x");
        // A file called just "bin" has no extension and is expected nowhere.
        dir.write("bin", "x");
        // The boot step sends these; they are no binaries to tick.
        dir.write("bootrom_c.bin", "bootstrap");
        dir.write("quor_downloader.bin", "downloader");
        // A directory whose name ends in .bin; only files are expected in the lists, so it must
        // not show up.
        std::filesystem::create_directory(dir.path() / "folder.bin");
    }
};

// Members are built in declaration order, so settings and browser already exist when page is built
// with both of them in its initializer.
struct PageFixture {
    DownloadSettings settings;
    FolderBrowser browser;
    CDownloadPg page{settings, browser};
    // Each start folder the stubbed chooser was opened with, in call order.
    std::vector<QString> chooserStarts;

    PageFixture() { settings.setDefaults(); }

    // findChild searches the page's descendants by object name and type, and yields null when none
    // matches.
    template <typename T> T* find(const char* name) const { return page.findChild<T*>(QString::fromLatin1(name)); }
    FileCheckList* list(const char* name) const { return find<FileCheckList>(name); }
    QComboBox* box() const { return find<QComboBox>("workingDirBox"); }
    // Reads the combo box items top to bottom; the history tests expect the oldest folder first
    // and the newest last.
    QStringList history() const
    {
        QStringList entries;
        for (int i = 0; i < box()->count(); ++i)
            entries << box()->itemText(i);
        return entries;
    }
    // The order is whole flash, objects, customization, matching the columns of the eraseOptions
    // rows.
    QList<bool> eraseTicks() const
    {
        return {find<QCheckBox>("eraseWholeCheck")->isChecked(), find<QCheckBox>("eraseObjectsCheck")->isChecked(),
                find<QCheckBox>("eraseCustomizationCheck")->isChecked()};
    }

    // Installs a chooser stub that records its start folder and returns folder, then clicks the
    // browse button; an empty folder is what a cancelled chooser returns, which
    // cancelledChooserChangesNothing relies on.
    void browseTo(const std::string& folder)
    {
        browser.setChooser([this, folder](QWidget*, const QString&, const QString& start) {
            chooserStarts.push_back(start);
            return QString::fromStdString(folder);
        });
        find<QPushButton>("workingDirBrowseButton")->click();
    }
    // Sets the editable text and sends Return to the line edit, the path a user takes when typing
    // a folder instead of browsing.
    void typeAndPressEnter(const QString& folder)
    {
        box()->setEditText(folder);
        QTest::keyClick(box()->lineEdit(), Qt::Key_Return);
    }
};

} // namespace

class DownloadPageTest : public QObject {
    Q_OBJECT
private slots:
    void listsFilterTheFolder_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("entries");
        // The expected order a, B, flash, plain sorts names without regard to case; a
        // case-sensitive order would put B.BIN first, and QTEST compares the order too.
        QTest::newRow("Binary: all but packed images for other targets and the boot files")
            << "binaryList" << QStringList{"a.bin", "B.BIN", "flash.wpb", "plain.wpb"};
        QTest::newRow("E2P") << "e2pList" << QStringList{"param.e2p", "PARAM2.E2P"};
        QTest::newRow("CUS(FLASH): typed .cus and every .fdi")
            << "cusFlashList" << QStringList{"cust.cus", "img.fdi", "IMG2.FDI"};
        // The same case-blind order holds here: nand, plain, Z.
        QTest::newRow("CUS(NAND): all but packed flash binaries")
            << "cusNandList" << QStringList{"nand.wpb", "plain.wpb", "Z.WPB"};
    }
    // Each row browses to a fresh sample folder, then checks both the names a list shows and that
    // the list remembers the folder it read.
    void listsFilterTheFolder()
    {
        QFETCH(QString, list);
        SampleFolder folder;
        PageFixture fixture;
        fixture.browseTo(folder.dir.str());
        FileCheckList* shown = fixture.page.findChild<FileCheckList*>(list);
        QTEST(shown->entries(), "entries");
        QCOMPARE(shown->directory(), folder.dir.str());
    }

    void trailingSeparatorIsDroppedOnce_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("kept");
        // Rows append zero, one or two trailing slashes; only one slash is dropped, so "//" leaves
        // a single "/" in the history entry.
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("one") << "/"
                             << "";
        QTest::newRow("two keeps one") << "//"
                                       << "/";
    }
    // The E2P count of 2 shows the folder was still read after trimming, including the row that
    // keeps one slash.
    void trailingSeparatorIsDroppedOnce()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, kept);
        SampleFolder folder;
        PageFixture fixture;
        const QString typed = QString::fromStdString(folder.dir.str()) + suffix;
        fixture.typeAndPressEnter(typed);
        QCOMPARE(fixture.history(), QStringList{QString::fromStdString(folder.dir.str()) + kept});
        QCOMPARE(fixture.list("e2pList")->count(), 2);
    }

    // Six browses against a cap of five drop dir1; the sixth chooser opened at dir5, the working
    // folder at the time of that click.
    void historyKeepsFiveAndNoCaseVariants()
    {
        PageFixture fixture;
        for (int i = 1; i <= 6; ++i)
            fixture.browseTo("/no/such/dir" + std::to_string(i));
        const QStringList lastFive{"/no/such/dir2", "/no/such/dir3", "/no/such/dir4", "/no/such/dir5", "/no/such/dir6"};
        QCOMPARE(fixture.history(), lastFive);
        QCOMPARE(fixture.box()->currentText(), QStringLiteral("/no/such/dir6"));
        QCOMPARE(fixture.chooserStarts.back(), QStringLiteral("/no/such/dir5"));

        // A case variant of dir3 is taken as dir3: no entry is added or moved, and the box selects
        // dir3 at index 1.
        fixture.browseTo("/NO/such/DIR3");
        QCOMPARE(fixture.history(), lastFive);
        QCOMPARE(fixture.box()->currentIndex(), 1);

        // A newly typed folder goes to the back and pushes out the oldest entry, dir2, leaving
        // five entries with dir3 at the front.
        fixture.typeAndPressEnter(QStringLiteral("/no/such/dir7"));
        QCOMPARE(fixture.history().size(), CDownloadPg::kHistorySize);
        QCOMPARE(fixture.history().front(), QStringLiteral("/no/such/dir3"));
        QCOMPARE(fixture.history().back(), QStringLiteral("/no/such/dir7"));
    }

    // The box offers no completion: a typed parent of a remembered folder stays what was typed.
    void typedPrefixOfAHistoryEntryIsTakenAsTyped()
    {
        // The window is shown, exposed and activated and the line edit focused, so the real key
        // clicks land in the box as a user's typing would.
        PageFixture fixture;
        fixture.browseTo("/no/such/dir/below");
        fixture.page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.page));
        fixture.page.activateWindow();
        fixture.box()->clearEditText();
        fixture.box()->lineEdit()->setFocus();
        QTest::keyClicks(fixture.box()->lineEdit(), QStringLiteral("/no/such/dir"));
        QTest::keyClick(fixture.box()->lineEdit(), Qt::Key_Return);
        QCOMPARE(QString::fromStdString(fixture.page.workingDir()), QStringLiteral("/no/such/dir"));
        // The typed parent becomes a second entry after the remembered child rather than being
        // matched to it.
        QCOMPARE(fixture.history(), (QStringList{"/no/such/dir/below", "/no/such/dir"}));
    }

    // The second browse returns an empty path, as a cancelled chooser does; the folder, the
    // history and the four listed binaries must stay as the first browse left them.
    void cancelledChooserChangesNothing()
    {
        SampleFolder folder;
        PageFixture fixture;
        fixture.browseTo(folder.dir.str());
        fixture.browseTo("");
        QCOMPARE(fixture.history(), QStringList{QString::fromStdString(folder.dir.str())});
        QCOMPARE(fixture.page.workingDir(), folder.dir.str());
        QCOMPARE(fixture.list("binaryList")->count(), 4);
    }

    // Browsing to an empty folder first empties the binary list, so its refill to four after
    // choosing entry 0 comes from the history choice alone.
    void choosingAHistoryEntryListsItsFilesWithoutTouchingTheHistory()
    {
        SampleFolder folder;
        TempDir empty;
        PageFixture fixture;
        fixture.browseTo(folder.dir.str());
        fixture.browseTo(empty.str());
        QCOMPARE(fixture.list("binaryList")->count(), 0);

        fixture.box()->setCurrentIndex(0);
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the
        // test emits it itself.
        emit fixture.box()->activated(0);
        QCOMPARE(fixture.page.workingDir(), folder.dir.str());
        QCOMPARE(fixture.list("binaryList")->count(), 4);
        QCOMPARE(fixture.history().size(), 2);
    }

    void loadRestoresTicksAndStoreWritesThemBack()
    {
        SampleFolder folder;
        folder.dir.write("x.e2p", "");
        // Needs a file system that tells case apart, so that the stored "X.e2p" has an exact match
        // with a case variant beside it.
        folder.dir.write("X.e2p", "");
        PageFixture fixture;
        fixture.settings.workingDir = folder.dir.str();
        fixture.settings.workingDirHistory = {"/elsewhere", folder.dir.str()};
        // gone.bin has no file in the folder: it is neither ticked nor stored back.
        fixture.settings.binFiles = {"plain.wpb", "b.bin", "gone.bin"}; // b.bin only matches B.BIN
        fixture.settings.e2pFiles = {"X.e2p"};                          // exact name wins
        fixture.settings.nandFiles = {"nand.wpb"};
        fixture.page.loadFromSettings();

        // The working folder is the second history entry, hence index 1.
        QCOMPARE(fixture.box()->currentIndex(), 1);
        QCOMPARE(fixture.find<QComboBox>("cpuBox")->currentText(), QStringLiteral("Tarn3e"));
        // Ticks come out in list order, B.BIN before plain.wpb, even though the settings named
        // plain.wpb first.
        QCOMPARE(fixture.list("binaryList")->tickedEntries(), (QStringList{"B.BIN", "plain.wpb"}));
        QCOMPARE(fixture.list("e2pList")->tickedEntries(), QStringList{"X.e2p"});

        // Storing writes the names found on disk (B.BIN rather than b.bin), leaves the untouched
        // CUS list empty and keeps the NAND tick.
        fixture.page.storeToSettings();
        QCOMPARE(fixture.settings.workingDir, folder.dir.str());
        QCOMPARE(fixture.settings.workingDirHistory, (std::vector<std::string>{"/elsewhere", folder.dir.str()}));
        QCOMPARE(fixture.settings.binFiles, (std::vector<std::string>{"B.BIN", "plain.wpb"}));
        QCOMPARE(fixture.settings.e2pFiles, std::vector<std::string>{"X.e2p"});
        QCOMPARE(fixture.settings.cusFiles, std::vector<std::string>{});
        QCOMPARE(fixture.settings.nandFiles, std::vector<std::string>{"nand.wpb"});
    }

    // In each row the working folder is either missing from the history or empty; historyStored is
    // what the box must hold at the end, so an empty working folder drops even a non-empty
    // history.
    void workingDirOutsideTheHistoryListsNothing_data()
    {
        QTest::addColumn<QString>("workingDir");
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QStringList>("historyStored");
        QTest::newRow("first run: empty history") << "sample" << QStringList{} << QStringList{};
        QTest::newRow("not among the entries") << "sample" << QStringList{"/a", "/b"} << QStringList{"/a", "/b"};
        QTest::newRow("empty working dir leaves the box empty") << "" << QStringList{"/a"} << QStringList{};
    }
    void workingDirOutsideTheHistoryListsNothing()
    {
        QFETCH(QString, workingDir);
        QFETCH(QStringList, history);
        SampleFolder folder;
        PageFixture fixture;
        // The row value "sample" selects the sample folder's path, which exists only once the
        // folder is made.
        fixture.settings.workingDir = workingDir == "sample" ? folder.dir.str() : workingDir.toStdString();
        for (const QString& entry : history)
            fixture.settings.workingDirHistory.push_back(entry.toStdString());
        fixture.settings.binFiles = {"a.bin"};
        fixture.page.loadFromSettings();

        // Nothing is selected and no file is listed, even though the sample folder holds a.bin and
        // the settings tick it.
        QCOMPARE(fixture.box()->currentIndex(), -1);
        QCOMPARE(fixture.list("binaryList")->count(), 0);
        fixture.page.storeToSettings();
        // Storing then writes an empty working folder and no ticked binaries.
        QCOMPARE(fixture.settings.workingDir, std::string());
        QCOMPARE(fixture.settings.binFiles, std::vector<std::string>{});
        QTEST(fixture.history(), "historyStored");
    }

    // Flags load as ints, and 2 ticks a box just as 1 does; a later store writes every tick back
    // as 1.
    void eraseOptions_data()
    {
        QTest::addColumn<QList<int>>("loaded"); // whole, objects, customization
        QTest::addColumn<QString>("click");
        QTest::addColumn<QList<bool>>("shown");
        // Whole-flash erase excludes the other two: a set whole flag clears them at load, ticking
        // objects or customization clears whole, and unticking a box changes no other.
        QTest::newRow("whole at load clears the others")
            << QList<int>{1, 1, 1} << "" << QList<bool>{true, false, false};
        QTest::newRow("flag read as 2 is ticked") << QList<int>{0, 2, 0} << "" << QList<bool>{false, true, false};
        QTest::newRow("ticking whole clears both")
            << QList<int>{0, 1, 1} << "eraseWholeCheck" << QList<bool>{true, false, false};
        QTest::newRow("ticking objects clears whole")
            << QList<int>{1, 0, 0} << "eraseObjectsCheck" << QList<bool>{false, true, false};
        QTest::newRow("ticking customization clears whole")
            << QList<int>{1, 0, 0} << "eraseCustomizationCheck" << QList<bool>{false, false, true};
        QTest::newRow("unticking whole leaves no erase")
            << QList<int>{1, 0, 0} << "eraseWholeCheck" << QList<bool>{false, false, false};
        QTest::newRow("unticking objects changes nothing else")
            << QList<int>{0, 1, 1} << "eraseObjectsCheck" << QList<bool>{false, false, true};
    }
    // Loads the row's flags, clicks the named box if there is one, checks the ticks, then checks
    // that the stored ints are exactly 0 or 1 as the ticks say.
    void eraseOptions()
    {
        QFETCH(QList<int>, loaded);
        QFETCH(QString, click);
        QFETCH(QList<bool>, shown);
        PageFixture fixture;
        fixture.settings.eraseWholeFlash = loaded[0];
        fixture.settings.eraseObjects = loaded[1];
        fixture.settings.eraseCustomization = loaded[2];
        fixture.page.loadFromSettings();
        if (!click.isEmpty())
            fixture.page.findChild<QCheckBox*>(click)->click();
        QCOMPARE(fixture.eraseTicks(), shown);

        fixture.page.storeToSettings();
        QCOMPARE((QList<int>{fixture.settings.eraseWholeFlash, fixture.settings.eraseObjects,
                             fixture.settings.eraseCustomization}),
                 (QList<int>{shown[0] ? 1 : 0, shown[1] ? 1 : 0, shown[2] ? 1 : 0}));
    }

    void tooltipTexts_data()
    {
        // Formatted in local time with two spaces before the hour, so the expected line matches
        // the tip in whatever time zone the test runs.
        const QString date =
            QDateTime::fromSecsSinceEpoch(kFileTime).toLocalTime().toString(QStringLiteral("dd/MM/yyyy  hh:mm"));
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        // Three lines for a plain binary: name, size and date, with no id and no target line.
        QTest::newRow("plain binary: three lines")
            << "a.bin"
            << "^a\\.bin\\n1\\.50 Ko\\n" + QRegularExpression::escape(date) + "$";
        // The packed file's own size is matched loosely; only the unpacked 10240 bytes are pinned,
        // at 10.0 Ko.
        QTest::newRow("packed image: identifier, unpacked size, target")
            << "flash.wpb"
            << "^flash\\.wpb \\(0x000012AB\\)\\n[0-9.]+ Ko \\(10\\.0 Ko\\)\\n" + QRegularExpression::escape(date) +
                   "\\nTarget : tarn2$";
        // plain.wpb holds the 10 bytes "not packed"; 10 / 1024 rounds to 0.01 Ko, and that same
        // value fills the parenthesis.
        QTest::newRow("unpacked .wpb: empty target name")
            << "plain.wpb"
            << "^plain\\.wpb \\(0x00000000\\)\\n0\\.01 Ko \\(0\\.01 Ko\\)\\n.*\\nTarget :$";
        // Z.WPB was not stamped, so any date line is accepted; its tip has three lines with no id
        // or target.
        QTest::newRow("upper-case extension is not probed") << "Z.WPB"
                                                            << "^Z\\.WPB\\n[0-9.]+ Ko\\n[^\\n]+$";
        // gone.bin is not in the folder, and its tip text must be empty.
        QTest::newRow("missing file: no tip") << "gone.bin"
                                              << "^$";
    }
    // The text passes through a real CToolTipEx before matching, so what is checked is what the
    // tip holds; a failure prints that text.
    void tooltipTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        SampleFolder folder;
        QWidget owner;
        CToolTipEx tip(&owner);
        tip.setText(fileTooltipText(folder.dir.str(), name.toStdString()));
        QVERIFY2(QRegularExpression(pattern).match(tip.text()).hasMatch(), qPrintable(tip.text()));
    }

    // The page is sized and shown so the list's items have real rectangles; mouse moves are then
    // sent straight to the viewport.
    void hoverShowsTheTipBesideTheList()
    {
        SampleFolder folder;
        PageFixture fixture;
        fixture.page.resize(800, 600);
        fixture.page.show();
        fixture.browseTo(folder.dir.str());
        FileCheckList* list = fixture.list("binaryList");
        // Builds a move with the viewport-local point and its screen position, and delivers it at
        // once with sendEvent.
        auto move = [list](QPoint at) {
            QMouseEvent event(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(list->viewport(), &event);
        };

        // Item 1 of the binary list is B.BIN in its case-blind order.
        const QRect second = list->visualItemRect(list->item(1));
        move(second.center());
        QCOMPARE(list->tipIndex(), 1);
        QVERIFY(list->tipWindow()->isVisible());
        QVERIFY(list->tipWindow()->text().startsWith(QStringLiteral("B.BIN\n")));
        // Right of the list, level with the entry it describes.
        QCOMPARE(list->tipWindow()->pos(), QPoint(list->mapToGlobal(QPoint(list->width(), 0)).x() + 1,
                                                  list->viewport()->mapToGlobal(second.topLeft()).y()));

        // A point below the last row still selects the last entry, plain.wpb, instead of hiding
        // the tip.
        move(QPoint(5, list->viewport()->height() - 2)); // below the last entry
        QCOMPARE(list->tipIndex(), list->count() - 1);
        QVERIFY(list->tipWindow()->text().startsWith(QStringLiteral("plain.wpb")));

        // Leaving the viewport hides the tip and resets the index to -1.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(list->viewport(), &leave);
        QCOMPARE(list->tipIndex(), -1);
        QVERIFY(!list->tipWindow()->isVisible());
    }

    // The last list at the screen's right edge, a name far wider than the screen allows.
    void tipStaysOnTheScreenAndOffItsList()
    {
        TempDir folder;
        // 100 n's, an underscore, 100 x's and .wpb; since it is not packed, it lands in the NAND
        // customization list like plain.wpb.
        const std::string longName = std::string(100, 'n') + "_" + std::string(100, 'x') + ".wpb";
        folder.write(longName, "not packed");
        PageFixture fixture;
        const QRect screen = fixture.page.screen()->availableGeometry();
        // The page spans the screen's full width, so a tip placed to the right of this list would
        // leave the screen.
        fixture.page.setGeometry(QRect(screen.topLeft(), QSize(screen.width(), 400)));
        fixture.page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.page));
        fixture.browseTo(folder.str());
        FileCheckList* list = fixture.list("cusNandList");
        list->hoverAt(list->visualItemRect(list->item(0)).center());

        const CToolTipEx* tip = list->tipWindow();
        QVERIFY(tip->isVisible());
        const QRect tipBox = tip->geometry();
        QVERIFY2(screen.contains(tipBox), qPrintable(QStringLiteral("tip at %1,%2 %3x%4")
                                                         .arg(tipBox.x())
                                                         .arg(tipBox.y())
                                                         .arg(tipBox.width())
                                                         .arg(tipBox.height())));
        // The tip must also not cover the list it describes.
        QVERIFY(!tipBox.intersects(QRect(list->mapToGlobal(QPoint(0, 0)), list->size())));
        // Wrapped, not cut: the drawn lines still hold the whole name.
        QVERIFY(tip->drawnLines().size() > 4);
        QVERIFY(tip->drawnLines().join(QString()).startsWith(QString::fromStdString(longName)));
    }

    // The label starts with a fixed text, and the area is at least four lines tall before any info
    // arrives.
    void nandInfoKeepsItsPlaceWhateverItHolds()
    {
        PageFixture fixture;
        fixture.page.show();
        QLabel* label = fixture.find<QLabel>("nandInfoText");
        auto* area = fixture.find<NandInfoView>("nandInfoArea");
        QCOMPARE(label->text(), QStringLiteral("Nand Device Info."));
        const QRect place = area->geometry();
        const int lineHeight = label->fontMetrics().lineSpacing();
        QVERIFY(area->height() >= 4 * lineHeight);

        // CRLF line ends become LF and the trailing break is dropped, as the compared text shows.
        fixture.page.setNandInfo(
            QStringLiteral("NAND_NAME:X\r\nNAND_SIZE:1\r\nNAND_PAGE_SIZE:2048\r\nNAND_BLOCK_SIZE:131072\r\n"));
        QCOMPARE(label->text(),
                 QStringLiteral("NAND_NAME:X\nNAND_SIZE:1\nNAND_PAGE_SIZE:2048\nNAND_BLOCK_SIZE:131072"));
        // Lets the layout run before the geometry is compared.
        QCoreApplication::processEvents();
        QCOMPARE(area->geometry(), place);
        QVERIFY(!area->verticalScrollBar()->isVisible());

        // Twelve lines do not fit, and the area keeps its place and scrolls instead of growing.
        fixture.page.setNandInfo(QStringList(12, QStringLiteral("a line from the handset")).join(QLatin1Char('\n')));
        QCoreApplication::processEvents();
        QCOMPARE(area->geometry(), place);
        QVERIFY(area->verticalScrollBar()->isVisible());

        // A null string leaves the twelve lines in place, so the text still holds eleven line
        // breaks.
        fixture.page.setNandInfo(QString()); // a missing text changes nothing
        QCOMPARE(label->text().count(QLatin1Char('\n')), 11);
    }

    // In these rows a UTF-8 name reads as itself; any other name is shown byte by byte, a byte
    // with a readable Latin-1 form as that character and the rest as \xHH, control characters
    // included.
    void readableNames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ASCII") << QByteArray("plain.bin") << "plain.bin";
        QTest::newRow("UTF-8 reads as itself")
            << QByteArray("caf\xC3\xA9 \xE2\x82\xAC.bin") << QStringLiteral("caf\u00E9 \u20AC.bin");
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xE9.bin") << QStringLiteral("caf\u00E9.bin");
        QTest::newRow("bytes with no readable Latin-1 form")
            << QByteArray("a\x85\xA0\xAD.bin") << "a\\x85\\xA0\\xAD.bin";
        // A cut-short sequence is not UTF-8, so each byte is taken alone: E2 shows as â and 82 is
        // escaped.
        QTest::newRow("sequence cut short") << QByteArray("\xE2\x82.bin") << QStringLiteral("\u00E2\\x82.bin");
        // An encoded surrogate is refused as UTF-8 in the same way and falls back to byte by byte.
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << QStringLiteral("\u00ED\\xA0\\x80");
        QTest::newRow("control characters") << QByteArray("tab\there\x1B") << "tab\\x09here\\x1B";
    }
    void readableNames()
    {
        QFETCH(QByteArray, bytes);
        QTEST(readableFileName(bytes.toStdString()), "shown");
    }

    // Names as bytes: a Latin-1 name is listed readably, and what is stored, reloaded and
    // looked up is the name the file system holds; UTF-8 names keep their usual bytes.
    void namesThatAreNotUtf8KeepTheirBytes()
    {
        // Holds é as the single byte 0xE9, while utf8 holds the same letters as two-byte
        // sequences.
        const std::string latin1 = "latin1_\xE9t\xE9.bin";
        const std::string utf8 = "utf8_\xC3\xA9t\xC3\xA9.bin";
        TempDir folder;
        folder.write(latin1, "latin-1 bytes");
        folder.write(utf8, "utf-8 bytes");
        PageFixture fixture;
        fixture.browseTo(folder.str());
        FileCheckList* list = fixture.list("binaryList");
        // Both names show the same letters; only fileName gives back the bytes held on disk.
        QCOMPARE(list->entries(),
                 (QStringList{QStringLiteral("latin1_\u00E9t\u00E9.bin"), QStringLiteral("utf8_\u00E9t\u00E9.bin")}));
        QCOMPARE(list->fileName(0), latin1);
        // The tip names the file readably, and its 13 bytes round to 0.01 Ko.
        QVERIFY(
            fileTooltipText(folder.str(), latin1).startsWith(QStringLiteral("latin1_\u00E9t\u00E9.bin\n0.01 Ko\n")));

        list->setTicked(0, true);
        list->setTicked(1, true);
        fixture.page.storeToSettings();
        // What is stored is the raw bytes of each name, not the shown text.
        QCOMPARE(fixture.settings.binFiles, (std::vector<std::string>{latin1, utf8}));

        // A fresh page reloads those bytes and must tick both files by them.
        PageFixture again;
        again.settings.workingDir = folder.str();
        again.settings.workingDirHistory = {folder.str()};
        again.settings.binFiles = {latin1, utf8};
        again.page.loadFromSettings();
        QCOMPARE(again.list("binaryList")->tickedFileNames(), (std::vector<std::string>{latin1, utf8}));
    }

    // A folder whose name holds the Latin-1 byte 0xE9 is shown readably in the box but kept as
    // bytes in the working folder and the history.
    void historyKeepsFolderBytes()
    {
        TempDir parent;
        const std::string folder = parent.str() + "/caf\xE9";
        std::filesystem::create_directory(folder);
        std::ofstream(folder + "/a.bin") << "x";
        PageFixture fixture;
        fixture.settings.workingDir = folder;
        fixture.settings.workingDirHistory = {"/elsewhere", folder};
        fixture.page.loadFromSettings();
        QCOMPARE(fixture.box()->currentText(), QString::fromStdString(parent.str()) + QStringLiteral("/caf\u00E9"));
        QCOMPARE(fixture.list("binaryList")->entries(), QStringList{"a.bin"});

        // Switching to /elsewhere and back makes the page take the folder from the box entry,
        // which must still yield the original bytes.
        fixture.box()->setCurrentIndex(0);
        emit fixture.box()->activated(0);
        fixture.box()->setCurrentIndex(1);
        emit fixture.box()->activated(1);
        QCOMPARE(fixture.page.workingDir(), folder);
        fixture.page.storeToSettings();
        QCOMPARE(fixture.settings.workingDir, folder);
        QCOMPARE(fixture.settings.workingDirHistory, (std::vector<std::string>{"/elsewhere", folder}));
    }
};

QUOR_GUI_TEST(DownloadPageTest);

} // namespace quor::test

#include "DownloadPageTest.moc"
