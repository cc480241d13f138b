#include "pages/FileTooltip.h"

#include "base/PathUtil.h"
#include "images/ImageFile.h"
#include "pages/FileNameText.h"
#include "settings/SizeFormat.h"

#include <ctime>
#include <sys/stat.h>

namespace quor {

namespace {

// Day/month/year, two blanks, hour:minute, in local time.
QString localDateText(std::time_t when)
{
    std::tm local{};
    if (!localtime_r(&when, &local))
        return {};
    return QString::asprintf("%02d/%02d/%d  %02d:%02d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                             local.tm_hour, local.tm_min);
}

} // namespace

QString fileTooltipText(const std::string& folder, const std::string& fileName)
{
    const std::string path = folder + "/" + fileName;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};

    QString sizeText = QString::fromStdString(formatKilobytes(static_cast<double>(info.st_size)));
    QString identifier;
    QString target;
    if (extensionPart(fileName) == "wpb") {
        const ImageFile image(path);
        identifier = QString::asprintf(" (0x%.8X)", image.imageId());
        sizeText +=
            QStringLiteral(" (") + QString::fromStdString(formatKilobytes(image.dataLength())) + QStringLiteral(")");
        target = QStringLiteral("Target : ") + QString::fromStdString(image.targetName());
    }
    return readableFileName(fileName) + identifier + QLatin1Char('\n') + sizeText + QLatin1Char('\n') +
           localDateText(info.st_mtime) + QLatin1Char('\n') + target;
}

} // namespace quor
