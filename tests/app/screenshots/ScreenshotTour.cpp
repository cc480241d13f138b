/*
 * Drives the main window through a fixed list of steps and saves widget or screen pictures under
 * the given folder. The constructor builds either the main tour or the station tour as a vector of
 * lambdas, and then next() runs them one at a time on timers. Every step ends by calling
 * nextLater(), either directly, once a waitFor condition holds, or through the callback it gave
 * startJobThen. During a job, the progress bar's valueChanged feeds the optional duringJob_ hook,
 * and jobFinished runs the stored end callback from the event loop. The control positions recorded
 * at the first step are compared after each job, and the differences are written to the report
 * before the window is rejected.
 */
#include "ScreenshotTour.h"

#include "app/MainDialog.h"
#include "app/StatusLine.h"
#include "app/station/Station.h"
#include "pages/CAdvancedPg.h"
#include "pages/CDownloadPg.h"
#include "pages/CMySheet.h"
#include "pages/CToolTipEx.h"
#include "pages/FileCheckList.h"
#include "pages/McpInfoDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QToolTip>

#include <utility>

namespace quor {

namespace {

// Long enough for the window to be mapped and painted on a slow virtual display.
constexpr int kSettleMs = 1200;
// Whatever happens, the tour ends.
constexpr int kGiveUpMs = 300000;
// Room around the window in pictures of the screen (tips and prompts reach beyond it).
constexpr int kScreenMargin = 40;

// Ten passes of at most 20 ms each let queued layouts and paints run before a picture is taken or
// a position is measured.
void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Searches recursively by object name. It returns null when no child of that type has the name.
template <typename T> T* named(const QObject& parent, const char* name)
{
    return parent.findChild<T*>(QString::fromLatin1(name));
}

} // namespace

ScreenshotTour::ScreenshotTour(MainDialog& dialog, TourOptions options)
    : QObject(&dialog), dialog_(dialog), folder_(std::move(options.folder)), suffix_(std::move(options.suffix)),
      failingFile_(std::move(options.failingFile)), brokenFile_(std::move(options.brokenFile)),
      reportPath_(std::move(options.reportPath)), brief_(options.brief)
{
    // Creates the output folder and any missing parents before the first picture is saved into it.
    QDir().mkpath(folder_);
    if (options.station)
        buildStationSteps();
    else
        buildSteps();
    // The first step waits kSettleMs so the window has been mapped and painted.
    QTimer::singleShot(kSettleMs, this, &ScreenshotTour::next);
    // This timer lives on the dialog itself, so the window is rejected after kGiveUpMs whatever
    // step is pending, including a waitFor that never becomes true.
    QTimer::singleShot(kGiveUpMs, &dialog_, &QDialog::reject);
    auto* progress = named<QProgressBar>(dialog_, "progressBar_1016");
    // Progress values are forwarded to the duringJob_ hook; onProgress ignores them while no hook
    // is set.
    connect(progress, &QProgressBar::valueChanged, this, &ScreenshotTour::onProgress);
    connect(&dialog_, &MainDialog::jobFinished, this, &ScreenshotTour::onFinished);
}

void ScreenshotTour::buildSteps()
{
    auto* status = named<StatusLine>(dialog_, "statusLine_1015");
    // The progress bar also moves outside the download phase. Hooks check the status text so that
    // pictures are taken only while it reads "Downloading…".
    const auto downloading = [status] { return status->text().startsWith(QStringLiteral("Downloading")); };

    steps_.push_back([this] {
        // These positions become the reference for every later checkPlaces call, so they are taken
        // on the untouched download page.
        places_ = controlPlaces();
        grab(&dialog_, "main-download-page.png");
        nextLater();
    });
    steps_.push_back([this] {
        // Page 1 is shown for its picture. Page 0 is restored at the end of the step so that later
        // steps find the download page active.
        dialog_.sheet()->setActivePage(1);
        grab(&dialog_, "main-advanced-page.png");
        if (wanted("advanced-page-hex-mark.png")) {
            auto* start = named<QLineEdit>(*dialog_.advancedPage(), "uploadStartAddressEdit");
            // The address is saved and written back after the picture, so the next jobs run with
            // the operator's original value.
            const QString kept = start->text();
            start->setText(QStringLiteral("zz12"));
            settle();
            QToolTip::showText(start->mapToGlobal(QPoint(0, start->height())), start->toolTip(), start);
            grabScreenAround(&dialog_, "advanced-page-hex-mark.png");
            QToolTip::hideText();
            start->setText(kept);
        }
        dialog_.sheet()->setActivePage(0);
        nextLater();
    });
    // A full job with a NAND image.
    steps_.push_back([this, downloading] {
        // The hook fires once. At the first value between 20 and 90 while the status line reads
        // "Downloading", it clears itself and grabs, so exactly one mid-job picture is taken.
        duringJob_ = [this, downloading](int value) {
            if (value < 20 || value > 90 || !downloading())
                return;
            duringJob_ = nullptr;
            grab(&dialog_, "main-running.png");
        };
        startJobThen([this] {
            grab(&dialog_, "main-finished.png");
            checkPlaces("the NAND job");
            nextLater();
        });
    });
    steps_.push_back([this] {
        if (wanted("main-file-tip.png")) {
            // The last entry of the last list: the sample's long name, at the window's right edge.
            auto* list = named<FileCheckList>(*dialog_.downloadPage(), "cusNandList");
            if (list->count() > 0) {
                // Hovering the centre of the last row opens the list's tip window. It is passed as
                // the beside widget so the screen picture covers it as well.
                list->hoverAt(list->visualItemRect(list->item(list->count() - 1)).center());
                grabScreenAround(&dialog_, "main-file-tip.png", list->tipWindow());
                list->pointerLeft();
            }
        }
        nextLater();
    });
    // An abort in the middle of a file.
    steps_.push_back([this, downloading] {
        duringJob_ = [this, downloading](int value) {
            // The abort is requested from inside the progress handler, once the job has reached 20
            // percent of a file download.
            if (value < 20 || !downloading())
                return;
            duringJob_ = nullptr;
            dialog_.onStartAbort();
            // At once, before the worker's answer is handled: the window while it waits.
            if (wanted("main-abort-wait.png"))
                dialog_.grab().save(QDir(folder_).filePath(QStringLiteral("main-abort-wait") + suffix_ + ".png"));
            checkPlaces("the abort request");
        };
        startJobThen([this] {
            grab(&dialog_, "main-aborted.png");
            checkPlaces("the abort");
            nextLater();
        });
    });
    // Closing while a job runs: the prompt, answered No; then an ordinary abort.
    if (!brief_)
        steps_.push_back([this] {
            startJobThen([this] {
                checkPlaces("the declined close");
                nextLater();
            });
            // After 1.5 s, and only if the job still runs, a timer is armed to photograph and
            // decline the prompt before close() is called. This lets it fire while close() waits
            // on the modal prompt. Whatever remains running afterwards gets an ordinary abort.
            QTimer::singleShot(1500, this, [this] {
                if (!dialog_.isRunning())
                    return;
                QTimer::singleShot(kSettleMs, this, [this] {
                    if (auto* prompt = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                        grab(prompt, "close-prompt.png");
                        prompt->button(QMessageBox::No)->click();
                    }
                });
                dialog_.close();
                if (dialog_.isRunning())
                    dialog_.onStartAbort();
            });
        });
    // A job that fails on a parameter file deep in the folder tree (the handset refuses it).
    steps_.push_back([this] {
        // Only the failing parameter file is ticked, so the job's failure comes from that file
        // alone.
        tickOnlyParameterFile(failingFile_);
        startJobThen([this] {
            grab(&dialog_, "main-failed.png");
            if (wanted("main-failed-status-tip.png")) {
                auto* status = named<StatusLine>(dialog_, "statusLine_1015");
                QToolTip::showText(status->mapToGlobal(QPoint(0, status->height())), status->toolTip(), status);
                grabScreenAround(&dialog_, "main-failed-status-tip.png");
                QToolTip::hideText();
            }
            checkPlaces("the failed parameter file");
            nextLater();
        });
    });
    if (!brief_ && !brokenFile_.isEmpty()) {
        // A parameter file that does not compile: Start shows the check's problems instead.
        steps_.push_back([this] {
            tickOnlyParameterFile(brokenFile_);
            // The answering timer is armed before Start is pressed, because the problems dialog is
            // modal and Start returns only after it is closed.
            QTimer::singleShot(kSettleMs, this, [this] {
                if (QWidget* problems = QApplication::activeModalWidget()) {
                    grab(problems, "check-problems.png");
                    static_cast<QDialog*>(problems)->accept();
                }
            });
            settle();
            dialog_.onStartAbort();
            checkPlaces("the check's problems");
            nextLater();
        });
    }
    if (!brief_) {
        steps_.push_back([this] {
            auto* mcpButton = named<QPushButton>(dialog_, "mcpInfoButton_1014");
            // The description step is skipped when the button is absent or disabled, but the tour
            // still moves on.
            if (mcpButton && mcpButton->isEnabled()) {
                QTimer::singleShot(kSettleMs, this, [this] {
                    grab(&dialog_.mcpInfoDialog(), "mcp-information.png");
                    dialog_.mcpInfoDialog().accept();
                });
                dialog_.onViewMcpInfo();
            }
            nextLater();
        });
        steps_.push_back([this] {
            // The folder chooser gets twice the usual settling time before it is photographed and
            // rejected.
            QTimer::singleShot(kSettleMs * 2, this, [this] {
                if (QWidget* chooser = QApplication::activeModalWidget()) {
                    grab(chooser, "folder-chooser.png");
                    static_cast<QDialog*>(chooser)->reject();
                }
            });
            // The click opens the chooser modally. nextLater is reached once the timer above has
            // rejected it.
            named<QPushButton>(*dialog_.downloadPage(), "workingDirBrowseButton")->click();
            nextLater();
        });
    }
}

void ScreenshotTour::buildStationSteps()
{
    const Station& station = dialog_.station();
    // The station reference is owned by the dialog, and the tour is the dialog's child, so the
    // captured reference outlives every step.
    steps_.push_back([this, &station] {
        // The tour waits until at least three handset rows are listed, photographs them, then
        // presses Start to flash them all.
        waitFor([&station] { return station.session().rows().size() >= 3; },
                [this] {
                    grab(&dialog_, "station-ready.png");
                    dialog_.onStartAbort();
                    nextLater();
                });
    });
    steps_.push_back([this, &station] {
        // Every row on its way, none at its end.
        const auto midway = [&station] {
            int going = 0;
            for (const StationRow& row : station.session().rows()) {
                const StationJob* job = station.job(row.id);
                if (!job || !job->running())
                    return false;
                going += job->progress() >= 20 ? 1 : 0;
            }
            return going >= 2;
        };
        // Waiting also ends when nothing runs any more, so a quick or failed run still gets its
        // picture instead of waiting until the give-up timer.
        waitFor([midway, &station] { return midway() || !station.anyRunning(); },
                [this] {
                    grab(&dialog_, "station-running.png");
                    nextLater();
                });
    });
    steps_.push_back([this, &station] {
        waitFor([&station] { return !station.anyRunning(); },
                [this] {
                    grab(&dialog_, "station-finished.png");
                    nextLater();
                });
    });
}

// Checks right away, then again every 100 ms through the event loop rather than by recursion on
// the stack. It never times out; only kGiveUpMs ends a wait that never holds.
void ScreenshotTour::waitFor(std::function<bool()> ready, Step then)
{
    if (ready()) {
        then();
        return;
    }
    QTimer::singleShot(100, this, [this, ready = std::move(ready), then = std::move(then)]() mutable {
        waitFor(std::move(ready), std::move(then));
    });
}

void ScreenshotTour::next()
{
    // The index is advanced before the step runs, so a step that leads back into next() starts the
    // following one.
    if (nextStep_ < steps_.size()) {
        steps_[nextStep_++]();
        return;
    }
    // After the last step, the report is written while the dialog still has its final size, and
    // only then is the window closed.
    writeReport();
    dialog_.reject();
}

void ScreenshotTour::tickOnlyParameterFile(const QString& name)
{
    CDownloadPg& page = *dialog_.downloadPage();
    // Every FileCheckList on the download page is unticked, the parameter list included, before
    // the one row found by name is ticked.
    for (FileCheckList* list : page.findChildren<FileCheckList*>())
        for (int row = 0; row < list->count(); ++row)
            list->setTicked(row, false);
    auto* parameters = named<FileCheckList>(page, "e2pList");
    parameters->setTicked(parameters->findFile(name.toStdString()), true);
}

void ScreenshotTour::nextLater()
{
    // The 300 ms pause gives each step's effects time to reach the screen before the next step
    // starts.
    QTimer::singleShot(300, this, &ScreenshotTour::next);
}

void ScreenshotTour::startJobThen(Step whenEnded)
{
    // The callback is stored before Start is pressed, because onFinished may run during
    // onStartAbort itself or just after it.
    whenJobEnds_ = std::move(whenEnded);
    settle();
    // Where the job's files are missing (a fresh installation has none), Start shows the
    // check's problems instead of starting; the tour closes them and goes on as if the job ended.
    QTimer::singleShot(kSettleMs, this, [] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == QStringLiteral("checkProblemsDialog"))
            static_cast<QDialog*>(modal)->accept();
    });
    // This is the Start button's action; the same slot aborts a job that is already running.
    dialog_.onStartAbort();
    // When no job is running after Start (refused, or already ended), the tour goes on as if it
    // had ended. A second onFinished finds no callback and does nothing.
    if (!dialog_.isRunning())
        onFinished();
}

