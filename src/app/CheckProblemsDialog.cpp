#include "app/CheckProblemsDialog.h"

#include "pages/FileNameText.h"
#include "settings/DownloadSettings.h"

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

// The check reads every file once; a large image keeps the window busy for a moment.
class BusyCursor {
  public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

CheckProblemsDialog::CheckProblemsDialog(const std::vector<JobProblem>& problems, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("checkProblemsDialog"));
    setWindowTitle(parent ? parent->windowTitle() : QString());
    auto* summary = new QLabel(
        problems.size() == 1
            ? QStringLiteral("The download was not started: one file would stop it.")
            : QStringLiteral("The download was not started: %1 problems would stop it.").arg(problems.size()),
        this);
    summary->setObjectName(QStringLiteral("checkProblemsSummary"));
    summary->setTextFormat(Qt::PlainText);
    auto* list = new QPlainTextEdit(problemsText(problems), this);
    list->setObjectName(QStringLiteral("checkProblemsList"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    auto* note = new QLabel(QStringLiteral("Nothing was sent to the handset."), this);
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

std::optional<std::vector<ImageProof>> jobPassesCheck(const DownloadSettings& settings, QWidget* parent)
{
    JobOptions options;
    options.refreshFromSettings(settings);
    JobCheck check;
    {
        BusyCursor busy;
        check = checkJob(options);
    }
    if (check.passed())
        return check.proofs();
    CheckProblemsDialog dialog(check.problems, parent);
    dialog.exec();
    return std::nullopt;
}

} // namespace quor
