#pragma once
// A hidden demonstration hook for the documentation screenshots: when QUOR_SCREENSHOT_DIR names
// a folder, the program photographs its own window on both pages, starts a job, photographs it
// while it runs and when it has ended, shows the flash description and photographs that too,
// then closes. Without the variable it does nothing.

#include <QObject>
#include <QString>

namespace quor {

class MainDialog;

class ScreenshotTour : public QObject {
    Q_OBJECT
public:
    explicit ScreenshotTour(MainDialog& dialog);

    bool active() const { return !folder_.isEmpty(); }

private:
    void grab(QWidget* widget, const char* name);
    void photographPagesAndStart();
    void onProgress(int value);
    void onFinished();

    MainDialog& dialog_;
    QString folder_;
    bool midJobTaken_ = false;
};

} // namespace quor
