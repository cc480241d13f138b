// The hover tip's text, box and show rules, and the sheet's font and page activation.

#include "pages/CMySheet.h"
#include "pages/CPropertyPage.h"
#include "pages/CToolTipEx.h"
#include "pages/GuiTestMain.h"
#include "pages/TipPlacement.h"

#include <QFontMetrics>
#include <QImage>
#include <QTest>
#include <QToolTip>

namespace quor::test {
namespace {

// A test page that counts its initialisePage and storeToSettings calls and returns a template font
// the test can set.
class RecordingPage : public CPropertyPage {
public:
    explicit RecordingPage(const QString& title) : CPropertyPage(title) {}
    QFont templateFont() const override { return font_; }
    void setTemplateFont(const QFont& font) { font_ = font; }
    void storeToSettings() override { ++stores; }
    int loads = 0;
    int stores = 0;

protected:
    void initialisePage() override { ++loads; }

private:
    // Starts from the font the base class would give, so a page whose font is never set behaves
    // like a plain CPropertyPage.
    QFont font_ = CPropertyPage::templateFont();
};

} // namespace

class TooltipAndSheetTest : public QObject {
    Q_OBJECT
private slots:
    // Only trailing blanks, tabs and line feeds are removed; leading blanks are kept, and text
    // made only of white space becomes empty.
    void setTextRemovesTrailingWhiteSpaceOnly_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("kept");
        QTest::newRow("last line empty") << "a.bin\n1.50 Ko\n01/02/2024  10:00\n"
                                         << "a.bin\n1.50 Ko\n01/02/2024  10:00";
        QTest::newRow("blanks, tabs, line feeds") << "x\nTarget : \t\n\n"
                                                  << "x\nTarget :";
        QTest::newRow("leading blanks stay") << "  x"
                                             << "  x";
        QTest::newRow("only white space") << " \n\t"
                                          << "";
    }
    void setTextRemovesTrailingWhiteSpaceOnly()
    {
        QFETCH(QString, given);
        QFETCH(QString, kept);
        QWidget owner;
        CToolTipEx tip(&owner);
        tip.setText(given);
        QCOMPARE(tip.text(), kept);
    }

    // showAt fails while the text is empty, and also while the tip is already shown. In the second
    // case the geometry and shownAt stay as they were; only hide() allows a new show.
    void showAtRefusesEmptyTextAndSecondShow()
    {
        QWidget owner;
        owner.setGeometry(100, 100, 200, 200);
        owner.show();
        CToolTipEx tip(&owner);

        QVERIFY(!tip.showAt(QPoint(10, 10)));
        QVERIFY(!tip.isVisible());

        tip.setText(QStringLiteral("name\nsize"));
        QVERIFY(tip.showAt(QPoint(200, 0)));
        QVERIFY(tip.isVisible());
        const QRect first = tip.geometry();
        // The point is in owner coordinates. The tip's top-left corner lands one pixel right of
        // and below its global position.
        QCOMPARE(first.topLeft(), owner.mapToGlobal(QPoint(200, 0)) + QPoint(1, 1));

        QVERIFY(!tip.showAt(QPoint(5, 5)));
        QCOMPARE(tip.geometry(), first);
        QCOMPARE(tip.shownAt(), QPoint(200, 0));

        tip.hide();
        QVERIFY(!tip.isShown());
        QVERIFY(tip.showAt(QPoint(5, 5)));
    }

