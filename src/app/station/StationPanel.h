#pragma once
// The handsets view of the main window: one row per handset the station sees, with its name,
// its access (the reason and what to do as the tip), and for its job a bar, the last status
// text, the time since its Start and the outcome mark once it has ended; each row has Abort and
// its job's log. Above the rows: the station mode box, this session's tally, Abort All and
// Clear Finished. It shows itself only when the station has something for it (station mode,
// more than one handset, jobs to show), so a window with one handset reads as before.

#include <QBasicTimer>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace quor {

class JobLogView;
class OutcomeMark;
class Station;

class StationPanel : public QWidget {
    Q_OBJECT
public:
    // What a glance needs first comes first: the view is narrow and scrolls sideways.
    enum Column { HandsetColumn, OutcomeColumn, StatusColumn, ProgressColumn, TimeColumn, AccessColumn, ActionsColumn };

    explicit StationPanel(Station& station, QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }
    QCheckBox* stationModeBox() const { return stationMode_; }
    QPushButton* abortAllButton() const { return abortAll_; }
    QPushButton* clearButton() const { return clear_; }
    QLabel* tallyLabel() const { return tally_; }
    // The table row of a station row, -1 when it has none.
    int tableRowOf(std::uint64_t row) const;
    // Opens the log of the row's job; null when it has had none.
    JobLogView* showLog(std::uint64_t row);

    static constexpr int kElapsedRefreshMs = 1000;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct RowWidgets {
        QProgressBar* progress = nullptr;
        OutcomeMark* outcome = nullptr;
        QPushButton* abort = nullptr;
        QPushButton* log = nullptr;
    };

    void buildControls();
    void rebuildRows();
    void updateRow(std::uint64_t row);
    void updateTally();
    void updateVisibility();
    QWidget* actionsFor(std::uint64_t row, RowWidgets& widgets);

    Station& station_;
    QCheckBox* stationMode_ = nullptr;
    QLabel* tally_ = nullptr;
    QPushButton* abortAll_ = nullptr;
    QPushButton* clear_ = nullptr;
    QTableWidget* table_ = nullptr;
    std::map<std::uint64_t, int> tableRows_;
    std::map<std::uint64_t, RowWidgets> widgets_;
    std::map<std::uint64_t, QPointer<JobLogView>> logs_;
    bool filling_ = false;
    QBasicTimer elapsedTimer_;
};

} // namespace quor
