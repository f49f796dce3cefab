/*
 * Runs an OSC endpoint on one UDP socket, served by one background thread. start() binds the
 * socket, makes the wake descriptor and launches run(), which waits for datagrams, a stop or the
 * next tick. Each datagram goes from receive() to handle(), which turns it into a call on the
 * instrument or a change to the subscriber list. Accepted changes are not echoed directly:
 * sendChanges() finds them through the tracker and sends them to every subscriber. Once the thread
 * runs, the subscribers, tracker and buffers belong to it alone and need no lock; stop() joins it
 * before closing the descriptors.
 */
#include "programs/remote/OscServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <lo/lo.h>

namespace orvikremote {
namespace {

// The largest datagram UDP carries; a message of the interface is a few dozen bytes.
constexpr size_t kMaxDatagram = 64 * 1024;
// Control surfaces on a stage: a few. A further subscriber takes the place of the oldest.
constexpr size_t kMaxSubscribers = 16;
// With subscribers the changes go out within this (the interface promises 100 ms) and the meter every
// second look; without any the thread sleeps until a message comes.
constexpr int kTickMilliseconds = 25;
constexpr std::chrono::milliseconds kMeterInterval{50};
// Stripped from incoming paths and put before outgoing ids, so a value is sent back under the path
// that sets it.
constexpr const char* kParameterPrefix = "/orvik/param/";

// Comparing the lengths first keeps memcmp within what both addresses hold. The port is part of
// the address, so two programs on one host count as two peers.
bool samePeer(const sockaddr_storage& a, socklen_t aLength, const sockaddr_storage& b, socklen_t bLength) {
    return aLength == bLength && std::memcmp(&a, &b, aLength) == 0;
}

}  // namespace

OscServer::OscServer(RemoteModel& m, std::string a, int p) : model(m), address(std::move(a)), boundPort(p) {}

OscServer::~OscServer() { stop(); }

// On failure a descriptor already opened stays in its member, and stop() or the destructor closes
// it.
bool OscServer::start(std::string& error) {
    const std::string where = address + ":" + std::to_string(boundPort);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(boundPort);
    if (getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        error = "cannot listen for OSC on " + where + ": not an address of this box";
        return false;
    }
    // Non-blocking, because receive() reads until the socket has nothing left and must then return
    // to poll().
    socketFd = socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool bound = socketFd >= 0 && bind(socketFd, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!bound) {
        error = "cannot listen for OSC on " + where + ": " + std::strerror(errno);
        return false;
    }
    // Asked for port 0, the kernel picks a free one; reading it back lets port() report the real
    // number.
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (getsockname(socketFd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        boundPort = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                                      : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    }
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        error = "cannot start the OSC thread";
        return false;
    }
    // Done before the thread exists, since afterwards the tracker is used from that thread.
    tracker.reset(model.instrument());
    thread = std::thread([this] { run(); });
    return true;
}

// May be called again or after a failed start(): the thread is joined only if it runs, and the
// descriptors are reset to -1. The join comes before the closes because run() still polls both
// descriptors until it returns.
void OscServer::stop() {
    if (thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
        thread.join();
    }
    if (socketFd >= 0) close(socketFd);
    if (wakeFd >= 0) close(wakeFd);
    socketFd = wakeFd = -1;
}

void OscServer::run() {
    pthread_setname_np(pthread_self(), "orvik-osc");  // for top and the tests' CPU figures
    for (;;) {
        pollfd fds[2] = {{socketFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = poll(fds, 2, subscribers.empty() ? -1 : kTickMilliseconds);
        if (ready < 0 && errno != EINTR) return;
        // Looked at before the socket, so that waiting datagrams cannot delay a stop. The eventfd
        // is never read, so it stays readable once written.
        if ((fds[1].revents & POLLIN) != 0) return;
        // An exception that left the thread's function would end the whole program through
        // std::terminate.
        try {
            if ((fds[0].revents & POLLIN) != 0) receive();
            if (!subscribers.empty()) sendChanges();
        } catch (...) {
            // Out of memory while reading or forming a message: dropped, as UDP may drop it anyway.
        }
    }
}

void OscServer::receive() {
    buffer.resize(kMaxDatagram);
    // A burst is read in full before the changes go out; the count keeps a flood from starving them.
    for (int burst = 0; burst < 256; ++burst) {
        Peer from;
        // recvfrom overwrites the length with the sender's, so it is set to the full capacity for
        // each datagram.
        from.length = sizeof from.address;
        // MSG_TRUNC returns the datagram's real length even when it did not fit, which the size
        // check below relies on.
        const ssize_t size = recvfrom(socketFd, buffer.data(), buffer.size(), MSG_TRUNC,
                                      reinterpret_cast<sockaddr*>(&from.address), &from.length);
        if (size < 0) return;
        if (size_t(size) > buffer.size()) {
            sendError(from, "message larger than 64 KiB");
            continue;
        }
        handle(buffer.data(), size_t(size), from);
    }
}

void OscServer::handle(void* data, size_t size, const Peer& from) {
    int result = 0;
    const char* path = lo_get_path(data, ssize_t(size));
    lo_message message = path != nullptr ? lo_message_deserialise(data, size, &result) : nullptr;
    if (message == nullptr) {
        sendError(from, "not an OSC message (bundles are not taken)");
        return;
    }
    const std::string route = path;
    const std::string types = lo_message_get_types(message) != nullptr ? lo_message_get_types(message) : "";
    lo_arg** argv = lo_message_get_argv(message);
    Instrument& instrument = model.instrument();
    std::string why;
    if (route.rfind(kParameterPrefix, 0) == 0) {
        const int index = model.parameterIndex(std::string_view(route).substr(std::strlen(kParameterPrefix)));
        if (index < 0) {
            why = "unknown parameter id";
        } else if (types != "f" || !(argv[0]->f >= 0.0f && argv[0]->f <= 1.0f)) {
            // The range test is negated so that NaN, which fails every comparison, is refused too.
            // The types are compared first, so argv[0] is read only when there is a float.
            why = "a parameter takes one float from 0 to 1";
        } else {
            if (!instrument.setValue(index, argv[0]->f)) why = "the audio thread has not taken the changes before";
        }
    } else if (route == "/orvik/program") {
        if (types != "i" || argv[0]->i < 0 || argv[0]->i >= instrument.programCount()) {
            why = "a program takes one int from 0 to " + std::to_string(instrument.programCount() - 1);
        } else {
            if (!instrument.selectProgram(argv[0]->i)) why = "the audio thread has not taken the changes before";
        }
    } else if (route == "/orvik/save" && types.empty()) {
        char text[512] = "";
        const Instrument::SaveResult saved = instrument.save(text, sizeof text);
        if (saved == Instrument::SaveResult::Saved) {
            lo_message ok = lo_message_new();
            lo_message_add_string(ok, text);
            sendTo(from, "/orvik/saved", ok);
        } else {
            why = saved == Instrument::SaveResult::NoStateFile ? "orvik-jack was started without --state" : text;
        }
    } else if (route == "/orvik/subscribe" && types.empty()) {
        // A peer that subscribes again is not listed twice but does get the full state again,
        // which lets it resynchronise.
        bool known = false;
        for (const Peer& p : subscribers) known = known || samePeer(p.address, p.length, from.address, from.length);
        if (!known) {
            if (subscribers.size() >= kMaxSubscribers) subscribers.erase(subscribers.begin());
            subscribers.push_back(from);
        }
        // Without subscribers run() does not collect changes, so the tracker restarts with the
        // first one. For a later subscriber a reset could lose changes the others have yet to
        // receive.
        if (subscribers.size() == 1 && !known) tracker.reset(instrument);
        sendState(from);
    } else if (route == "/orvik/unsubscribe" && types.empty()) {
        for (auto it = subscribers.begin(); it != subscribers.end(); ++it) {
            // The list holds a peer at most once, so the search ends here; erase() also
            // invalidates the iterator.
            if (samePeer(it->address, it->length, from.address, from.length)) {
                subscribers.erase(it);
                break;
            }
        }
    } else {
        why = "unknown address " + route + " (or wrong arguments)";
    }
    // argv points into the message, so it is freed only after the last branch has used it.
    lo_message_free(message);
    if (!why.empty()) sendError(from, why);
}

// Takes ownership of the message, so callers must not use it afterwards. The send neither waits
// nor reports failure: a datagram that cannot go out now is dropped.
void OscServer::sendTo(const Peer& to, const char* path, void* message) {
    lo_message m = static_cast<lo_message>(message);
    size_t size = 0;
    if (void* bytes = lo_message_serialise(m, path, nullptr, &size)) {
        sendto(socketFd, bytes, size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to.address), to.length);
        std::free(bytes);
    }
    lo_message_free(m);
}

void OscServer::sendError(const Peer& to, const std::string& why) {
    lo_message m = lo_message_new();
    lo_message_add_string(m, why.c_str());
    sendTo(to, "/orvik/error", m);
}

void OscServer::sendParameter(const Peer& to, int index) {
    const nlohmann::ordered_json p = model.parameter(index);
    lo_message m = lo_message_new();
    lo_message_add_float(m, p["value"].get<float>());
    lo_message_add_string(m, p["display"].get<std::string>().c_str());
    sendTo(to, (kParameterPrefix + p["id"].get<std::string>()).c_str(), m);
}

void OscServer::sendProgram(const Peer& to) {
    const nlohmann::ordered_json p = model.program();
    lo_message m = lo_message_new();
    lo_message_add_int32(m, p["index"].get<int>());
    lo_message_add_string(m, p["name"].get<std::string>().c_str());
    sendTo(to, "/orvik/program", m);
}

// One datagram per item: with 20 parameters a subscriber gets 21, the program first.
void OscServer::sendState(const Peer& to) {
    sendProgram(to);
    for (int i = 0; i < model.instrument().parameterCount(); ++i) sendParameter(to, i);
}

// Changes are collected once and the same list goes to every subscriber. It also runs after
// incoming messages, so calls can come faster than the tick and the meter needs its own deadline.
void OscServer::sendChanges() {
    bool program = false;
    if (tracker.collect(model.instrument(), changed, program)) {
        for (const Peer& peer : subscribers) {
            if (program) sendProgram(peer);
            for (int index : changed) sendParameter(peer, index);
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < nextMeter) return;
    // Counted from now, not from the missed deadline, so a late tick causes no burst. Ticks at 0,
    // 25 and 50 ms send at 0 and 50.
    nextMeter = now + kMeterInterval;
    // Read once for all subscribers, since the instrument's peak is the loudest sample since the
    // last call; a second read would cover almost no time.
    const nlohmann::ordered_json meter = model.meter();
    for (const Peer& peer : subscribers) {
        lo_message m = lo_message_new();
        lo_message_add_float(m, meter["left"].get<float>());
        lo_message_add_float(m, meter["right"].get<float>());
        lo_message_add_int32(m, meter["voices"].get<int>());
        sendTo(peer, "/orvik/meter", m);
    }
}

}  // namespace orvikremote
