#pragma once
// libpcap, loaded the first time a capture is written or read rather than linked: it brings
// D-Bus and systemd's libraries along, about 3 ms of every start, and most runs capture nothing.

#include <pcap/pcap.h>

#include <string>

namespace quor {

// The functions of libpcap the capture files call, under their own names less the prefix.
struct Libpcap {
    decltype(&::pcap_close) close;
    decltype(&::pcap_datalink) datalink;
    decltype(&::pcap_dump) dump;
    decltype(&::pcap_dump_close) dump_close;
    decltype(&::pcap_dump_file) dump_file;
    decltype(&::pcap_dump_flush) dump_flush;
    decltype(&::pcap_dump_open) dump_open;
    decltype(&::pcap_geterr) geterr;
    decltype(&::pcap_next_ex) next_ex;
    decltype(&::pcap_open_dead) open_dead;
    decltype(&::pcap_open_offline) open_offline;
};

// Loads libpcap once per process (any thread); null, with `problem` saying why, when it cannot
// be loaded or lacks a function.
const Libpcap* loadLibpcap(std::string& problem);

} // namespace quor
