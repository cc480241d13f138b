#pragma once
// Several Qt Test classes in one program: each registers itself with QUOR_GUI_TEST and the
// shared main runs them all, in the order of registration within a file.

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace quor::test {

using GuiTestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<GuiTestFactory>& guiTests();

inline bool registerGuiTest(GuiTestFactory factory)
{
    guiTests().push_back(std::move(factory));
    return true;
}

} // namespace quor::test

#define QUOR_GUI_TEST(Class)                                                                                           \
    static const bool registered##Class = quor::test::registerGuiTest([] { return std::make_unique<Class>(); })
