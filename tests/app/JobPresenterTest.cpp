// What the window shows of a job, without the window: the held status during an abort, the
// runs whose messages count, the elapsed-time counter and the status line's tip.

#include "app/JobPresenter.h"

#include "pages/GuiTestMain.h"

#include <QTest>

#include <chrono>
#include <string>
#include <vector>

namespace quor::test {

namespace {

using namespace std::chrono_literals;

// The window's controls as plain values.
struct RecordingWindow : JobPresenter::Window {
    // The starting values stand for a window that has not been touched: range 0 to 100 and an
    // enabled "Start" button, so each test can see what the presenter changed.
    QString status = QStringLiteral("Status Msg");
    QString hint;
    int minimum = 0;
    int maximum = 100;
    int progress = 0;
    QString elapsed;
    QString caption = QStringLiteral("Start");
    bool startEnabled = true;
    bool flashInfoAvailable = false;
    std::string flashInfo;
    QString nandInfo;
    JobOutcome outcome = JobOutcome::NotRun;
    std::vector<std::string> warnings;
    bool waitOngoing = false;
    LinkTrouble trouble;

    QString statusText() const override { return status; }
    void setStatusText(const QString& text) override { status = text; }
    void clearStatus() override { status.clear(); }
    QString statusHint() const override { return hint; }
    void setStatusHint(const QString& text) override { hint = text; }
    void setProgressRange(int low, int high) override
    {
        minimum = low;
        maximum = high;
    }
    void setProgress(int percent) override { progress = percent; }
    void setElapsedText(const QString& text) override { elapsed = text; }
    void setStartButton(const QString& text, bool enabled) override
    {
        caption = text;
        startEnabled = enabled;
    }
    void setFlashInfoAvailable(bool available) override { flashInfoAvailable = available; }
    void storeFlashInfo(const std::string& text) override { flashInfo = text; }
    void setNandInfo(const QString& text) override { nandInfo = text; }
    void setOutcome(JobOutcome value, const std::vector<std::string>& list) override
    {
        outcome = value;
        warnings = list;
    }
    // Only the outcome goes back to NotRun; the warning list keeps its last value.
    void clearOutcome() override { outcome = JobOutcome::NotRun; }
    // The test sets waitOngoing to say the wait for the worker's answer is still running.
    bool abortWaitOngoing() const override { return waitOngoing; }
    LinkTrouble linkTrouble() const override { return trouble; }
};

// The run defaults to 1, matching the started(1) that most tests use, so such reports count as the
// current run's.
JobMessage report(int kind, std::string text, int value = 0, std::uint64_t run = 1)
{
    JobMessage message;
    message.kind = kind;
    message.text = std::move(text);
    message.value = value;
    message.run = run;
    return message;
}

} // namespace

class JobPresenterTest : public QObject {
    Q_OBJECT
private slots:
    void anAbortHoldsTheLastStatusUntilTheJobEnds()
    {
        struct Case {
            JobOutcome outcome;
            QString shown;
        };
        // Whatever the worker said last, an aborted job says so; one that ended otherwise
        // shows what the worker said while the line asked to wait.
        const std::vector<Case> cases = {
            {JobOutcome::Aborted, QStringLiteral("Process is aborted by user")},
            {JobOutcome::Completed, QStringLiteral("b.wpb is downloaded successfully")},
            {JobOutcome::Failed, QStringLiteral("b.wpb is downloaded successfully")},
        };
        for (const Case& c : cases) {
            RecordingWindow window;
            JobPresenter presenter(window);
            // starting then started(n) must come first: n is the run whose messages the presenter
            // takes.
            presenter.starting();
            presenter.started(1);
            presenter.report(report(REPORT_STATUS, "a.wpb is being downloaded"));
            presenter.report(report(REPORT_PROGRESS, {}, 40));

            // The request replaces the status, sets the bar's range to 0..0 and shows a disabled
            // "Abort".
            presenter.abortRequested();
            QCOMPARE(window.status, QStringLiteral("Please wait a moment"));
            QCOMPARE(window.maximum, 0); // a bar that moves while the worker gets its chance
            QCOMPARE(window.caption, QStringLiteral("Abort"));
            QVERIFY(!window.startEnabled);
            QVERIFY(presenter.aborting());

            // Reports that arrive during the abort change neither text nor bar: progress stays 40
            // although 90 came in.
            presenter.report(report(REPORT_STATUS, "b.wpb is downloaded successfully"));
            presenter.report(report(REPORT_PROGRESS, {}, 90));
            QCOMPARE(window.status, QStringLiteral("Please wait a moment"));
            QCOMPARE(window.progress, 40);

            // The end restores the range to 0..100 with progress 0, passes the warnings on and
            // re-enables Start. It shows either the abort text or the status held back during the
            // wait.
            presenter.finished(c.outcome, {"Erase whole flash fails"});
            QCOMPARE(window.status, c.shown);
            QCOMPARE(window.maximum, 100);
            QCOMPARE(window.progress, 0);
            QCOMPARE(window.caption, QStringLiteral("Start"));
            QVERIFY(window.startEnabled);
            QCOMPARE(window.outcome, c.outcome);
            QCOMPARE(window.warnings, std::vector<std::string>{"Erase whole flash fails"});
            QVERIFY(!presenter.running());
            QVERIFY(!presenter.aborting());
        }
    }

