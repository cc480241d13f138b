#pragma once
// usbmon captures on disk: pcap files of link type 220 (see UsbmonEvent.h), written and read
// with libpcap, so that tcpdump, tshark and Wireshark open them as they open a capture of the
// machine's own USB traffic.

#include "link/UsbmonEvent.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct pcap pcap_t;
typedef struct pcap_dumper pcap_dumper_t;

namespace quor {

// Bytes of one transfer that a capture keeps at most (libpcap's largest snapshot length); the
// largest transfer of the protocol is far smaller.
inline constexpr std::size_t kCaptureSnapLength = 262144;

class CaptureWriter {
public:
    // A new file (an existing one is replaced); none with `problem` set (the reason, without
    // the path) when it cannot be made.
    static std::unique_ptr<CaptureWriter> create(const std::string& path, std::string& problem);
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // Appends the event and flushes it, so that the file holds everything up to the last
    // transfer even when the program is ended abruptly. Thread-safe. False once writing failed.
    bool write(const UsbmonEvent& event);
    // Whether a write failed (a full disk): the file then ends at the last event that made it.
    bool failed() const;
    // Why the first write failed ("No space left on device"); empty while none did.
    std::string failure() const;

private:
    CaptureWriter(pcap_t* pcap, pcap_dumper_t* dumper) : pcap_(pcap), dumper_(dumper) {}

    mutable std::mutex mutex_;
    pcap_t* pcap_;
    pcap_dumper_t* dumper_;
    bool failed_ = false;
    std::string failure_;
};

// Every event of the file in order; false with `problem` set when it cannot be read or is not
// a usbmon capture. Packets too short to be events are skipped.
bool readCaptureFile(const std::string& path, std::vector<UsbmonEvent>& events, std::string& problem);

// Writes the events as a new file; false with `problem` set when it cannot.
bool writeCaptureFile(const std::string& path, const std::vector<UsbmonEvent>& events, std::string& problem);

} // namespace quor
