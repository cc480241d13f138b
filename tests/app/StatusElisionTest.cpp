// Shortening a status text to the status line's width: the path or name gives way, the words
// around it (the reason above all) stay.

#include "app/StatusElision.h"

#include "pages/GuiTestMain.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTest>

namespace quor::test {

// A table-driven Qt test of elideStatusText. Each row gives a status text, a width as a percentage
// of that text's own rendered width, and the prefix and suffix that must survive. The elision slot
// measures the text with the application font, shortens it to that width, and checks three things:
// the result fits, the expected start and end are still there, and an ellipsis appears exactly
// when the width is below 100 percent.
class StatusElisionTest : public QObject {
    Q_OBJECT
private slots:
    void elision_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("percent"); // of the text's own width
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::newRow("fits: unchanged") << "maps.wpb is downloaded succesfully" << 100 << "maps.wpb is"
                                         << "succesfully";
        QTest::newRow("folders give way, file name and reason stay")
            << "While parsing /home/op/a_rather_long_folder_name/deeper/params.e2p, at line 12, parse error" << 70
            << "While parsing /home"
            << "/params.e2p, at line 12, parse error";
        QTest::newRow("then the file name too, never the reason")
            << "While parsing /p/a_file_name_far_longer_than_the_rest_of_the_status_text_around_it.e2p, at line 3, "
               "parse error"
            << 60 << "While parsing /"
            << ".e2p, at line 3, parse error";
        QTest::newRow("path with blanks, up to the comma")
            << "While parsing /srv/My Handset Files/release 42/factory.e2p, at line 3, Invalid character" << 75
            << "While parsing /srv"
            << ".e2p, at line 3, Invalid character";
        // With no slash in the text, the middle of the long file name itself is cut, while the
        // command word and the file's last letters stay.
        QTest::newRow("no path: the file name gives way")
            << "Fails to open a_very_long_file_name_that_does_not_fit_the_status_line.bin" << 60 << "Fails to open a_"
            << "line.bin";
        // At 40 percent even the reason cannot be kept whole, so only the first and last words of
        // the text are expected to remain.
        QTest::newRow("too narrow even for the reason: middle of the whole")
            << "While parsing /p/x.e2p, at line 1, EEPROM parameters : Parse error or syntax error" << 40 << "While"
            << "error";
    }
    void elision()
    {
        QFETCH(QString, text);
        QFETCH(int, percent);
        QFETCH(QString, start);
        QFETCH(QString, end);
        // The same metrics object both sets the width and checks the result, so the expectations
        // hold for whatever font the test machine uses.
        const QFontMetrics metrics(QApplication::font());
        // Integer arithmetic truncates: a text 517 px wide at 70 percent gives 517*70/100 = 361
        // px. At 100 percent the width equals the text's own advance, so the text must fit
        // unchanged.
        const int width = metrics.horizontalAdvance(text) * percent / 100;
        const QString shown = elideStatusText(text, metrics, width);
        QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(shown));
        QVERIFY2(shown.startsWith(start), qPrintable(shown));
        QVERIFY2(shown.endsWith(end), qPrintable(shown));
        // U+2026 is the horizontal ellipsis. It must appear for every narrowed row and be absent
        // for the 100 percent row.
        QCOMPARE(shown.contains(QChar(0x2026)), percent < 100);
    }
};

QUOR_GUI_TEST(StatusElisionTest);

} // namespace quor::test

#include "StatusElisionTest.moc"
