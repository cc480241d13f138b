/*
 * Shows the result of checking a job's files before the job starts. jobPassesCheck runs checkJob
 * under a busy cursor. When the check passes, it closes earlier notes on the parent, shows a
 * non-modal note if files overlap, and returns the proofs. When the check fails, the same dialog
 * class lists every problem and overlap modally, and the caller gets no value. The helpers here
 * build the dialog text: problems first, then the overlaps under a "Note:" heading when there are
 * both.
 */
#include "app/CheckProblemsDialog.h"

#include "pages/FileNameText.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quor {

namespace {

QString problemsText(const std::vector<JobProblem>& problems)
{
    // Paths in working folders run long: the reason gets a line of its own, where it is seen
    // without scrolling.
    QStringList lines;
    for (const JobProblem& problem : problems)
        lines << readableFileName(problem.file) + QStringLiteral("\n    ") + readableText(problem.reason);
    return lines.join(QLatin1Char('\n'));
}

QString overlapsText(const std::vector<FileOverlap>& overlaps)
{
    QStringList lines;
    for (const FileOverlap& overlap : overlaps)
        lines << readableText(overlapText(overlap));
    return lines.join(QLatin1Char('\n'));
}

// Zero problems means only overlaps are shown. For example, 1 gives "one file would stop it" and 3
// gives "3 problems would stop it".
QString summaryText(std::size_t problems)
{
    if (problems == 0)
        return QStringLiteral("Later files write over parts of earlier ones; the download goes on.");
    return problems == 1 ? QStringLiteral("The download was not started: one file would stop it.")
                         : QStringLiteral("The download was not started: %1 problems would stop it.").arg(problems);
}

// The check reads every file once; a large image keeps the window busy for a moment.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

CheckProblemsDialog::CheckProblemsDialog(const std::vector<JobProblem>& problems,
                                         const std::vector<FileOverlap>& overlaps, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("checkProblemsDialog"));
    // The dialog borrows its parent's title, and has an empty title when there is no parent.
    setWindowTitle(parent ? parent->windowTitle() : QString());
    auto* summary = new QLabel(summaryText(problems.size()), this);
    summary->setObjectName(QStringLiteral("checkProblemsSummary"));
    summary->setTextFormat(Qt::PlainText);
    QString text = problemsText(problems);
    if (!overlaps.empty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\nNote:\n")) + overlapsText(overlaps);
    auto* list = new QPlainTextEdit(text, this);
    list->setObjectName(QStringLiteral("checkProblemsList"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    auto* note = new QLabel(problems.empty() ? QStringLiteral("Verify expects the later file where files overlap.")
                                             : QStringLiteral("Nothing was sent to the handset."),
                            this);
    note->setTextFormat(Qt::PlainText);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addWidget(list, 1);
    layout->addWidget(note);
    layout->addWidget(buttons);
    resize(560, 260);
}

std::optional<std::vector<ImageProof>> jobPassesCheck(const JobOptions& options, QWidget* parent)
{
    JobCheck check;
    {
        BusyCursor busy;
        check = checkJob(options);
    }
    if (check.passed()) {
        // One note at a time: a station's Starts must not pile them up.
        if (parent)
            for (auto* earlier : parent->findChildren<CheckProblemsDialog*>(QString(), Qt::FindDirectChildrenOnly))
                earlier->close();
        if (!check.overlaps.empty()) {
            // With an empty problem list, the summary and note read as the job-goes-on message.
            auto* note = new CheckProblemsDialog({}, check.overlaps, parent);
            // The note frees itself when it is closed, whether by the operator or by the next
            // check's close() above.
            note->setAttribute(Qt::WA_DeleteOnClose);
            note->show();
        }
        return check.proofs();
    }
    // A failed check blocks here until the operator presses OK.
    CheckProblemsDialog dialog(check.problems, check.overlaps, parent);
    dialog.exec();
    return std::nullopt;
}

} // namespace quor