    // While the wait for the worker's answer runs, nothing may start a job, even once the job
    // has reported its end.
    void startStaysDisabledUntilTheAbortWaitIsOver()
    {
        RecordingWindow window;
        JobPresenter presenter(window);
        presenter.starting();
        presenter.started(1);
        presenter.abortRequested();
        // The wait is marked as still running before the job ends, so the end leaves Start
        // disabled and aborting() true.
        window.waitOngoing = true;
        presenter.finished(JobOutcome::Aborted, {});
        QVERIFY(presenter.aborting());
        QCOMPARE(window.caption, QStringLiteral("Start"));
        QVERIFY(!window.startEnabled);

        window.waitOngoing = false;
        // The presenter reads abortWaitOngoing() again only here, so this call is needed once the
        // wait is over.
        presenter.updateStartButton();
        QVERIFY(window.startEnabled);
    }

    void onlyTheCurrentRunsMessagesCountAndAStoppedRunHasNone()
    {
        RecordingWindow window;
        JobPresenter presenter(window);
        presenter.starting();
        presenter.started(3);
        // accepts compares the message's run with the run given to started: run 3 is taken, run 2
        // is not.
        QVERIFY(presenter.accepts(report(REPORT_STATUS, {}, 0, 3)));
        QVERIFY(!presenter.accepts(report(REPORT_STATUS, {}, 0, 2)));

        presenter.abortRequested();
        // stopped ends the run without a finish from the worker. Afterwards even run 3's messages
        // are refused, the outcome is Aborted and the counter stops.
        presenter.stopped({"Erase whole flash fails"});
        QVERIFY(!presenter.accepts(report(REPORT_STATUS, {}, 0, 3)));
        QCOMPARE(window.status, QStringLiteral("Process is aborted by user"));
        QCOMPARE(window.outcome, JobOutcome::Aborted);
        QCOMPARE(window.warnings, std::vector<std::string>{"Erase whole flash fails"});
        QCOMPARE(window.maximum, 100);
        QVERIFY(!presenter.running());
        QVERIFY(!presenter.aborting());
        QVERIFY(!presenter.elapsedTimerActive());
    }

