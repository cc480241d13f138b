// The folder chooser the pages open: its line shows the full path of the folder OK takes.

#include "pages/FolderBrowser.h"
#include "pages/GuiTestMain.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace quor::test {

// Drives the real folder dialog through a zero-delay timer that fires inside the modal loop
// browseForFolder runs, and inspects the dialog from there.
class FolderChooserTest : public QObject {
    Q_OBJECT
private slots:
    void pathLineFollowsTheChoice()
    {
        TempDir root;
        std::filesystem::create_directory(root.path() / "inner");
        const QString start = QString::fromStdString(root.str());
        // QDir::filePath joins with a single slash, giving the exact text the path line should
        // show after selecting.
        const QString inner = QDir(start).filePath(QStringLiteral("inner"));

        QString shownAtStart;
        QString shownAfterSelecting;
        QString title;
        bool readOnly = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // If the dialog or its path line is missing, the captured strings stay empty and the
            // comparisons below fail.
            auto* path = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("chosenFolderPath")) : nullptr;
            if (path) {
                title = dialog->windowTitle();
                readOnly = path->isReadOnly();
                shownAtStart = path->text();
                // The list fills in the background; select once the folder is there.
                QElapsedTimer waited;
                waited.start();
                // Retries the selection every 20 ms, for up to five seconds, until the line shows
                // the inner folder.
                while (path->text() != inner && waited.elapsed() < 5000) {
                    dialog->selectFile(inner);
                    QTest::qWait(20);
                }
                shownAfterSelecting = path->text();
            }
            // Accepts even when the path line was absent, so browseForFolder returns instead of
            // blocking the test.
            if (dialog)
                static_cast<QDialog*>(dialog)->accept();
        });
        FolderBrowser browser;
        browser.browseStartFolder = root.str();
        std::string chosen = "unchanged";
        // The call returns true, and chosen must come back as the full inner path.
        QVERIFY(browser.browseForFolder(nullptr, "Pick a folder", chosen));

        QCOMPARE(title, QStringLiteral("Pick a folder"));
        QVERIFY(readOnly);
        QCOMPARE(shownAtStart, start);
        QCOMPARE(shownAfterSelecting, inner);
        QCOMPARE(QString::fromStdString(chosen), inner);
    }

    // A cancelled chooser still makes browseForFolder return true; only chosen, left untouched,
    // shows that nothing was picked.
    void cancelKeepsThePath()
    {
        QTimer::singleShot(0, [] {
            if (QWidget* dialog = QApplication::activeModalWidget())
                static_cast<QDialog*>(dialog)->reject();
        });
        FolderBrowser browser;
        std::string chosen = "unchanged";
        QVERIFY(browser.browseForFolder(nullptr, "Pick a folder", chosen));
        QCOMPARE(chosen, std::string("unchanged"));
    }
};

QUOR_GUI_TEST(FolderChooserTest);

} // namespace quor::test

#include "FolderChooserTest.moc"
