#include "app/ScreenshotTour.h"

#include "app/MainDialog.h"
#include "pages/CMySheet.h"
#include "pages/McpInfoDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace quor {

namespace {

// Long enough for the window to be mapped and painted on a slow virtual display.
constexpr int kSettleMs = 1200;
// Whatever happens, the tour ends.
constexpr int kGiveUpMs = 180000;

void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

ScreenshotTour::ScreenshotTour(MainDialog& dialog)
    : QObject(&dialog), dialog_(dialog), folder_(qEnvironmentVariable("QUOR_SCREENSHOT_DIR"))
{
    if (!active())
        return;
    QDir().mkpath(folder_);
    QTimer::singleShot(kSettleMs, this, &ScreenshotTour::photographPagesAndStart);
    QTimer::singleShot(kGiveUpMs, &dialog_, &QDialog::reject);
    auto* progress = dialog_.findChild<QProgressBar*>(QStringLiteral("progressBar_1016"));
    connect(progress, &QProgressBar::valueChanged, this, &ScreenshotTour::onProgress);
    connect(&dialog_, &MainDialog::jobFinished, this, &ScreenshotTour::onFinished);
}

void ScreenshotTour::grab(QWidget* widget, const char* name)
{
    settle();
    widget->grab().save(QDir(folder_).filePath(QString::fromLatin1(name)));
}

void ScreenshotTour::photographPagesAndStart()
{
    grab(&dialog_, "main-download-page.png");
    dialog_.sheet()->setActivePage(1);
    grab(&dialog_, "main-advanced-page.png");
    dialog_.sheet()->setActivePage(0);
    settle();
    dialog_.onStartAbort();
}

void ScreenshotTour::onProgress(int value)
{
    // A file being programmed makes the telling picture; the upload before it does not.
    auto* status = dialog_.findChild<QLabel*>(QStringLiteral("statusLine_1015"));
    if (midJobTaken_ || value < 20 || value > 90 || !status->text().startsWith(QStringLiteral("Downloading")))
        return;
    midJobTaken_ = true;
    grab(&dialog_, "main-running.png");
}

void ScreenshotTour::onFinished()
{
    // Let the finishing report return first; photograph from the event loop.
    QTimer::singleShot(300, this, [this] {
        grab(&dialog_, "main-finished.png");
        auto* mcpButton = dialog_.findChild<QPushButton*>(QStringLiteral("mcpInfoButton_1014"));
        if (mcpButton && mcpButton->isEnabled()) {
            QTimer::singleShot(kSettleMs, this, [this] {
                grab(&dialog_.mcpInfoDialog(), "mcp-information.png");
                dialog_.mcpInfoDialog().accept();
            });
            dialog_.onViewMcpInfo();
        }
        dialog_.reject();
    });
}

} // namespace quor
