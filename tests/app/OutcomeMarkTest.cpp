// The mark beside the status line: which ending shows which word, and what its tip lists.

#include "app/OutcomeMark.h"

#include "pages/GuiTestMain.h"

#include <QTest>

#include <string>
#include <vector>

namespace quor::test {

class OutcomeMarkTest : public QObject {
    Q_OBJECT
private slots:
    void wordAndTipFollowTheOutcomeAndItsWarnings()
    {
        struct Case {
            JobOutcome outcome;
            std::vector<std::string> warnings;
            QString word;
            QString tip;
        };
        const std::vector<std::string> two = {"Erase whole flash fails", "a.wpb: finalize command 13 fails (answer 1)"};
        const std::vector<Case> cases = {
            {JobOutcome::NotRun, {}, QString(), QString()},
            {JobOutcome::Running, two, QString(), QString()},
            {JobOutcome::Completed, {}, "Completed", "Last job: Completed"},
            {JobOutcome::Completed, two, "Warnings",
             "Last job: Completed with warnings\nErase whole flash fails\na.wpb: finalize command 13 fails (answer 1)"},
            // A failure or an abort is what the operator must see first; the warnings stay in the tip.
            {JobOutcome::Failed, {"Erase whole flash fails"}, "Failed", "Last job: Failed\nErase whole flash fails"},
            {JobOutcome::Aborted, {"Erase whole flash fails"}, "Aborted", "Last job: Aborted\nErase whole flash fails"},
            // A name that is not UTF-8 stays readable.
            {JobOutcome::Completed,
             {"Fails to delete \xE9t\xE9.flash.thread7"},
             "Warnings",
             QStringLiteral("Last job: Completed with warnings\nFails to delete \u00E9t\u00E9.flash.thread7")},
        };
        OutcomeMark mark;
        const QSize size = mark.sizeHint();
        for (const Case& c : cases) {
            mark.setOutcome(c.outcome, c.warnings);
            QCOMPARE(mark.text(), c.word);
            QCOMPARE(mark.toolTip(), c.tip);
            QCOMPARE(mark.accessibleName(), c.word);
            QCOMPARE(mark.sizeHint(), size);
        }
    }
};

QUOR_GUI_TEST(OutcomeMarkTest);

} // namespace quor::test

#include "OutcomeMarkTest.moc"
