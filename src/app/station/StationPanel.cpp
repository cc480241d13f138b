/*
 * Builds the handsets table from the Station's session rows and keeps it current. rebuildRows()
 * recreates every table row and its widgets whenever the row set changes, and maps each row id to
 * its table row and its widgets. updateRow() refreshes one row's cells when that row changes, and
 * once per timer tick for running rows. The filling_ flag marks edits made by the panel itself, so
 * only the user's check toggles reach Station::setSelected. Buttons forward to the Station, and
 * log views are kept per row id and reused.
 */
#include "app/station/StationPanel.h"

#include "app/JobLogView.h"
#include "app/OutcomeMark.h"
#include "app/station/Station.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <utility>

namespace quor {

namespace {

// The Handset item carries the station row id under this role, so a check toggle can be mapped
// back to its row.
constexpr int kRowIdRole = Qt::UserRole + 1;

QString accessText(const StationRow& row)
{
    // An unplugged handset shows "unplugged" whatever its access kind.
    if (!row.present)
        return StationPanel::tr("unplugged");
    switch (row.access.kind) {
    case OpenFailureKind::None:
        return StationPanel::tr("ok");
    case OpenFailureKind::NoPermission:
        return StationPanel::tr("no permission");
    case OpenFailureKind::Busy:
        return StationPanel::tr("busy");
    default:
        // Other kinds show accessWord(), and its size is passed explicitly, so the text needs no
        // terminating null.
        return QString::fromUtf8(accessWord(row.access.kind).data(),
                                 static_cast<qsizetype>(accessWord(row.access.kind).size()));
    }
}

QString accessHint(const StationRow& row)
{
    // With no failure, the tip is the device path. Otherwise it is the reason and the remedy on
    // two lines.
    if (!row.access.failed())
        return QString::fromStdString(row.path);
    const OpenFailureAdvice advice = adviceFor(row.access);
    return QString::fromStdString(advice.reason + ".\n" + advice.remedy);
}

// Creates the cell's item on first use, enabled but not editable or selectable, and reuses it on
// later updates.
QTableWidgetItem* textItem(QTableWidget* table, int tableRow, int column)
{
    QTableWidgetItem* item = table->item(tableRow, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled);
        table->setItem(tableRow, column, item);
    }
    return item;
}

} // namespace

StationPanel::StationPanel(Station& station, QWidget* parent) : QWidget(parent), station_(station)
{
    setObjectName(QStringLiteral("stationPanel"));
    buildControls();
    connect(&station_, &Station::rowsChanged, this, &StationPanel::rebuildRows);
    connect(&station_, &Station::rowChanged, this, [this](std::uint64_t row) {
        updateRow(row);
        updateTally();
    });
    // The box follows mode changes made elsewhere, while the toggled connection below writes the
    // user's changes to the Station.
    connect(&station_, &Station::stationModeChanged, stationMode_, &QCheckBox::setChecked);
    rebuildRows();
    // Running rows get their elapsed time refreshed once every kElapsedRefreshMs (1000 ms).
    elapsedTimer_.start(kElapsedRefreshMs, this);
}

