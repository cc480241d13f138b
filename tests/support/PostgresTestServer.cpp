/*
 * Gives tests a private PostgreSQL server. It uses the newest installed server programs, creates a
 * cluster in a scratch folder owned by the fixture, and starts it with only a Unix socket in that
 * folder. Each failed step stops setup and leaves a reason in unavailable_, which callers can
 * check. When the process runs as root, every command goes through run() as the user nobody. The
 * destructor stops the server only if start() succeeded.
 */
#include "support/PostgresTestServer.h"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace quor::test {

namespace {

namespace fs = std::filesystem;

// The newest installed server's programs.
std::string serverBinaries()
{
    // Collects each subfolder of /usr/lib/postgresql that holds bin/initdb. They are sorted by the
    // subfolder name read as an integer, so with 15 and 16 installed the 16 programs are chosen.
    // Returns empty when none are found.
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error))
        if (fs::exists(entry.path() / "bin" / "initdb"))
            found.push_back(entry.path() / "bin");
    if (found.empty())
        return {};
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return std::stoi(a.parent_path().filename().string()) < std::stoi(b.parent_path().filename().string());
    });
    return found.back().string();
}

} // namespace

PostgresTestServer::PostgresTestServer()
{
    bin_ = serverBinaries();
    if (bin_.empty()) {
        unavailable_ = "no PostgreSQL server is installed (Debian package postgresql)";
        return;
    }
    // The server refuses to run as root.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) {
            unavailable_ = "running as root and there is no user nobody to run the server";
            return;
        }
        // The folder becomes owner rwx with only execute for others (0711) and is handed to
        // nobody, so the server run as nobody can write in it.
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        if (::chown(dir_.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            unavailable_ = "cannot hand the scratch folder to nobody";
            return;
        }
    }
    // Creates the cluster in scratch/data with superuser quor, trust authentication and UTF8
    // encoding. Its output goes to initdb.log, which the failure message points to.
    if (!run(bin_ + "/initdb -D " + (dir_.path() / "data").string() + " -U quor -A trust -E UTF8 --no-sync >" +
             (dir_.path() / "initdb.log").string() + " 2>&1")) {
        unavailable_ = "initdb failed; see " + (dir_.path() / "initdb.log").string();
        return;
    }
    if (!start())
        unavailable_ = "the server did not start: " + readFileText(dir_.path() / "server.log");
}

PostgresTestServer::~PostgresTestServer()
{
    if (running_)
        stop();
}

bool PostgresTestServer::run(const std::string& command) const
{
    // As root, the command runs as nobody through runuser and sh -c. Otherwise it runs as given.
    // Success means exit status 0.
    const std::string asUser = ::geteuid() == 0 ? "runuser -u nobody -- sh -c '" + command + "'" : command;
    return std::system(asUser.c_str()) == 0;
}

std::string PostgresTestServer::url() const
{
    // A host that is a folder path makes libpq connect through the Unix socket in that folder.
    return "host=" + dir_.str() + " user=quor dbname=postgres";
}

// The -k option puts the socket in the scratch folder, an empty listen_addresses turns TCP off,
// and -F turns off fsync. The -w flag waits until the server accepts connections.
bool PostgresTestServer::start()
{
    // No TCP at all: the socket lives in the scratch folder.
    running_ =
        run(bin_ + "/pg_ctl -D " + (dir_.path() / "data").string() + " -l " + (dir_.path() / "server.log").string() +
            " -w -o \"-k " + dir_.str() + " -c listen_addresses= -F\" start >/dev/null 2>&1");
    return running_;
}

bool PostgresTestServer::stop()
{
    // Immediate mode stops without a clean shutdown. running_ becomes false only when pg_ctl
    // reports success.
    const bool stopped =
        run(bin_ + "/pg_ctl -D " + (dir_.path() / "data").string() + " -m immediate -w stop >/dev/null 2>&1");
    running_ = running_ && !stopped;
    return stopped;
}

} // namespace quor::test