void ScreenshotTour::onProgress(int value)
{
    if (duringJob_)
        duringJob_(value);
}

void ScreenshotTour::onFinished()
{
    // The hook is cleared so that a late progress value cannot fire into the next job.
    duringJob_ = nullptr;
    // The callback is taken and emptied at once, so each job ending runs it at most once.
    Step then = std::exchange(whenJobEnds_, nullptr);
    // Let the finishing report return first; photograph from the event loop.
    if (then)
        QTimer::singleShot(300, this, then);
}

bool ScreenshotTour::wanted(const char* name) const
{
    static const QStringList briefSet{QStringLiteral("main-download-page.png"), QStringLiteral("main-finished.png"),
                                      QStringLiteral("main-failed.png"), QStringLiteral("station-running.png"),
                                      QStringLiteral("station-finished.png")};
    // Without brief, every picture is wanted; with brief, only these five names are.
    return !brief_ || briefSet.contains(QString::fromLatin1(name));
}

void ScreenshotTour::grab(QWidget* widget, const char* name)
{
    if (!wanted(name))
        return;
    settle();
    QString file = QString::fromLatin1(name);
    // The suffix goes before the last dot: "main-failed.png" with suffix "-dark" becomes
    // "main-failed-dark.png".
    file.insert(file.lastIndexOf(QLatin1Char('.')), suffix_);
    widget->grab().save(QDir(folder_).filePath(file));
}