    void aStartClearsWhatTheLastJobLeftAndCountsFromZero()
    {
        RecordingWindow window;
        JobPresenter presenter(window);
        auto now = std::chrono::steady_clock::now();
        // The lambda holds now by reference, so each change to now below moves the presenter's
        // time.
        presenter.setClock([&now] { return now; });

        presenter.starting();
        presenter.started(1);
        presenter.report(report(REPORT_FLASH_INFO, "FLASH_NAME:QUORSIM NOR 32M\r\n"));
        presenter.report(report(REPORT_NAND_INFO, "NAND_NAME:QUORSIM NAND 128M"));
        presenter.report(report(REPORT_PROGRESS, {}, 101)); // out of range: ignored
        QCOMPARE(window.progress, 0);
        QVERIFY(window.flashInfoAvailable);
        QCOMPARE(window.flashInfo, std::string("FLASH_NAME:QUORSIM NOR 32M\r\n"));
        QCOMPARE(window.nandInfo, QStringLiteral("NAND_NAME:QUORSIM NAND 128M"));
        QVERIFY(presenter.elapsedTimerActive());
        now += 2900ms;
        presenter.updateElapsed();
        QCOMPARE(window.elapsed, QStringLiteral("2 s")); // whole seconds, never rounded up
        presenter.finished(JobOutcome::Completed, {});
        QVERIFY(!presenter.elapsedTimerActive());

        // An old hint is set so the test can see that the next start clears it.
        window.hint = QStringLiteral("an old hint");
        // The new start clears everything the last job left: status, hint, outcome, the NAND text
        // (back to its placeholder) and the flash info flag.
        presenter.starting();
        presenter.started(2);
        QCOMPARE(window.elapsed, QStringLiteral("0 s"));
        QCOMPARE(window.status, QString());
        QCOMPARE(window.hint, QString());
        QCOMPARE(window.outcome, JobOutcome::NotRun);
        QCOMPARE(window.nandInfo, QStringLiteral("Nand Device Info."));
        QVERIFY(!window.flashInfoAvailable);
        // The clock has moved 7.9 s since the first start, but the counter shows 5 s, so each
        // start counts from zero again.
        now += 5s;
        presenter.updateElapsed();
        QCOMPARE(window.elapsed, QStringLiteral("5 s"));
    }

    void theStatusTipExplainsWhatTheLinkKnows()
    {
        struct Case {
            const char* name;
            LinkTrouble trouble;
            QString hintStart;
        };
        const OpenFailure noPermission{OpenFailureKind::NoPermission, "/dev/bus/usb/001/004: LIBUSB_ERROR_ACCESS"};
        // The expected hint starts with the advice reason, its first letter in capitals and a full
        // stop added. This assumes the reason is not empty.
        QString reason = QString::fromStdString(adviceFor(noPermission).reason);
        reason[0] = reason[0].toUpper();
        // An open failure gives the reason. The flag with 30 gives the "no transfer completed for
        // 30 s" text. With neither, there is no hint.
        const std::vector<Case> cases = {
            {"not opened", {noPermission, false, 30}, reason + QStringLiteral(".\n")},
            {"timed out",
             {{}, true, 30},
             QStringLiteral("The handset stopped answering: no transfer completed for 30 s")},
            {"nothing known", {{}, false, 30}, QString()},
        };
        for (const Case& c : cases) {
            RecordingWindow window;
            window.trouble = c.trouble;
            JobPresenter presenter(window);
            presenter.starting();
            presenter.started(1);
            // This "Can't Open Device" status is the report that makes the presenter ask the
            // window what the link knows.
            presenter.report(report(REPORT_STATUS, "Can't Open Device. Check Your USB Connection"));
            QVERIFY2(window.hint.startsWith(c.hintStart), c.name);
            // This second check makes an empty expectation mean the hint must be empty, since
            // every text starts with "".
            QCOMPARE(window.hint.isEmpty(), c.hintStart.isEmpty());
            // A hint once given stays: the status texts that follow do not replace it.
            window.hint = QStringLiteral("given");
            // Ending the job leaves the hint as it was.
            presenter.finished(JobOutcome::Failed, {});
            QCOMPARE(window.hint, QStringLiteral("given"));
        }
    }
};

QUOR_GUI_TEST(JobPresenterTest);

} // namespace quor::test

#include "JobPresenterTest.moc"
