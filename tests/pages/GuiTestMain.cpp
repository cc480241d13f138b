/*
 * Keeps the process-wide list of test factories and runs each test object in turn under one
 * QApplication, exiting with 1 if any of them failed.
 */
#include "pages/GuiTestMain.h"

#include <QApplication>
#include <QTest>

namespace quor::test {

std::vector<GuiTestFactory>& guiTests()
{
    // A function-local static, so registrations made while other files' statics are initialised
    // find the vector already constructed.
    static std::vector<GuiTestFactory> tests;
    return tests;
}

} // namespace quor::test

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    int failed = 0;
    for (const auto& factory : quor::test::guiTests()) {
        const auto test = factory();
        failed += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
    }
    return failed == 0 ? 0 : 1;
}
