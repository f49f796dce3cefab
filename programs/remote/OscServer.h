// programs/remote/OscServer.h -- OSC over UDP for control surfaces: /orvik/param/<id> f, /orvik/program i,
// /orvik/save and /orvik/subscribe (docs/remote.md). The socket is our own, bound to the address asked for
// (liblo 0.31 binds its servers to every interface); liblo reads and writes the messages.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "programs/remote/RemoteModel.h"

namespace orvikremote {

class OscServer {
public:
    OscServer(RemoteModel& model, std::string address, int port);
    ~OscServer();
    OscServer(const OscServer&) = delete;
    OscServer& operator=(const OscServer&) = delete;

    bool start(std::string& error);
    int port() const { return boundPort; }
    void stop();

private:
    struct Peer {
        sockaddr_storage address{};
        socklen_t length = 0;
    };
    void run();
    void receive();
    void handle(void* data, size_t size, const Peer& from);
    // Sends the message (and frees it).
    void sendTo(const Peer& to, const char* path, void* message);
    void sendError(const Peer& to, const std::string& why);
    void sendChanges();
    void sendState(const Peer& to);
    void sendParameter(const Peer& to, int index);
    void sendProgram(const Peer& to);

    RemoteModel& model;
    std::string address;
    int boundPort;
    int socketFd = -1;
    int wakeFd = -1;  // an eventfd that stop() writes
    std::thread thread;
    std::vector<Peer> subscribers;
    ChangeTracker tracker;
    std::vector<int> changed;
    std::vector<unsigned char> buffer;  // one datagram
    std::chrono::steady_clock::time_point nextMeter;
};

}  // namespace orvikremote
