// quordownloader: the desktop program.

#include "app/DownloaderApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    quor::DownloaderApp downloader;
    return downloader.run();
}
