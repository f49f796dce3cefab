// programs/remote/RemoteModule.cpp -- the module's entry points (RemoteApi.h): the access token, then the
// web server and the OSC server over one model of the instrument.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <qrencode.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "programs/remote/OscServer.h"
#include "programs/remote/RemoteApi.h"
#include "programs/remote/RemoteModel.h"
#include "programs/remote/WebServer.h"

namespace orvikremote {
namespace {

// 128 random bits, written as 32 hexadecimal digits: a token nobody on the network guesses.
constexpr size_t kTokenBytes = 16;

struct Remote {
    explicit Remote(Instrument& instrument) : model(instrument) {}
    RemoteModel model;
    std::unique_ptr<WebServer> web;
    std::unique_ptr<OscServer> osc;
};

void copyText(const std::string& text, char* out, size_t capacity) {
    if (capacity == 0) return;
    const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

bool isToken(const std::string& text) {
    if (text.size() != 2 * kTokenBytes) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The token in the file, or a new one written there (readable by its owner only), so that the address a
// player bookmarked keeps working after a restart.
bool loadOrMakeToken(const std::string& path, std::string& token, std::string& error) {
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char text[2 * kTokenBytes + 2] = "";
        const bool read = std::fgets(text, sizeof text, f) != nullptr;
        std::fclose(f);
        token = read ? std::string(text, strcspn(text, "\r\n")) : "";
        if (isToken(token)) return true;
        error = "the access token file " + path + " does not hold a token (remove it for a new one)";
        return false;
    }
    unsigned char bytes[kTokenBytes];
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        error = "cannot draw a random access token";
        return false;
    }
    token.clear();
    for (unsigned char b : bytes) {
        static const char kHex[] = "0123456789abcdef";
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const std::string line = token + "\n";
    const bool written = fd >= 0 && write(fd, line.data(), line.size()) == ssize_t(line.size()) && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    if (!written) {
        error = "cannot write the access token to " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string urlHost(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// The box's own IPv4 addresses other than loopback, which a phone on the same network can open.
std::vector<std::string> networkAddresses() {
    std::vector<std::string> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return found;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN];
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if ((ntohl(v4->sin_addr.s_addr) >> 24) == 127) continue;
        if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) != nullptr) found.push_back(text);
    }
    freeifaddrs(list);
    return found;
}

// The address as a QR code drawn with half blocks, two rows of modules a line, for a phone's camera; empty
// when it cannot be made. Dark modules are drawn as spaces on a light field, the way a camera reads them
// off a dark terminal.
std::string qrText(const std::string& url) {
    QRcode* code = QRcode_encodeString(url.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (code == nullptr) return {};
    // The quiet zone the standard asks for around the code, in modules.
    constexpr int kQuiet = 2;
    const int width = code->width;
    auto dark = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < width && (code->data[y * width + x] & 1) != 0;
    };
    std::string out;
    for (int y = -kQuiet; y < width + kQuiet; y += 2) {
        out += '\t';
        for (int x = -kQuiet; x < width + kQuiet; ++x) {
            const bool top = dark(x, y), bottom = dark(x, y + 1);
            out += top ? (bottom ? " " : "\u2584") : (bottom ? "\u2580" : "\u2588");
        }
        out += "\n";
    }
    QRcode_free(code);
    return out;
}

void* start(const Config* config, Instrument* instrument, char* status, size_t statusCapacity, char* error,
            size_t errorCapacity) {
    try {
        auto remote = std::make_unique<Remote>(*instrument);
        std::string lines, why;
        if (config->webAddress != nullptr) {
            const std::string address = config->webAddress;
            std::string token;
            if (!isLoopbackAddress(address)) {
                if (config->tokenPath == nullptr || !loadOrMakeToken(config->tokenPath, token, why)) {
                    copyText(why.empty() ? "no place for the access token" : why, error, errorCapacity);
                    return nullptr;
                }
            }
            remote->web = std::make_unique<WebServer>(remote->model, address, config->webPort, token);
            if (!remote->web->start(why)) {
                copyText(why, error, errorCapacity);
                return nullptr;
            }
            const bool any = address == "0.0.0.0" || address == "::";
            std::vector<std::string> hosts = any ? networkAddresses() : std::vector<std::string>{address};
            if (hosts.empty()) hosts.push_back("<this box's address>");
            std::string url;
            for (const std::string& host : hosts) {
                url = "http://" + urlHost(host) + ":" + std::to_string(remote->web->port()) + "/";
                if (!token.empty()) url += "?token=" + token;
                if (!lines.empty()) lines += "\n";
                lines += "web page at " + url;
            }
            if (!token.empty()) lines += " (access token in " + std::string(config->tokenPath) + ")";
            // A phone opens it from the camera: only for an address other than this box's own loopback,
            // and only on a terminal, not in a service's log.
            if (!isLoopbackAddress(address) && config->terminal) {
                std::string code = qrText(url);
                if (!code.empty()) code.pop_back();
                lines += "\n" + code;
            }
        }
        if (config->oscAddress != nullptr) {
            remote->osc = std::make_unique<OscServer>(remote->model, config->oscAddress, config->oscPort);
            if (!remote->osc->start(why)) {
                copyText(why, error, errorCapacity);
                return nullptr;
            }
            if (!lines.empty()) lines += "\n";
            lines += "OSC on udp " + urlHost(config->oscAddress) + ":" + std::to_string(remote->osc->port());
            if (!isLoopbackAddress(config->oscAddress)) lines += " (OSC has no token: anyone on the network may play)";
        }
        copyText(lines, status, statusCapacity);
        return remote.release();
    } catch (...) {
        copyText("out of memory while starting the remote control", error, errorCapacity);
        return nullptr;
    }
}

void stop(void* handle) {
    delete static_cast<Remote*>(handle);
}

}  // namespace
}  // namespace orvikremote

extern "C" __attribute__((visibility("default"))) void* orvik_remote_start(
    const orvikremote::Config* config, orvikremote::Instrument* instrument, char* status, size_t statusCapacity,
    char* error, size_t errorCapacity) {
    return orvikremote::start(config, instrument, status, statusCapacity, error, errorCapacity);
}

extern "C" __attribute__((visibility("default"))) void orvik_remote_stop(void* remote) { orvikremote::stop(remote); }
