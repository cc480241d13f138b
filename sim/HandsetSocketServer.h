#pragma once
// Serves one HandsetModel on a Unix socket for quor-handset-sim. The tool's SocketBus opens
// one connection per channel, framed as link/SocketWire.h says (and docs/handset-simulator.md).
//
// Each connection has its own thread, so a stalled control request never holds up the
// pipes. A connection that ends (the tool closed its channel, or died) unplugs the handset;
// a watcher notices a hang-up even while that connection's thread is blocked in the model.

#include "base/UniqueFd.h"
#include "link/SocketWire.h"
#include "sim/HandsetModel.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quor {

// Creates the folder (mode 0700) when missing. Empty when it is usable, else why not: it
// must be a real folder of ours that nobody else can write to.
std::string prepareHandsetSocketDirectory(const std::filesystem::path& directory);

class HandsetSocketServer {
public:
    HandsetSocketServer(std::shared_ptr<HandsetModel> handset, std::filesystem::path socketPath);
    ~HandsetSocketServer();

    HandsetSocketServer(const HandsetSocketServer&) = delete;
    HandsetSocketServer& operator=(const HandsetSocketServer&) = delete;

    // Binds and listens. Refuses a socket that another live program is serving; a stale one
    // is replaced. Empty when listening, else why not.
    std::string listen();
    // Accepts connections until `stopFd` becomes readable (a signalfd, a pipe), then ends
    // every connection, shuts the handset down (writing the state of an open session) and
    // removes the socket.
    void run(int stopFd);

private:
    struct Connection {
        UniqueFd fd;
        std::atomic<HandsetModel::SessionId> session{0}; // once the connection opened a channel
        std::atomic<bool> finished{false};
        std::thread thread;
    };

    enum class Endpoint : std::uint8_t { None = 0xFF, Interface = 0, In = 1, Out = 2 }; // None: not opened yet

    struct Request {
        std::uint8_t op;
        std::span<const std::uint8_t> body;
        HandsetModel::Clock::time_point issued; // by the tool's clock
    };

    void serve(Connection& connection);
    bool handle(Connection& connection, Endpoint& endpoint, const Request& request, std::vector<std::uint8_t>& reply);
    bool open(Connection& connection, Endpoint& endpoint, std::span<const std::uint8_t> body,
              std::vector<std::uint8_t>& reply);
    // Whether the open session (if any) ends within `grace`.
    bool sessionEnds(std::chrono::milliseconds grace) const;
    // How long a new client waits for a link that is closing before it is told "busy".
    static constexpr std::chrono::milliseconds kBusyGrace{1000};
    void watchHangUps();
    void reapFinished();
    void stopAll();

    std::shared_ptr<HandsetModel> handset_;
    std::filesystem::path socketPath_;
    UniqueFd listenFd_;

    std::mutex mutex_; // guards connections_, session_
    std::list<Connection> connections_;
    HandsetModel::SessionId session_ = 0; // of the last interface open
    std::atomic<bool> stopping_{false};
    std::thread watcher_;
};

} // namespace quor
