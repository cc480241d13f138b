#pragma once
// The documentation screenshots: walks the main window through what an operator sees and
// photographs it: both pages, a malformed address, a full job with a NAND image (running and
// ended), a file's tip, an abort (the wait and its end), a job that fails on a parameter file in
// a deep folder (with the status line's tip), the problems the check finds in a broken
// parameter file, the flash description, the folder chooser and the close prompt. Then it
// closes the window. The station tour instead flashes every handset attached at once and
// photographs the handsets view while they run and once they have ended.

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <map>
#include <vector>

class QWidget;

namespace quor {

class MainDialog;

struct TourOptions {
    QString folder;      // where the pictures go
    QString suffix;      // added to every picture's name
    bool brief = false;  // only the main pictures
    QString failingFile; // the parameter file of the failing job
    QString brokenFile;  // a parameter file that does not compile (no picture of the check without)
    // A file that receives the window's size, the screen's and every control that moved
    // between the jobs; none when empty.
    QString reportPath;
    bool station = false; // the station tour instead
};

class ScreenshotTour : public QObject {
    Q_OBJECT
public:
    // Starts once the window has had time to be shown; a child of the window.
    ScreenshotTour(MainDialog& dialog, TourOptions options);

private:
    using Step = std::function<void()>;
    using Places = std::map<QString, QRect>;

    void buildSteps();
    void buildStationSteps();
    // Calls `then` once `ready` holds (looked at every tenth of a second).
    void waitFor(std::function<bool()> ready, Step then);
    void next();
    // Clears every list and ticks this one parameter file.
    void tickOnlyParameterFile(const QString& name);
    void nextLater();
    void startJobThen(Step whenEnded);
    void onProgress(int value);
    void onFinished();

    bool wanted(const char* name) const;
    void grab(QWidget* widget, const char* name);
    // A picture of the screen around the widget and, when given, another window beside it.
    void grabScreenAround(QWidget* widget, const char* name, const QWidget* beside = nullptr);
    Places controlPlaces() const;
    void checkPlaces(const char* after);
    void writeReport();

    MainDialog& dialog_;
    QString folder_;
    QString suffix_;
    QString failingFile_;
    QString brokenFile_;
    QString reportPath_;
    bool brief_ = false;

    std::vector<Step> steps_;
    std::size_t nextStep_ = 0;
    Step whenJobEnds_;
    std::function<void(int)> duringJob_;
    Places places_;
    QStringList moved_;
};

} // namespace quor
