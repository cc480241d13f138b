// quor-screenshot-tour: the desktop program as it ships, with the documentation tour driving its
// window (scripts/screenshot.sh runs it on a virtual display). Test tooling: never installed.
//
//   quor-screenshot-tour --out FOLDER [--suffix TEXT] [--brief] [--failing-file NAME]
//                        [--broken-file NAME] [--report FILE] [--station]

#include "ScreenshotTour.h"
#include "app/DownloaderApp.h"
#include "app/MainDialog.h"
#include "job/InterruptSignal.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <optional>
#include <system_error>

int main(int argc, char* argv[])
{
    // As the shipped program: a signal to end saves the settings as a close does.
    std::optional<quor::InterruptSignal> endRequests;
    try {
        endRequests.emplace();
    } catch (const std::system_error&) {
    }
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Photographs the main window for the documentation."));
    parser.addHelpOption();
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Folder for the pictures."),
                                 QStringLiteral("folder"));
    const QCommandLineOption suffix(QStringLiteral("suffix"), QStringLiteral("Added to every picture's name."),
                                    QStringLiteral("text"));
    const QCommandLineOption brief(QStringLiteral("brief"), QStringLiteral("Only the main pictures."));
    const QCommandLineOption failing(QStringLiteral("failing-file"),
                                     QStringLiteral("The parameter file of the job that fails."),
                                     QStringLiteral("name"));
    const QCommandLineOption broken(QStringLiteral("broken-file"),
                                    QStringLiteral("A parameter file that does not compile."), QStringLiteral("name"));
    const QCommandLineOption report(
        QStringLiteral("report"),
        QStringLiteral("Receives the window's size, the screen's and the controls that moved."),
        QStringLiteral("file"));
    const QCommandLineOption station(
        QStringLiteral("station"), QStringLiteral("Flash every handset attached at once and photograph the station."));
    parser.addOptions({out, suffix, brief, failing, broken, report, station});
    parser.process(application);
    if (!parser.isSet(out)) {
        std::fputs("quor-screenshot-tour: --out names the folder for the pictures\n", stderr);
        return 2;
    }

    quor::TourOptions options{parser.value(out),     parser.value(suffix), parser.isSet(brief),
                              parser.value(failing), parser.value(broken), parser.value(report)};
    options.station = parser.isSet(station);
    quor::DownloaderApp downloader;
    // The tour is a child of the window and goes with it.
    return downloader.run(endRequests ? &*endRequests : nullptr,
                          [&options](quor::MainDialog& dialog) { new quor::ScreenshotTour(dialog, options); });
}
