#pragma once
// What the window shows instead of starting a job whose files would stop it: every problem the
// check found, each with its file and reason.

#include "engine/JobCheck.h"

#include <QDialog>

#include <vector>

namespace quor {

class CheckProblemsDialog : public QDialog {
    Q_OBJECT
public:
    // Without problems, a note on the overlaps only: the job goes on.
    CheckProblemsDialog(const std::vector<JobProblem>& problems, const std::vector<FileOverlap>& overlaps,
                        QWidget* parent);
};

// Checks the job of these options (the boot files from the current folder). With a
// problem, shows them all in the dialog, modally, and answers none: the job is not to start.
// Files that overlap are shown as a note beside the window, which does not stop the job.
// Otherwise the proofs of the images it read, which the job sends them by.
std::optional<std::vector<ImageProof>> jobPassesCheck(const JobOptions& options, QWidget* parent);

} // namespace quor
