#pragma once
// The application object: where the settings file lives, the application-wide flash values
// with their initial values, and the main dialog run modally until it closes.

#include "job/JobRun.h"

#include <functional>
#include <memory>
#include <string>

namespace quor {

struct FlashValues;
class InterruptSignal;
class MainDialog;
class UsbBus;

class DownloaderApp {
public:
    // The settings file by the program's location rule, the flash values at their start values.
    DownloaderApp();
    DownloaderApp(std::string settingsPath, std::shared_ptr<UsbBus> bus);

    // Runs the main dialog modally; the application ends when it has closed. With
    // `endRequests`, each signal to end that arrives asks the dialog to quit as it must when
    // nobody can answer (see MainDialog::quitOnRequest). `beforeShowing` is handed the dialog
    // before it opens, for a tool that drives it.
    int run(InterruptSignal* endRequests = nullptr, const std::function<void(MainDialog&)>& beforeShowing = {});

    const std::string& settingsPath() const { return settingsPath_; }
    const std::shared_ptr<FlashValues>& flashValues() const { return flash_; }

private:
    std::string settingsPath_;
    std::shared_ptr<UsbBus> bus_;
    std::shared_ptr<FlashValues> flash_;
};

// Real handsets on USB and every running handset simulator, seen as one bus; every transfer
// of the session recorded in the capture file this environment variable names, when set.
inline constexpr const char* kCaptureEnvironmentVariable = "QUOR_USB_CAPTURE";
std::shared_ptr<UsbBus> handsetBus();

} // namespace quor
