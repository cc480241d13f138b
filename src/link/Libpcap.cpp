/*
 * Loads libpcap's capture functions on first use, reporting why when the library or any one of its
 * functions cannot be found.
 */
#include "link/Libpcap.h"

#include "base/SharedLibrary.h"

namespace quor {

const Libpcap* loadLibpcap(std::string& problem)
{
    // Every lookup runs (no short cut), so that the problem names the first one missing.
    return loadFunctionsOnce<Libpcap>(
        "libpcap.so.0.8", "USB captures need libpcap.so.0.8 (package libpcap0.8)",
        [](SharedLibrary& library, Libpcap& f) {
            // The result is true only if all eleven resolve; each name here fills the member of
            // Libpcap of the same name less the prefix.
            return library.resolve("pcap_close", f.close) & library.resolve("pcap_datalink", f.datalink) &
                   library.resolve("pcap_dump", f.dump) & library.resolve("pcap_dump_close", f.dump_close) &
                   library.resolve("pcap_dump_file", f.dump_file) & library.resolve("pcap_dump_flush", f.dump_flush) &
                   library.resolve("pcap_dump_open", f.dump_open) & library.resolve("pcap_geterr", f.geterr) &
                   library.resolve("pcap_next_ex", f.next_ex) & library.resolve("pcap_open_dead", f.open_dead) &
                   library.resolve("pcap_open_offline", f.open_offline);
        },
        problem);
}

} // namespace quor
