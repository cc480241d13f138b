// quor-handset-sim: one simulated handset served on a Unix socket, where the tool's socket
// bus finds it as it finds a real handset.

#include "base/UniqueFd.h"
#include "settings/VersionInfo.h"
#include "sim/HandsetIni.h"
#include "sim/HandsetModel.h"
#include "sim/HandsetSocketServer.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Blocks the ending signals in every thread and hands them over as a readable descriptor,
// so the accept loop sees them like any other event.
quor::UniqueFd endingSignalsAsDescriptor()
{
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return quor::UniqueFd(signalfd(-1, &ending, SFD_CLOEXEC));
}

} // namespace

int main(int argc, char** argv)
{
    std::string name = "handset";
    std::string state = "./handset-state";
    std::vector<std::string> settings;

    CLI::App app{"Simulated handset: serves the downloader side of the USB protocol on a Unix socket in "
                 "$XDG_RUNTIME_DIR/quor-handsets/ (or /tmp/quor-handsets-<uid>/) as <name>.sock."};
    app.add_option("--name", name, "handset name, also the socket's file name")->capture_default_str();
    app.add_option("--state", state,
                   "state folder: flash.bin, eeprom.txt, nand-<n>.bin, session.json, "
                   "and the optional handset.ini")
        ->capture_default_str();
    app.add_option("--set", settings, "SECTION.KEY=VALUE over handset.ini (repeatable)");
    app.footer(quor::handsetIniHelp());
    app.set_version_flag("--version", [] { return "quor-handset-sim " + quor::programTitleParts().version; });
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) { // --help, --version
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return 2; // a usage error, as quordl reports one
    }

    if (!quor::socketwire::isValidHandsetName(name)) {
        std::cerr << "quor-handset-sim: a name is 1 to 64 letters, digits, '.', '_' or '-', not starting with '.'\n";
        return 2;
    }

    quor::HandsetConfig config = quor::HandsetConfig::defaults();
    quor::HandsetStateFolder folder(state);
    std::string problem = folder.readConfig(config);
    for (const std::string& setting : settings)
        if (problem.empty())
            problem = quor::applyHandsetSetting(setting, config);
    if (problem.empty())
        problem = config.problem();
    if (!problem.empty()) {
        std::cerr << "quor-handset-sim: " << problem << '\n';
        return 1;
    }

    const quor::UniqueFd stopFd = endingSignalsAsDescriptor();
    std::shared_ptr<quor::HandsetModel> handset;
    try {
        handset = std::make_shared<quor::HandsetModel>(std::move(config), state);
    } catch (const std::exception& error) {
        std::cerr << "quor-handset-sim: " << error.what() << '\n';
        return 1;
    }

    // Each breach of the protocol as it happens, so that whoever watches the program sees the
    // tool's mistake next to what the tool printed.
    handset->setViolationListener([name](const quor::ProtocolViolation& violation) {
        std::cerr << "quor-handset-sim: " << name << ": violation: " << violation.text() << '\n';
    });

    const auto directory = quor::socketwire::handsetSocketDirectory();
    if (problem = quor::prepareHandsetSocketDirectory(directory); !problem.empty()) {
        std::cerr << "quor-handset-sim: " << problem << '\n';
        return 1;
    }
    const auto socketPath = directory / (name + ".sock");
    quor::HandsetSocketServer server(handset, socketPath);
    if (problem = server.listen(); !problem.empty()) {
        std::cerr << "quor-handset-sim: " << problem << '\n';
        return 1;
    }
    std::cout << "quor-handset-sim: handset " << name << " listening on " << socketPath.string() << std::endl;
    server.run(stopFd.get());
    if (problem = handset->saveState(); !problem.empty()) {
        std::cerr << "quor-handset-sim: " << problem << '\n';
        return 1;
    }
    return 0;
}
