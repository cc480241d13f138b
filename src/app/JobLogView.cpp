/*
 * Shows a JobLog in a read-only, unwrapped, fixed-width text box and keeps it current with a 250
 * ms timer that runs only while the dialog is visible. refresh compares the log's revision with
 * the one last drawn and redraws only on a change; shownOnce_ forces the first draw whatever the
 * revision is. Copy puts the displayed text on the clipboard, while Save writes the log's raw
 * bytes.
 */
#include "app/JobLogView.h"

#include "pages/FileNameText.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <fstream>
#include <utility>

namespace quor {

JobLogView::JobLogView(std::shared_ptr<JobLog> log, const QString& title, QWidget* parent)
    : QDialog(parent), log_(std::move(log))
{
    setObjectName(QStringLiteral("jobLogView"));
    setWindowTitle(title);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("jobLogText"));
    text_->setAccessibleName(tr("Job log"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Times and sector addresses line up.
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* buttons = new QDialogButtonBox(this);
    auto* copy = buttons->addButton(tr("&Copy"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("jobLogCopy"));
    copy->setAccessibleName(tr("Copy the job log"));
    auto* save = buttons->addButton(tr("&Save as Text..."), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("jobLogSave"));
    save->setAccessibleName(tr("Save the job log as text"));
    auto* close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("jobLogClose"));
    close->setAccessibleName(tr("Close the job log"));
    // With auto-default off, focusing a button does not make it the one Enter presses.
    for (QPushButton* button : {copy, save, close})
        button->setAutoDefault(false);
    connect(copy, &QPushButton::clicked, this, &JobLogView::copyAll);
    connect(save, &QPushButton::clicked, this, &JobLogView::chooseFile);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_, 1);
    layout->addWidget(buttons);
    resize(640, 360);
    refresh();
}

void JobLogView::setLog(std::shared_ptr<JobLog> log)
{
    log_ = std::move(log);
    // The new log's revision may equal the old one's; clearing shownOnce_ makes refresh draw it
    // anyway.
    shownOnce_ = false;
    refresh();
}

void JobLogView::refresh()
{
    const std::uint64_t revision = log_->revision();
    // log_ must be set: its revision is read before anything else.
    if (shownOnce_ && revision == shownRevision_)
        return;
    shownOnce_ = true;
    shownRevision_ = revision;
    // The whole text is replaced each time, and the cursor goes to the end so the newest lines are
    // in view.
    text_->setPlainText(readableText(log_->text()));
    text_->moveCursor(QTextCursor::End);
}

QString JobLogView::shownText() const
{
    return text_->toPlainText();
}

void JobLogView::copyAll()
{
    // Refreshes first so the clipboard gets any lines written since the last timer tick.
    refresh();
    QApplication::clipboard()->setText(shownText());
}

bool JobLogView::saveAs(const QString& path)
{
    // This refresh only updates the view; the file gets log_->text() read again below, not the
    // shown text.
    refresh();
    std::ofstream file(path.toStdString(), std::ios::binary | std::ios::trunc);
    // The log's own bytes: a file name that is not UTF-8 stays as the handset's files name it.
    const std::string bytes = log_->text();
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return static_cast<bool>(file);
}

void JobLogView::chooseFile()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Job Log"), QStringLiteral("job-log.txt"),
                                                      tr("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    if (!saveAs(path))
        QMessageBox::warning(this, tr("Save Job Log"), tr("Cannot write %1.").arg(path));
}

void JobLogView::showEvent(QShowEvent* event)
{
    refresh();
    // Drawn now so the view is current at once rather than at the first 250 ms tick.
    refreshTimer_.start(kRefreshMs, this);
    QDialog::showEvent(event);
}

void JobLogView::hideEvent(QHideEvent* event)
{
    refreshTimer_.stop();
    QDialog::hideEvent(event);
}

void JobLogView::timerEvent(QTimerEvent* event)
{
    // Only refreshTimer_ is handled here; any other timer goes to QDialog.
    if (event->timerId() == refreshTimer_.timerId())
        refresh();
    else
        QDialog::timerEvent(event);
}

} // namespace quor
