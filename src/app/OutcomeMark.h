#pragma once
// The mark beside the status line that tells at a glance how the last job ended. Each outcome
// that has a mark is one row of a table (symbol, colour, word), so a new kind of ending is one
// more row. The mark's width is that of the widest row from the start: the status line beside
// it never moves. A job that completed after something was refused on the way has a mark of
// its own; its tip lists what was refused.

#include "job/JobWindow.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

namespace quor {

class OutcomeMark : public QWidget {
    Q_OBJECT
public:
    explicit OutcomeMark(QWidget* parent = nullptr);

    // An outcome without a row (no job yet, a job running) shows nothing. `warnings` are the
    // failures the job went on after: a completed job with any shows the warning mark, and
    // every mark's tip lists them.
    void setOutcome(JobOutcome outcome, const std::vector<std::string>& warnings = {});
    void clear() { setOutcome(JobOutcome::NotRun); }
    JobOutcome outcome() const { return outcome_; }
    const QStringList& warnings() const { return warnings_; }
    // The word shown, empty when there is no mark.
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int symbolSize() const;

    JobOutcome outcome_ = JobOutcome::NotRun;
    QStringList warnings_;
};

} // namespace quor
