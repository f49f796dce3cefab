// programs/remote/WebServer.h -- the page and its JSON and WebSocket interface (docs/remote.md), served by
// libwebsockets on one thread of its own.
//
// Safety, as a service on a stage's network: the Host header must be the bound address, an IP literal or
// localhost (so that a DNS name rebound to this box gets nothing); a state-changing request or a WebSocket
// upgrade from a browser must come from the page's own origin; beyond loopback every request carries the
// access token (in the page's URL once, then in a cookie); bodies and messages are limited to 64 KiB; the
// connections, the WebSocket clients and every client's queue of unsent messages are bounded, and idle or
// slow connections are timed out by the library.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "programs/remote/RemoteModel.h"

namespace orvikremote {

class WebServer {
public:
    // token empty: no token asked for (loopback only).
    WebServer(RemoteModel& model, std::string address, int port, std::string token);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds and starts the service thread; false with the reason.
    bool start(std::string& error);
    int port() const { return boundPort; }
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
    int boundPort = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};
};

// True for 127.0.0.1, ::1 and "localhost", the only addresses served without a token: any other, even
// another of 127.0.0.0/8 (which a container or a tunnel may forward), asks for it.
bool isLoopbackAddress(const std::string& address);

}  // namespace orvikremote
