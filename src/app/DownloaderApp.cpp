/*
 * Builds the application object around a settings path, a USB bus and one shared FlashValues, then
 * runs the main dialog over them until it closes.
 */
#include "app/DownloaderApp.h"

#include "app/MainDialog.h"
#include "app/station/Station.h"
#include "job/FlashValues.h"
#include "job/InterruptSignal.h"
#include "settings/SettingsLocation.h"

#include <QSocketNotifier>
#include <QTimer>

#include <optional>
#include <utility>

namespace quor {

DownloaderApp::DownloaderApp() : DownloaderApp(settingsFilePath(), handsetBus()) {}

DownloaderApp::DownloaderApp(std::string settingsPath, std::shared_ptr<UsbBus> bus)
    : settingsPath_(std::move(settingsPath)), bus_(std::move(bus)), flash_(std::make_shared<FlashValues>())
{
    // These start values live in the one FlashValues the dialog receives by pointer, so a change
    // made anywhere is seen application-wide.
    flash_->flashRomSize = 0x1000000;
    flash_->flashMaxSectorSize = 0x20000;
    flash_->flashMaxSectorCount = 131;
}

int DownloaderApp::run(InterruptSignal* endRequests, const std::function<void(MainDialog&)>& beforeShowing)
{
    MainDialog dialog(settingsPath_, bus_, flash_);
    // Arrivals are watched before the hook runs, so a driving tool sees a live station.
    dialog.station().watchArrivals();
    if (beforeShowing)
        beforeShowing(dialog);
    // Once the window is shown, so that a problems dialog has it to stand over.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.startStationOnOpen(); });
    std::optional<QSocketNotifier> notifier;
    if (endRequests) {
        notifier.emplace(endRequests->fd(), QSocketNotifier::Read);
        QObject::connect(&*notifier, &QSocketNotifier::activated, &dialog, [endRequests, &dialog] {
            // Every pending request is drained first, so a burst of signals leads to a single
            // quitOnRequest call.
            while (endRequests->take()) {
            }
            dialog.quitOnRequest();
        });
    }
    dialog.exec();
    // The result is always 0, however the dialog closed.
    return 0;
}

} // namespace quor
