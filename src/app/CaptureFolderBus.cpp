/*
 * Wraps another bus and, while a job folder is set, routes each interface open through a new
 * CaptureBus that writes a .pcap file in that folder. Pipe paths are looked up by their interface
 * part and sent to the capture of that interface, so one handset's transfers all land in one file.
 * startJob resets the folder, the capture map and the lists of files and problems. One mutex
 * guards all of these, and it is released while a capture opens the handset, so files() and
 * problems() are not held up by a slow open.
 */
#include "app/CaptureFolderBus.h"

#include "link/HandsetName.h"
#include "link/HandsetUsb.h"

#include <QDateTime>

#include <filesystem>

namespace quor {

namespace fs = std::filesystem;

namespace {

// A path without the pipe separator comes back whole, because substr with npos keeps everything.
std::string interfaceOf(const std::string& path)
{
    return path.substr(0, path.find(kPipeSeparator));
}

// A handset's name as part of a file name: a simulator may be named with a slash.
std::string fileNamePart(std::string name)
{
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

} // namespace

CaptureFolderBus::CaptureFolderBus(std::shared_ptr<UsbBus> inner) : inner_(std::move(inner)) {}

void CaptureFolderBus::startJob(const std::string& folder)
{
    std::lock_guard lock(mutex_);
    folder_ = folder;
    captures_.clear();
    files_.clear();
    problems_.clear();
}

std::vector<std::string> CaptureFolderBus::files() const
{
    std::lock_guard lock(mutex_);
    return files_;
}

std::vector<std::string> CaptureFolderBus::problems() const
{
    std::lock_guard lock(mutex_);
    return problems_;
}

std::vector<std::string> CaptureFolderBus::listInterfaces()
{
    return inner_->listInterfaces();
}

std::shared_ptr<UsbChannel> CaptureFolderBus::open(const std::string& path)
{
    return tryOpen(path).channel;
}

OpenResult CaptureFolderBus::tryOpen(const std::string& path)
{
    const std::string interfacePath = interfaceOf(path);
    // A pipe goes to the capture its interface opened through, or to the inner bus when that
    // interface was opened without one.
    if (path != interfacePath)
        return busFor(path)->tryOpen(path);

    std::unique_lock lock(mutex_);
    if (folder_.empty()) {
        lock.unlock();
        return inner_->tryOpen(path);
    }
    const std::string file = freeFileName(interfacePath);
    std::string problem;
    std::shared_ptr<CaptureBus> capture = CaptureBus::toFile(inner_, file, problem);
    // The file could not be made: the reason is kept for problems(), and the handset still opens,
    // only unrecorded.
    if (!capture) {
        problems_.push_back(file + ": " + problem);
        lock.unlock();
        return inner_->tryOpen(path);
    }
    // The lock is dropped while the capture opens the handset; it is taken again before the map
    // and file list change.
    lock.unlock();
    OpenResult opened = capture->tryOpen(path);
    lock.lock();
    if (opened.channel) {
        // A later open of the same interface path replaces the earlier capture in the map.
        captures_[interfacePath] = std::move(capture);
        files_.push_back(file);
    } else {
        // A handset that did not open (another program holds it) left nothing worth keeping.
        capture.reset();
        std::error_code ignored;
        fs::remove(file, ignored);
    }
    return opened;
}

OpenFailure CaptureFolderBus::checkAccess(const std::string& interfacePath)
{
    return inner_->checkAccess(interfacePath);
}

std::shared_ptr<UsbBus> CaptureFolderBus::busFor(const std::string& path)
{
    std::lock_guard lock(mutex_);
    const auto found = captures_.find(interfaceOf(path));
    return found != captures_.end() ? std::shared_ptr<UsbBus>(found->second) : inner_;
}

std::string CaptureFolderBus::freeFileName(const std::string& interfacePath) const
{
    // The stem is the handset name with slashes made '_', then the local time as yyyyMMdd-HHmmss;
    // freeFileName is called with the mutex held because it reads folder_.
    const std::string stem = fileNamePart(handsetName(interfacePath)) + "-" +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    fs::path file = fs::path(folder_) / (stem + ".pcap");
    // Two opens in the same second would collide: when stem.pcap exists, stem-2.pcap is tried,
    // then stem-3.pcap, and so on.
    for (int n = 2; fs::exists(file); ++n)
        file = fs::path(folder_) / (stem + "-" + std::to_string(n) + ".pcap");
    return file.string();
}

} // namespace quor