// Tips and prompts are windows of their own: these pictures are taken from the screen.
void ScreenshotTour::grabScreenAround(QWidget* widget, const char* name, const QWidget* beside)
{
    if (!wanted(name))
        return;
    settle();
    QScreen* screen = widget->screen();
    // frameGeometry includes the window frame. The tip window's rectangle is added only while the
    // tip is visible.
    QRect shown = widget->frameGeometry();
    if (beside && beside->isVisible())
        shown |= beside->frameGeometry();
    // 40 px of margin on each side, clipped to the screen. For a 600x400 window at (0,0), this
    // gives a 640x440 area starting at the screen origin.
    const QRect area =
        shown.adjusted(-kScreenMargin, -kScreenMargin, kScreenMargin, kScreenMargin) & screen->geometry();
    QString file = QString::fromLatin1(name);
    file.insert(file.lastIndexOf(QLatin1Char('.')), suffix_);
    // Window id 0 grabs the whole screen, so separate tip and prompt windows appear in the
    // picture.
    screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(QDir(folder_).filePath(file));
}

ScreenshotTour::Places ScreenshotTour::controlPlaces() const
{
    // The "(window)" entry records the dialog's size, so a resized window is reported like a moved
    // control.
    Places places{{QStringLiteral("(window)"), QRect(QPoint(), dialog_.size())}};
    for (const QWidget* widget : dialog_.findChildren<QWidget*>()) {
        // Qt names the inner parts of its widgets itself ("qt_scrollarea_viewport"), the same
        // in every scroll area, so those names say nothing about which control moved.
        const QString name = widget->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && !widget->isWindow() &&
            widget->isVisibleTo(&dialog_))
            places[name] = QRect(widget->mapTo(&dialog_, QPoint()), widget->size());
    }
    return places;
}

void ScreenshotTour::checkPlaces(const char* after)
{
    settle();
    const Places now = controlPlaces();
    // Only controls present in the reference are checked. A control that vanished or whose
    // rectangle changed is listed as, for example, "progressBar_1016 after the abort".
    for (const auto& [name, place] : places_) {
        const auto found = now.find(name);
        if (found == now.end() || found->second != place)
            moved_ << QStringLiteral("%1 after %2").arg(name, QString::fromLatin1(after));
    }
}

void ScreenshotTour::writeReport()
{
    // Without a path, or when the file cannot be opened, no report is written and the tour ends as
    // usual.
    if (reportPath_.isEmpty())
        return;
    QFile file(reportPath_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream out(&file);
    // The available geometry excludes panels, which is the room the window could really use.
    const QRect screen = dialog_.screen()->availableGeometry();
    out << "window " << dialog_.width() << ' ' << dialog_.height() << '\n';
    out << "minimum " << dialog_.minimumSizeHint().width() << ' ' << dialog_.minimumSizeHint().height() << '\n';
    out << "screen " << screen.width() << ' ' << screen.height() << '\n';
    for (const QString& control : moved_)
        out << "moved " << control << '\n';
}

} // namespace quor
