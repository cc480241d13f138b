#pragma once
// The program's icon, from the resources built into the program.

#include <QIcon>

namespace quor {

QIcon programIcon();

} // namespace quor
