// The hover tip's text, box and show rules, and the sheet's font and page activation.

#include "pages/CMySheet.h"
#include "pages/CPropertyPage.h"
#include "pages/CToolTipEx.h"
#include "pages/GuiTestMain.h"

#include <QFontMetrics>
#include <QImage>
#include <QTest>
#include <QToolTip>

namespace quor::test {
namespace {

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
    QFont font_ = CPropertyPage::templateFont();
};

} // namespace

class TooltipAndSheetTest : public QObject {
    Q_OBJECT
private slots:
    void setTextRemovesTrailingWhiteSpaceOnly_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("kept");
        QTest::newRow("last line empty") << "a.bin\n1.50 Ko\n01/02/2024  10:00\n" << "a.bin\n1.50 Ko\n01/02/2024  10:00";
        QTest::newRow("blanks, tabs, line feeds") << "x\nTarget : \t\n\n" << "x\nTarget :";
        QTest::newRow("leading blanks stay") << "  x" << "  x";
        QTest::newRow("only white space") << " \n\t" << "";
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
        QCOMPARE(first.topLeft(), owner.mapToGlobal(QPoint(200, 0)) + QPoint(1, 1));

        QVERIFY(!tip.showAt(QPoint(5, 5)));
        QCOMPARE(tip.geometry(), first);
        QCOMPARE(tip.shownAt(), QPoint(200, 0));

        tip.hide();
        QVERIFY(!tip.isShown());
        QVERIFY(tip.showAt(QPoint(5, 5)));
    }

    void drawsOutlinedBoxSizedToTheLines()
    {
        QWidget owner;
        owner.show();
        CToolTipEx tip(&owner);
        tip.setText(QStringLiteral("short\na much longer line\nmid"));
        QVERIFY(tip.showAt(QPoint(0, 0)));

        const QFontMetrics metrics(tip.font());
        const int height = metrics.height();
        QCOMPARE(tip.boxSize(), QSize(metrics.horizontalAdvance(QStringLiteral("a much longer line")) + 7, 3 * height + 2));
        QCOMPARE(tip.size(), tip.boxSize());

        const QImage image = tip.grab().toImage();
        const QColor background = QToolTip::palette().color(QPalette::ToolTipBase);
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));
        QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::black));
        // Right of the short first line there is only background.
        QCOMPARE(image.pixelColor(image.width() - 3, 2), background);
    }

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
        for (QWidget* widget : {static_cast<QWidget*>(&sheet), static_cast<QWidget*>(first), static_cast<QWidget*>(second)}) {
            QCOMPARE(widget->font().family(), wanted.family());
            QCOMPARE(widget->font().pointSize(), 10);
        }
        QCOMPARE(sheet.tabText(0), QStringLiteral("Download"));
        QCOMPARE(sheet.tabText(1), QStringLiteral("Advanced"));
    }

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
