/*
 * Builds a dialog of filter fields, Show and Export buttons, a read-only table and a problem
 * label. refresh turns the fields into a RecordFilter, asks the store, keeps the rows in shown_
 * and redraws the table from them. Export writes shown_, so the CSV holds the rows of the last
 * successful or failed refresh, not a new query. Problems with the filters, the store or the
 * output file are written to the problem label rather than shown in a message box.
 */
#include "app/HistoryWindow.h"

#include "records/RecordCsv.h"
#include "records/SqliteRecordStore.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <fstream>
#include <optional>
#include <string>
#include <utility>

namespace quor {

namespace {

// The order must match the cells built in fillTable; the table's column count is taken from this
// list.
const QStringList kColumns = {QStringLiteral("Started (UTC)"), QStringLiteral("Handset"), QStringLiteral("Outcome"),
                              QStringLiteral("Time"),          QStringLiteral("Files"),   QStringLiteral("Last status"),
                              QStringLiteral("Station")};

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

QString durationText(const JobRecord& record)
{
    // A record without an end has no duration, so its Time cell stays blank.
    if (!record.ended)
        return {};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(record.duration()).count();
    // Minutes and two-digit seconds: 125 s gives "2:05". Minutes never roll into hours, so 3725 s
    // gives "62:05".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString filesText(const JobRecord& record)
{
    QStringList names;
    for (const RecordedFile& file : record.files)
        names << text(file.name);
    return names.join(QStringLiteral(", "));
}

// An empty field does not filter; anything else must be a date or a time.
bool readBound(const QLineEdit* field, std::optional<RecordTime>& bound)
{
    const std::string entered = field->text().trimmed().toStdString();
    // Cleared first so a failed parse or an empty field leaves no value from an earlier call.
    bound.reset();
    if (entered.empty())
        return true;
    // False when parseRecordTime finds neither a date nor a time.
    bound = parseRecordTime(entered);
    return bound.has_value();
}

} // namespace

HistoryWindow::HistoryWindow(std::shared_ptr<SqliteRecordStore> store, QWidget* parent)
    : QDialog(parent), store_(std::move(store))
{
    setObjectName(QStringLiteral("historyWindow"));
    setWindowTitle(QStringLiteral("Job History"));
    buildControls();
    refresh();
}

void HistoryWindow::buildControls()
{
    since_ = new QLineEdit(this);
    until_ = new QLineEdit(this);
    since_->setPlaceholderText(QStringLiteral("2026-12-13"));
    until_->setPlaceholderText(QStringLiteral("2026-12-14"));
    device_ = new QLineEdit(this);
    file_ = new QLineEdit(this);
    outcome_ = new QComboBox(this);
    // The blank first item is the initial choice of the box.
    outcome_->addItems({QString(), QStringLiteral("completed"), QStringLiteral("failed"), QStringLiteral("aborted"),
                        QStringLiteral("unfinished")});

    auto* filters = new QFormLayout;
    filters->addRow(QStringLiteral("Since:"), since_);
    filters->addRow(QStringLiteral("Until:"), until_);
    filters->addRow(QStringLiteral("Handset:"), device_);
    filters->addRow(QStringLiteral("Outcome:"), outcome_);
    filters->addRow(QStringLiteral("File:"), file_);

    auto* show = new QPushButton(QStringLiteral("&Show"), this);
    auto* exportButton = new QPushButton(QStringLiteral("&Export CSV..."), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(show);
    buttons->addWidget(exportButton);
    buttons->addStretch();

    table_ = new QTableWidget(0, static_cast<int>(kColumns.size()), this);
    table_->setHorizontalHeaderLabels(kColumns);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    problem_ = new QLabel(this);
    problem_->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addLayout(buttons);
    layout->addWidget(table_);
    layout->addWidget(problem_);
    resize(900, 500);

    connect(show, &QPushButton::clicked, this, &HistoryWindow::refresh);
    connect(exportButton, &QPushButton::clicked, this, &HistoryWindow::chooseExportFile);
}

bool HistoryWindow::refresh()
{
    RecordFilter filter;
    // A bad bound returns before the store is asked, so shown_ and the table keep the rows of the
    // previous refresh; until is not read when since fails.
    if (!readBound(since_, filter.since) || !readBound(until_, filter.until)) {
        problem_->setText(QStringLiteral("Give dates as 2026-12-13 or times as 2026-12-13T08:30:00 (UTC)."));
        return false;
    }
    filter.device = device_->text().trimmed().toStdString();
    filter.outcome = outcome_->currentText().toStdString();
    filter.fileName = file_->text().trimmed().toStdString();
    // This text stands when store_ is null and find never runs; find may replace it with its own
    // reason.
    std::string problem = "the history cannot be opened";
    std::optional<std::vector<JobRecord>> found;
    if (store_)
        found = store_->find(filter, problem);
    if (!found) {
        problem_->setText(QStringLiteral("Cannot read the job records: ") + text(problem));
        // Emptied so that neither the table nor a later export shows rows from before the failure.
        shown_.clear();
        fillTable();
        return false;
    }
    problem_->clear();
    shown_ = std::move(*found);
    fillTable();
    return true;
}

void HistoryWindow::fillTable()
{
    // setRowCount drops surplus rows or adds new ones, and every cell then gets a new item, which
    // the table takes ownership of.
    table_->setRowCount(static_cast<int>(shown_.size()));
    for (int row = 0; row < static_cast<int>(shown_.size()); ++row) {
        const JobRecord& record = shown_[static_cast<std::size_t>(row)];
        const QStringList cells = {text(formatRecordTime(record.started)),
                                   text(record.deviceName),
                                   text(record.outcome),
                                   durationText(record),
                                   filesText(record),
                                   text(record.lastStatus),
                                   text(record.host)};
        for (int column = 0; column < cells.size(); ++column)
            table_->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
}

bool HistoryWindow::exportCsv(const QString& path)
{
    // trunc replaces any older content; binary writes csvHeader and csvLine output without
    // line-ending translation.
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out << csvHeader();
    for (const JobRecord& record : shown_)
        out << csvLine(record);
    out.close();
    // Checked after close, so a failure while opening, writing or flushing on close all count.
    if (!out) {
        problem_->setText(QStringLiteral("Cannot write ") + path);
        return false;
    }
    return true;
}

void HistoryWindow::chooseExportFile()
{
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export Job History"), QStringLiteral("job-history.csv"),
                                     QStringLiteral("CSV files (*.csv)"));
    // An empty path means the dialog was cancelled, and nothing is written.
    if (!path.isEmpty())
        exportCsv(path);
}

} // namespace quor