void StationPanel::buildControls()
{
    stationMode_ = new QCheckBox(tr("Flash each handset as it arrives"), this);
    stationMode_->setObjectName(QStringLiteral("stationModeBox"));
    stationMode_->setAccessibleName(tr("Flash each handset as it arrives"));
    stationMode_->setChecked(station_.stationMode());
    connect(stationMode_, &QCheckBox::toggled, &station_, &Station::setStationMode);
    tally_ = new QLabel(this);
    tally_->setObjectName(QStringLiteral("stationTally"));
    tally_->setAccessibleName(tr("Jobs of this session"));
    abortAll_ = new QPushButton(tr("Abort All"), this);
    abortAll_->setObjectName(QStringLiteral("abortAllButton"));
    abortAll_->setAccessibleName(tr("Abort every job"));
    clear_ = new QPushButton(tr("Clear Finished"), this);
    clear_->setObjectName(QStringLiteral("clearFinishedButton"));
    clear_->setAccessibleName(tr("Clear the finished jobs"));
    // Auto-default is turned off so these buttons do not act as a default button.
    for (QPushButton* button : {abortAll_, clear_})
        button->setAutoDefault(false);
    connect(abortAll_, &QPushButton::clicked, &station_, &Station::abortAll);
    connect(clear_, &QPushButton::clicked, &station_, &Station::clearFinished);

    // ActionsColumn is the last enumerator (6), so this gives seven columns.
    table_ = new QTableWidget(0, ActionsColumn + 1, this);
    table_->setObjectName(QStringLiteral("handsetTable"));
    table_->setAccessibleName(tr("Handsets"));
    table_->setHorizontalHeaderLabels(
        {tr("Handset"), tr("Outcome"), tr("Status"), tr("Progress"), tr("Time"), tr("Access"), QString()});
    table_->verticalHeader()->hide();
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The Status column takes whatever width is left.
    header->setSectionResizeMode(StatusColumn, QHeaderView::Stretch);
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Changes the panel makes itself are ignored, and only the Handset column carries a check
        // state.
        if (filling_ || item->column() != HandsetColumn)
            return;
        station_.setSelected(item->data(kRowIdRole).toULongLong(), item->checkState() == Qt::Checked);
    });

    // Narrow: the view sits beside the pages.
    tally_->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(abortAll_);
    buttons->addWidget(clear_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 4, 4);
    layout->addWidget(stationMode_);
    layout->addWidget(tally_);
    layout->addLayout(buttons);
    layout->addWidget(table_, 1);
}

void StationPanel::rebuildRows()
{
    filling_ = true;
    const auto& rows = station_.session().rows();
    // Shrinking to zero rows first drops the old items and cell widgets, which leaves the cleared
    // maps with no stale pointers.
    table_->setRowCount(0);
    tableRows_.clear();
    widgets_.clear();
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const StationRow& row = rows[static_cast<std::size_t>(i)];
        // tableRows_ and the Handset item must be set before actionsFor(), which looks the name up
        // through both.
        tableRows_[row.id] = i;
        auto* name = new QTableWidgetItem(QString::fromStdString(row.name));
        name->setData(kRowIdRole, QVariant::fromValue<qulonglong>(row.id));
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        name->setCheckState(row.selected ? Qt::Checked : Qt::Unchecked);
        name->setToolTip(QString::fromStdString(row.path));
        table_->setItem(i, HandsetColumn, name);
        RowWidgets& widgets = widgets_[row.id];
        widgets.progress = new QProgressBar;
        widgets.progress->setAccessibleName(tr("Progress of %1").arg(name->text()));
        widgets.progress->setRange(0, 100);
        widgets.progress->setTextVisible(false);
        table_->setCellWidget(i, ProgressColumn, widgets.progress);
        widgets.outcome = new OutcomeMark;
        widgets.outcome->setAccessibleName(tr("Outcome of %1").arg(name->text()));
        table_->setCellWidget(i, OutcomeColumn, widgets.outcome);
        table_->setCellWidget(i, ActionsColumn, actionsFor(row.id, widgets));
        // updateRow() saves and restores filling_, so the flag stays set for the rest of the
        // rebuild.
        updateRow(row.id);
    }
    filling_ = false;
    // The tally and visibility are refreshed once after all rows exist.
    updateTally();
    updateVisibility();
}

QWidget* StationPanel::actionsFor(std::uint64_t row, RowWidgets& widgets)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // at() throws if the row id has no table row, so the mapping must be in place before this
    // call.
    const QString name = table_->item(tableRows_.at(row), HandsetColumn)->text();
    widgets.abort = new QPushButton(tr("Abort"), box);
    widgets.abort->setObjectName(QStringLiteral("rowAbort"));
    widgets.abort->setAccessibleName(tr("Abort the job of %1").arg(name));
    widgets.log = new QPushButton(tr("Log"), box);
    widgets.log->setObjectName(QStringLiteral("rowLog"));
    widgets.log->setAccessibleName(tr("Log of %1").arg(name));
    for (QPushButton* button : {widgets.abort, widgets.log}) {
        button->setAutoDefault(false);
        layout->addWidget(button);
    }
    // The lambdas capture the row id, not the table index.
    connect(widgets.abort, &QPushButton::clicked, this, [this, row] { station_.abort(row); });
    connect(widgets.log, &QPushButton::clicked, this, [this, row] { showLog(row); });
    return box;
}

