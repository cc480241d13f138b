#pragma once
// The jobs on record, newest first, as the station's database holds them: filtered by when they
// started, the handset, how they ended and a file they sent, and exported to CSV for a
// spreadsheet or a quality system.

#include "job/JobRecord.h"

#include <QDialog>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace quor {

class SqliteRecordStore;

class HistoryWindow : public QDialog {
    Q_OBJECT
public:
    HistoryWindow(std::shared_ptr<SqliteRecordStore> store, QWidget* parent = nullptr);

    // Reads the records the filters ask for again; false (with the problem shown) when the
    // filters or the database do not allow it.
    bool refresh();
    // Writes what the table shows as CSV; false when the file cannot be written.
    bool exportCsv(const QString& path);
    const std::vector<JobRecord>& shown() const { return shown_; }

    QLineEdit* sinceField() const { return since_; }
    QLineEdit* untilField() const { return until_; }
    QLineEdit* deviceField() const { return device_; }
    QComboBox* outcomeField() const { return outcome_; }
    QLineEdit* fileField() const { return file_; }
    QTableWidget* table() const { return table_; }

private:
    void buildControls();
    void chooseExportFile();
    void fillTable();

    std::shared_ptr<SqliteRecordStore> store_;
    std::vector<JobRecord> shown_;
    QLineEdit* since_ = nullptr;
    QLineEdit* until_ = nullptr;
    QLineEdit* device_ = nullptr;
    QComboBox* outcome_ = nullptr;
    QLineEdit* file_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* problem_ = nullptr;
};

} // namespace quor
