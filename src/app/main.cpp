// quordownloader: the desktop program.

#include "app/DownloaderApp.h"
#include "app/MainDialog.h"
#include "job/InterruptSignal.h"

#include <QApplication>

#include <optional>
#include <system_error>

int main(int argc, char* argv[])
{
    // Before QApplication starts a thread: the signals to end then reach the event loop, and
    // the settings are saved as when the window is closed. Without it they end the program.
    std::optional<quor::InterruptSignal> endRequests;
    try {
        endRequests.emplace();
    } catch (const std::system_error&) {
    }
    QApplication application(argc, argv);
    // --station: a station left to flash each handset as it is plugged in.
    const bool station = QCoreApplication::arguments().contains(QStringLiteral("--station"));
    quor::DownloaderApp downloader;
    return downloader.run(endRequests ? &*endRequests : nullptr, [station](quor::MainDialog& dialog) {
        if (station)
            dialog.setStationMode(true);
    });
}