    // Box width is the advance of the widest line plus 7, and height is the line count times the
    // font height plus 2. Here that is three lines, so 3h + 2, and the widget is resized to
    // exactly the box.
    void drawsOutlinedBoxSizedToTheLines()
    {
        QWidget owner;
        owner.show();
        CToolTipEx tip(&owner);
        tip.setText(QStringLiteral("short\na much longer line\nmid"));
        QVERIFY(tip.showAt(QPoint(0, 0)));

        const QFontMetrics metrics(tip.font());
        const int height = metrics.height();
        QCOMPARE(tip.boxSize(),
                 QSize(metrics.horizontalAdvance(QStringLiteral("a much longer line")) + 7, 3 * height + 2));
        QCOMPARE(tip.size(), tip.boxSize());

        const QImage image = tip.grab().toImage();
        const QColor background = QToolTip::palette().color(QPalette::ToolTipBase);
        // Both opposite corners are black, which shows the outline runs around the whole box.
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));
        QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::black));
        // Right of the short first line there is only background.
        QCOMPARE(image.pixelColor(image.width() - 3, 2), background);
    }

    // Two wrap cases: a long name with separators, and a 200-character word with no break point,
    // which must therefore be cut mid-word.
    void longLinesWrapWithoutLosingACharacter_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("name with separators")
            << QString(QStringLiteral("firmware_release_candidate-")).repeated(6) + "v2.wpb";
        QTest::newRow("one unbroken word") << QString(QLatin1Char('w')).repeated(200);
    }
    void longLinesWrapWithoutLosingACharacter()
    {
        QFETCH(QString, line);
        QWidget owner;
        CToolTipEx tip(&owner);
        tip.setText(line + QStringLiteral("\n1.50 Ko"));
        // After wrapping at 150 pixels, every drawn line fits in 150. Joining the pieces of the
        // first source line gives it back with no character lost or added, and the second source
        // line stays a line of its own.
        tip.setWrapWidth(150);
        const QStringList lines = tip.drawnLines();
        QVERIFY(lines.size() > 2);
        QCOMPARE(lines.last(), QStringLiteral("1.50 Ko"));
        QCOMPARE(lines.mid(0, lines.size() - 1).join(QString()), line);
        const QFontMetrics metrics(tip.font());
        for (const QString& drawn : lines)
            QVERIFY(metrics.horizontalAdvance(drawn) <= 150);
        // Box height counts drawn lines after wrapping, not source lines.
        QCOMPARE(tip.boxSize().height(), static_cast<int>(lines.size()) * metrics.height() + 2);
    }

    // Screen 0,0-999,799; the list is 100 wide and 300 high, the tip 200 x 100.
    void tipPlacement_data()
    {
        // Worked rows, where the list's right edge is x + width - 1. For list (100,100,100,300),
        // the tip goes to 199 + 2 = 201, level with the entry. An entry at 740 would end past 799,
        // so it moves up to 800 - 100 = 700. For a list starting at 850, the tip goes left to 850
        // - 1 - 200 = 649. With no room beside, it goes below at 399 + 2 = 401. With no room below
        // either, it goes above at 450 - 1 - 100 = 349.
        QTest::addColumn<QRect>("list");
        QTest::addColumn<int>("entryTop");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("room on the right: level with the entry")
            << QRect(100, 100, 100, 300) << 150 << QPoint(201, 150);
        QTest::newRow("entry low on the screen: pulled up") << QRect(100, 450, 100, 300) << 740 << QPoint(201, 700);
        QTest::newRow("at the right edge: on the left") << QRect(850, 100, 100, 300) << 120 << QPoint(649, 120);
        QTest::newRow("no room beside: below") << QRect(50, 100, 900, 300) << 120 << QPoint(50, 401);
        QTest::newRow("no room beside or below: above") << QRect(50, 450, 900, 300) << 500 << QPoint(50, 349);
        // The list covers the whole screen, so the tip is pushed to 1000 - 200 = 800 to stay on
        // screen.
        QTest::newRow("nowhere free: on the screen all the same") << QRect(0, 50, 1000, 700) << 60 << QPoint(800, 60);
    }
    void tipPlacement()
    {
        QFETCH(QRect, list);
        QFETCH(int, entryTop);
        const QRect screen(0, 0, 1000, 800);
        const QSize tip(200, 100);
        const QPoint placed = tipTopLeft(list, entryTop, tip, screen);
        QTEST(placed, "placed");
        // Besides the exact point, every row must leave the whole tip rectangle on the screen.
        QVERIFY(screen.contains(QRect(placed, tip)));
    }

    // Adding pages loads none of them. initialiseSheet loads each page once and activates the
    // first page. It applies the first page's template font, family and point size, to the sheet
    // and to every page, and ignores the second page's font. Tab texts are the page titles in the
    // order the pages were added.
    void sheetAdoptsFirstPageFontAndLoadsEveryPage()
    {
        auto* first = new RecordingPage(QStringLiteral("Download"));
        auto* second = new RecordingPage(QStringLiteral("Advanced"));
        QFont wanted(QStringLiteral("MS Sans Serif"), 10);
        first->setTemplateFont(wanted);
        second->setTemplateFont(QFont(QStringLiteral("Serif"), 20));

        CMySheet sheet;
        sheet.addPage(first);
        sheet.addPage(second);
        QCOMPARE(first->loads + second->loads, 0);
        sheet.initialiseSheet();

        QCOMPARE(first->loads, 1);
        QCOMPARE(second->loads, 1);
        QCOMPARE(sheet.activePage(), first);
        for (QWidget* widget :
             {static_cast<QWidget*>(&sheet), static_cast<QWidget*>(first), static_cast<QWidget*>(second)}) {
            QCOMPARE(widget->font().family(), wanted.family());
            QCOMPARE(widget->font().pointSize(), 10);
        }
        QCOMPARE(sheet.tabText(0), QStringLiteral("Download"));
        QCOMPARE(sheet.tabText(1), QStringLiteral("Advanced"));
    }

    // Baselines are taken after initialiseSheet, so the counts below cover only the page switches.
    void leavingAPageStoresIt()
    {
        auto* first = new RecordingPage(QStringLiteral("Download"));
        auto* second = new RecordingPage(QStringLiteral("Advanced"));
        CMySheet sheet;
        sheet.addPage(first);
        sheet.addPage(second);
        sheet.initialiseSheet();
        const int firstStores = first->stores;
        const int secondStores = second->stores;

        // Leaving a page stores that page only; the page being entered is not loaded again, since
        // loads stay at 1.
        sheet.setCurrentIndex(1);
        QCOMPARE(first->stores, firstStores + 1);
        QCOMPARE(second->stores, secondStores);
        sheet.setCurrentIndex(0);
        QCOMPARE(second->stores, secondStores + 1);
        QCOMPARE(first->loads, 1);
        QCOMPARE(second->loads, 1);
    }
};

QUOR_GUI_TEST(TooltipAndSheetTest);

} // namespace quor::test

#include "TooltipAndSheetTest.moc"