void StationPanel::updateRow(std::uint64_t rowId)
{
    const StationRow* row = station_.session().row(rowId);
    const auto found = widgets_.find(rowId);
    // A change for a row that has no widgets yet is ignored; the next rebuild will show it.
    if (!row || found == widgets_.end())
        return;
    const RowWidgets& widgets = found->second;
    const int tableRow = tableRows_.at(rowId);
    // std::exchange keeps filling_ set when this is called from rebuildRows() and restores it
    // afterwards.
    const bool wasFilling = std::exchange(filling_, true);
    QTableWidgetItem* access = textItem(table_, tableRow, AccessColumn);
    access->setText(accessText(*row));
    access->setToolTip(accessHint(*row));
    const StationJob* job = station_.job(rowId);
    // Job cells are blanked unless the row has a job state and the Station still holds a job for
    // it.
    const bool shown = job && row->job != RowJob::None;
    QTableWidgetItem* status = textItem(table_, tableRow, StatusColumn);
    status->setText(shown ? job->status() : QString());
    status->setToolTip(shown ? job->statusHint() : QString());
    textItem(table_, tableRow, TimeColumn)
        ->setText(shown ? tr("%1 s").arg(static_cast<qlonglong>(job->elapsed().count())) : QString());
    widgets.progress->setValue(shown ? job->progress() : 0);
    // The outcome mark takes its outcome and warnings from the session row, not from the job.
    if (row->job == RowJob::Ended)
        widgets.outcome->setOutcome(row->outcome, row->warnings);
    else
        widgets.outcome->clear();
    // Abort is enabled only while the job runs and no abort is under way. Log stays enabled as
    // long as a job exists, even after it ends.
    widgets.abort->setEnabled(job && job->running() && !job->aborting());
    widgets.log->setEnabled(job != nullptr);
    filling_ = wasFilling;
}

void StationPanel::updateTally()
{
    const StationTally& tally = station_.session().tally();
    tally_->setText(tr("Completed: %1   With warnings: %2   Failed: %3")
                        .arg(tally.completed)
                        .arg(tally.withWarnings)
                        .arg(tally.failed));
    // Abort All is enabled only while at least one job is running.
    abortAll_->setEnabled(station_.anyRunning());
}

void StationPanel::updateVisibility()
{
    // The panel is visible only when the Station says it takes Start.
    setVisible(station_.takesStart());
}

int StationPanel::tableRowOf(std::uint64_t row) const
{
    const auto found = tableRows_.find(row);
    return found == tableRows_.end() ? -1 : found->second;
}

JobLogView* StationPanel::showLog(std::uint64_t row)
{
    const StationJob* job = station_.job(row);
    if (!job)
        return nullptr;
    // The QPointer becomes null when a closed view deletes itself, so the next call creates a new
    // view.
    QPointer<JobLogView>& view = logs_[row];
    if (!view) {
        const StationRow* stationRow = station_.session().row(row);
        const QString name = stationRow ? QString::fromStdString(stationRow->name) : QString();
        view = new JobLogView(job->log(), tr("Job Log: %1").arg(name), window());
        view->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        // An open view is pointed at the job's current log and brought to the front.
        view->setLog(job->log());
    }
    view->show();
    view->raise();
    view->activateWindow();
    return view;
}

void StationPanel::timerEvent(QTimerEvent* event)
{
    // Other timers go to the base class.
    if (event->timerId() != elapsedTimer_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // Only running rows are refreshed, so an ended row keeps its final time.
    for (const StationRow& row : station_.session().rows())
        if (row.job == RowJob::Running)
            updateRow(row.id);
}

} // namespace quor
