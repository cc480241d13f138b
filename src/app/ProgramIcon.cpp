#include "app/ProgramIcon.h"

// Resources of a static library are registered by name, outside any namespace.
static void initialiseResources()
{
    Q_INIT_RESOURCE(quordownloader);
}

namespace quor {

QIcon programIcon()
{
    initialiseResources();
    return QIcon(QStringLiteral(":/quordownloader/quordownloader.png"));
}

} // namespace quor
