#include "link/CaptureFile.h"

#include "link/Libpcap.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quor {

namespace {

// Loaded by whatever made the handle: a writer or reader exists only once it is.
const Libpcap& pcap()
{
    std::string unused;
    return *loadLibpcap(unused);
}

struct PcapCloser {
    void operator()(pcap_t* handle) const { pcap().close(handle); }
};
using PcapPtr = std::unique_ptr<pcap_t, PcapCloser>;

// libpcap takes "-" for standard input or output; here it is a file of that name.
std::string fileName(const std::string& path)
{
    return path == "-" ? "./-" : path;
}

} // namespace

std::unique_ptr<CaptureWriter> CaptureWriter::create(const std::string& path, std::string& problem)
{
    if (!loadLibpcap(problem))
        return nullptr;
    PcapPtr handle(pcap().open_dead(kUsbmonLinkType, static_cast<int>(kCaptureSnapLength)));
    if (!handle) {
        problem = "libpcap cannot make a usbmon capture";
        return nullptr;
    }
    errno = 0;
    pcap_dumper_t* dumper = pcap().dump_open(handle.get(), fileName(path).c_str());
    if (!dumper) {
        problem = errno != 0 ? std::strerror(errno) : pcap().geterr(handle.get());
        return nullptr;
    }
    // pcap_dump_open writes the file header into its buffer only: a full disk shows here.
    errno = 0;
    if (pcap().dump_flush(dumper) != 0) {
        problem = errno != 0 ? std::strerror(errno) : "cannot be written";
        pcap().dump_close(dumper);
        return nullptr;
    }
    return std::unique_ptr<CaptureWriter>(new CaptureWriter(handle.release(), dumper));
}

CaptureWriter::~CaptureWriter()
{
    pcap().dump_close(dumper_);
    pcap().close(pcap_);
}

bool CaptureWriter::write(const UsbmonEvent& event)
{
    const std::vector<std::uint8_t> packet = encodeUsbmonEvent(event);
    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(event.seconds);
    header.ts.tv_usec = static_cast<suseconds_t>(event.microseconds);
    header.len = static_cast<bpf_u_int32>(packet.size());
    header.caplen = static_cast<bpf_u_int32>(std::min(packet.size(), kCaptureSnapLength));
    std::lock_guard lock(mutex_);
    if (failed_)
        return false;
    errno = 0;
    pcap().dump(reinterpret_cast<u_char*>(dumper_), &header, packet.data());
    // A record larger than the stream's buffer is written at once, and pcap_dump ignores a
    // failure there: the flush then has nothing left to fail on, only the stream's error flag
    // tells.
    failed_ = pcap().dump_flush(dumper_) != 0 || std::ferror(pcap().dump_file(dumper_)) != 0;
    if (failed_)
        failure_ = errno != 0 ? std::strerror(errno) : "cannot be written";
    return !failed_;
}

bool CaptureWriter::failed() const
{
    std::lock_guard lock(mutex_);
    return failed_;
}

std::string CaptureWriter::failure() const
{
    std::lock_guard lock(mutex_);
    return failure_;
}

bool readCaptureFile(const std::string& path, std::vector<UsbmonEvent>& events, std::string& problem)
{
    if (!loadLibpcap(problem))
        return false;
    char error[PCAP_ERRBUF_SIZE] = {};
    PcapPtr handle(pcap().open_offline(fileName(path).c_str(), error));
    if (!handle) {
        problem = error;
        return false;
    }
    const int linkType = pcap().datalink(handle.get());
    if (linkType != kUsbmonLinkType) {
        problem = path + " is not a usbmon capture (link type " + std::to_string(linkType) + ", not " +
                  std::to_string(kUsbmonLinkType) + ")";
        return false;
    }
    events.clear();
    for (;;) {
        pcap_pkthdr* header = nullptr;
        const u_char* bytes = nullptr;
        const int rc = pcap().next_ex(handle.get(), &header, &bytes);
        if (rc == PCAP_ERROR_BREAK)
            return true;
        if (rc != 1) {
            problem = pcap().geterr(handle.get());
            return false;
        }
        if (auto event = decodeUsbmonEvent(std::span<const std::uint8_t>(bytes, header->caplen)))
            events.push_back(std::move(*event));
    }
}

bool writeCaptureFile(const std::string& path, const std::vector<UsbmonEvent>& events, std::string& problem)
{
    auto writer = CaptureWriter::create(path, problem);
    if (!writer)
        return false;
    for (const UsbmonEvent& event : events)
        if (!writer->write(event)) {
            problem = "cannot be written";
            return false;
        }
    return true;
}

} // namespace quor
