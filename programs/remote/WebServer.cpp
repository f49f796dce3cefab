#include "programs/remote/WebServer.h"

#include <arpa/inet.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include <libwebsockets.h>

#include "programs/remote/Page.h"

namespace orvikremote {
namespace {

using json = nlohmann::ordered_json;

// Bodies and WebSocket messages above this are refused: a request of the interface is a few dozen bytes.
constexpr size_t kMaxMessageBytes = 64 * 1024;
// Every connection is one descriptor of the service thread; beyond this lws accepts no more until some
// close, so a flood of connections costs bounded memory.
constexpr unsigned kMaxConnections = 128;
// A phone, a laptop and a few control surfaces; the memory figure in docs/remote.md is for 32.
constexpr size_t kMaxSocketClients = 48;
// A client that stops reading falls behind by 20 meter messages a second; past this it is closed rather
// than buffered without end (about 12 s of meter, or a few hundred parameter changes).
constexpr size_t kMaxQueuedMessages = 256;
// Changes reach every client within this (the interface promises 100 ms).
constexpr lws_usec_t kTickMicroseconds = 25 * 1000;
// The meter goes out every second tick: 20 times a second.
constexpr int kTicksPerMeter = 2;
// Headers must arrive within this, a keep-alive connection may idle this long.
constexpr unsigned kPendingSeconds = 10;
constexpr int kKeepAliveSeconds = 10;
// A WebSocket that has sent nothing for this long is pinged, and hung up on if it stays silent.
constexpr uint16_t kPingSeconds = 30;
constexpr uint16_t kHangUpSeconds = 45;
constexpr const char* kCookieName = "orvik_token";
constexpr const char* kBusy = "the audio thread has not taken the changes before (is the JACK server running?)";

struct Client {
    bool socket = false;      // upgraded to a WebSocket
    std::string body;          // an HTTP request's body, or a WebSocket message, as it arrives
    bool bodyTooLarge = false;
    std::string method, path;  // of the HTTP request whose body is coming
    std::deque<std::string> queue;  // WebSocket messages to send, oldest first
};

std::string header(lws* wsi, lws_token_indexes token) {
    const int length = lws_hdr_total_length(wsi, token);
    if (length <= 0) return {};
    std::string text(size_t(length) + 1, '\0');
    if (lws_hdr_copy(wsi, text.data(), length + 1, token) < 0) return {};
    text.resize(size_t(length));
    return text;
}

// The host part of a Host header: "[::1]:8080" gives "::1", "box:80" gives "box".
std::string hostPart(const std::string& host) {
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        return close == std::string::npos ? std::string() : host.substr(1, close - 1);
    }
    return host.substr(0, host.find(':'));
}

bool isIpLiteral(const std::string& host) {
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Compares without stopping at the first difference, so that the time taken does not tell how much of a
// guessed token was right.
bool sameToken(const std::string& given, const std::string& token) {
    if (given.size() != token.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < token.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    return difference == 0;
}

std::string cookieValue(const std::string& cookies, const std::string& name) {
    size_t at = 0;
    while (at < cookies.size()) {
        while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';')) ++at;
        const size_t end = cookies.find(';', at);
        const std::string pair = cookies.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return {};
}

void logLine(int level, const char* line) {
    // lws ends its lines with a newline of its own.
    std::fprintf(stderr, "orvik-jack: web: %s%s", level == LLL_ERR ? "" : "note: ", line);
}

}  // namespace

bool isLoopbackAddress(const std::string& address) {
    return address == "127.0.0.1" || address == "localhost" || address == "::1";
}

struct WebServer::Impl {
    RemoteModel& model;
    std::string address;
    std::string token;
    lws_context* context = nullptr;
    std::unordered_map<lws*, Client> clients;
    size_t socketClients = 0;
    ChangeTracker tracker;
    // The timer's list entry first, so that the library's pointer to it is a pointer to the whole.
    struct Tick {
        lws_sorted_usec_list_t entry;
        Impl* owner;
    } tick{};
    bool ticking = false;
    int ticksToMeter = kTicksPerMeter;
    std::vector<int> changed;
    lws_retry_bo_t idlePolicy{};
    lws_protocols protocols[2]{};

    Impl(RemoteModel& m, std::string a, std::string t) : model(m), address(std::move(a)), token(std::move(t)) {}

    static int callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
    int handle(lws* wsi, lws_callback_reasons reason, void* in, size_t len);

    // The checks every request passes: the Host, then (for what changes something and for upgrades) the
    // Origin, then the token. 0 when it may go on, otherwise the status to refuse it with.
    int refusal(lws* wsi, bool changesState, std::string& why, bool& tokenFromUrl);
    // complete false: the library ends the transaction itself (a refused upgrade).
    int respond(lws* wsi, int status, const char* type, const std::string& body, bool setCookie = false,
                bool complete = true);
    int respondJson(lws* wsi, int status, const json& body) { return respond(wsi, status, "application/json", body.dump()); }
    int respondError(lws* wsi, int status, const std::string& why, bool complete = true) {
        return respond(wsi, status, "application/json", json{{"error", why}}.dump(), false, complete);
    }
    int serveRequest(lws* wsi, Client& client);
    // False when the queue to the audio thread is full (a server that stopped calling it).
    bool apply(const Request& request);
    void handleMessage(lws* wsi, Client& client);
    void send(lws* wsi, Client& client, std::string message);
    void broadcast(const std::string& message);
    void startTicking();
    void forget(lws* wsi) {
        const auto found = clients.find(wsi);
        if (found == clients.end()) return;
        if (found->second.socket) --socketClients;
        clients.erase(found);
    }
    static void onTick(lws_sorted_usec_list_t* sul);
};

int WebServer::Impl::callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    (void)user;
    auto* self = static_cast<Impl*>(lws_context_user(lws_get_context(wsi)));
    // Nothing thrown may unwind into the library's C frames: an allocation that fails closes the connection.
    try {
        return self->handle(wsi, reason, in, len);
    } catch (...) {
        return -1;
    }
}

int WebServer::Impl::refusal(lws* wsi, bool changesState, std::string& why, bool& tokenFromUrl) {
    tokenFromUrl = false;
    const std::string host = hostPart(header(wsi, WSI_TOKEN_HOST));
    if (host.empty() || !(host == address || host == "localhost" || isIpLiteral(host))) {
        why = "the Host header must be this box's address (an IP address or localhost)";
        return 403;
    }
    if (changesState) {
        // Browsers send the Origin with every cross-site write and upgrade; a client without one is not a
        // page in a browser and cannot be made to act for another site.
        const std::string origin = header(wsi, WSI_TOKEN_ORIGIN);
        if (!origin.empty() && origin != "http://" + header(wsi, WSI_TOKEN_HOST)) {
            why = "the request comes from another page (Origin " + origin + ")";
            return 403;
        }
    }
    if (token.empty()) return 0;
    char argument[128];
    // The library copies "token=..." whole and points at the value within the copy.
    const char* given = lws_get_urlarg_by_name(wsi, "token=", argument, sizeof argument);
    if (given != nullptr && sameToken(given, token)) {
        tokenFromUrl = true;
        return 0;
    }
    if (sameToken(cookieValue(header(wsi, WSI_TOKEN_HTTP_COOKIE), kCookieName), token)) return 0;
    why = "this box asks for its access token: open the address orvik-jack printed at start";
    return 401;
}

int WebServer::Impl::respond(lws* wsi, int status, const char* type, const std::string& body, bool setCookie,
                             bool complete) {
    std::vector<unsigned char> headers(LWS_PRE + 1024);
    unsigned char* start = headers.data() + LWS_PRE;
    unsigned char* p = start;
    unsigned char* end = headers.data() + headers.size() - 1;
    if (lws_add_http_common_headers(wsi, unsigned(status), type, body.size(), &p, end) != 0) return -1;
    auto add = [&](const char* name, const std::string& value) {
        return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                           reinterpret_cast<const unsigned char*>(value.data()), int(value.size()),
                                           &p, end) == 0;
    };
    if (!add("cache-control:", "no-store") || !add("x-content-type-options:", "nosniff") ||
        !add("x-frame-options:", "DENY") || !add("referrer-policy:", "no-referrer")) {
        return -1;
    }
    if (setCookie && !add("set-cookie:", std::string(kCookieName) + "=" + token + "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Strict")) {
        return -1;
    }
    if (lws_finalize_write_http_header(wsi, start, &p, end) != 0) return -1;
    if (!body.empty()) {
        std::vector<unsigned char> out(LWS_PRE + body.size());
        std::memcpy(out.data() + LWS_PRE, body.data(), body.size());
        if (lws_write(wsi, out.data() + LWS_PRE, body.size(), LWS_WRITE_HTTP_FINAL) != int(body.size())) return -1;
    }
    if (!complete) return 0;
    return lws_http_transaction_completed(wsi) ? -1 : 0;
}

bool WebServer::Impl::apply(const Request& request) {
    Instrument& instrument = model.instrument();
    const bool queued = request.kind == Request::Kind::SelectProgram ? instrument.selectProgram(request.index)
                                                                      : instrument.setValue(request.index, request.value);
    // The clients hear of it from the next tick, once the audio thread has taken it.
    startTicking();
    return queued;
}

int WebServer::Impl::serveRequest(lws* wsi, Client& client) {
    const std::string& path = client.path;
    const std::string& method = client.method;
    if (client.bodyTooLarge) return respondError(wsi, 413, "the body is larger than 64 KiB");
    constexpr std::string_view kParameters = "/api/parameters/";
    if (path.rfind(kParameters, 0) == 0) {
        if (method != "PUT") return respondError(wsi, 405, "use PUT");
        const int index = model.parameterIndex(std::string_view(path).substr(kParameters.size()));
        if (index < 0) return respondError(wsi, 404, "unknown parameter id");
        const RequestResult read = readRequest(model, RequestForm::ParameterBody, client.body, index);
        if (!read.ok) return respondError(wsi, read.status, read.error);
        if (!apply(read.request)) return respondError(wsi, 503, kBusy);
        return respondJson(wsi, 200, model.parameter(index, read.request.value));
    }
    if (path == "/api/program") {
        if (method != "PUT") return respondError(wsi, 405, "use PUT");
        const RequestResult read = readRequest(model, RequestForm::ProgramBody, client.body);
        if (!read.ok) return respondError(wsi, read.status, read.error);
        if (!apply(read.request)) return respondError(wsi, 503, kBusy);
        const Instrument& instrument = model.instrument();
        return respondJson(wsi, 200, json{{"index", read.request.index},
                                          {"name", instrument.programName(read.request.index)}});
    }
    if (path == "/api/save") {
        if (method != "POST") return respondError(wsi, 405, "use POST");
        char message[512] = "";
        switch (model.instrument().save(message, sizeof message)) {
            case Instrument::SaveResult::Saved: return respondJson(wsi, 200, json{{"saved", message}});
            case Instrument::SaveResult::NoStateFile:
                return respondError(wsi, 409, "orvik-jack was started without --state: there is no file to save to");
            case Instrument::SaveResult::Failed: return respondError(wsi, 500, message);
        }
    }
    return respondError(wsi, 404, "no such resource");
}

int WebServer::Impl::handle(lws* wsi, lws_callback_reasons reason, void* in, size_t len) {
    switch (reason) {
        case LWS_CALLBACK_HTTP: {
            Client& client = clients[wsi];
            client = Client{};
            const std::string path = static_cast<const char*>(in);
            const bool get = lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) > 0;
            const bool put = lws_hdr_total_length(wsi, WSI_TOKEN_PUT_URI) > 0;
            const bool post = lws_hdr_total_length(wsi, WSI_TOKEN_POST_URI) > 0;
            std::string why;
            bool tokenFromUrl = false;
            if (const int status = refusal(wsi, !get, why, tokenFromUrl)) return respondError(wsi, status, why);
            if (get) {
                if (path == "/" || path == "/index.html") {
                    return respond(wsi, 200, "text/html; charset=utf-8", std::string(pageHtml()), tokenFromUrl);
                }
                if (path == "/api/state") return respondJson(wsi, 200, model.state());
                if (path.rfind("/api/", 0) == 0 && path != "/api/state") return respondError(wsi, 405, "use PUT or POST");
                return respondError(wsi, 404, "no such page");
            }
            if (!put && !post) return respondError(wsi, 405, "the interface takes GET, PUT and POST");
            client.method = put ? "PUT" : "POST";
            client.path = path;
            const std::string length = header(wsi, WSI_TOKEN_HTTP_CONTENT_LENGTH);
            if (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) > kMaxMessageBytes) {
                client.bodyTooLarge = true;
                return serveRequest(wsi, client);
            }
            // Without a body the library sends no body callbacks: the request is complete as it is.
            if (length.empty() || std::strtoull(length.c_str(), nullptr, 10) == 0) return serveRequest(wsi, client);
            return 0;
        }
        case LWS_CALLBACK_HTTP_BODY: {
            Client& client = clients[wsi];
            if (client.body.size() + len > kMaxMessageBytes) {
                client.bodyTooLarge = true;
            } else {
                client.body.append(static_cast<const char*>(in), len);
            }
            return 0;
        }
        case LWS_CALLBACK_HTTP_BODY_COMPLETION: return serveRequest(wsi, clients[wsi]);

        case LWS_CALLBACK_HTTP_CONFIRM_UPGRADE: {
            std::string why;
            bool tokenFromUrl = false;
            if (header(wsi, WSI_TOKEN_GET_URI) != "/ws") {
                respondError(wsi, 404, "the WebSocket is at /ws", false);
                return 1;
            }
            if (const int status = refusal(wsi, true, why, tokenFromUrl)) {
                respondError(wsi, status, why, false);
                return 1;
            }
            if (socketClients >= kMaxSocketClients) {
                respondError(wsi, 503, "too many clients", false);
                return 1;
            }
            return 0;
        }
        case LWS_CALLBACK_ESTABLISHED: {
            Client& client = clients[wsi];
            client = Client{};
            client.socket = true;
            ++socketClients;
            if (socketClients == 1) tracker.reset(model.instrument());
            json state{{"type", "state"}};
            state.update(model.state());
            send(wsi, client, state.dump());
            startTicking();
            return 0;
        }
        case LWS_CALLBACK_RECEIVE: {
            Client& client = clients[wsi];
            if (lws_frame_is_binary(wsi)) {
                send(wsi, client, json{{"type", "error"}, {"error", "messages are JSON text"}}.dump());
                client.body.clear();
                return 0;
            }
            if (client.body.size() + len > kMaxMessageBytes) {
                static const char kWhy[] = "message larger than 64 KiB";
                lws_close_reason(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE,
                                 reinterpret_cast<unsigned char*>(const_cast<char*>(kWhy)), sizeof kWhy - 1);
                return -1;
            }
            client.body.append(static_cast<const char*>(in), len);
            if (lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0) handleMessage(wsi, client);
            return 0;
        }
        case LWS_CALLBACK_SERVER_WRITEABLE: {
            Client& client = clients[wsi];
            if (client.queue.empty()) return 0;
            const std::string& message = client.queue.front();
            std::vector<unsigned char> out(LWS_PRE + message.size());
            std::memcpy(out.data() + LWS_PRE, message.data(), message.size());
            if (lws_write(wsi, out.data() + LWS_PRE, message.size(), LWS_WRITE_TEXT) < int(message.size())) return -1;
            client.queue.pop_front();
            if (!client.queue.empty()) lws_callback_on_writable(wsi);
            return 0;
        }
        case LWS_CALLBACK_CLOSED:
        case LWS_CALLBACK_WSI_DESTROY:
            forget(wsi);
            return 0;
        default: return lws_callback_http_dummy(wsi, reason, nullptr, in, len);
    }
}

void WebServer::Impl::handleMessage(lws* wsi, Client& client) {
    const RequestResult read = readRequest(model, RequestForm::SocketMessage, client.body);
    client.body.clear();
    if (!read.ok) {
        send(wsi, client, json{{"type", "error"}, {"error", read.error}}.dump());
        return;
    }
    if (!apply(read.request)) send(wsi, client, json{{"type", "error"}, {"error", kBusy}}.dump());
}

void WebServer::Impl::send(lws* wsi, Client& client, std::string message) {
    if (client.queue.size() >= kMaxQueuedMessages) {
        // A client that reads nothing is let go rather than buffered for.
        lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
        return;
    }
    client.queue.push_back(std::move(message));
    lws_callback_on_writable(wsi);
}

void WebServer::Impl::broadcast(const std::string& message) {
    for (auto& [wsi, client] : clients) {
        if (client.socket) send(wsi, client, message);
    }
}

void WebServer::Impl::startTicking() {
    if (ticking || socketClients == 0) return;
    ticking = true;
    tick.owner = this;
    lws_sul_schedule(context, 0, &tick.entry, onTick, kTickMicroseconds);
}

void WebServer::Impl::onTick(lws_sorted_usec_list_t* sul) {
    Impl* self = reinterpret_cast<Tick*>(sul)->owner;
    self->ticking = false;
    // Nobody listening: no tick, so an idle server sleeps until a client comes.
    if (self->socketClients == 0) return;
    try {
        bool program = false;
        Instrument& instrument = self->model.instrument();
        if (self->tracker.collect(instrument, self->changed, program)) {
            if (program) {
                json message{{"type", "program"}};
                message.update(self->model.program());
                self->broadcast(message.dump());
            }
            for (int index : self->changed) {
                json message = self->model.parameter(index);
                message = json{{"type", "parameter"}, {"id", message["id"]}, {"value", message["value"]},
                               {"display", message["display"]}};
                self->broadcast(message.dump());
            }
        }
        if (--self->ticksToMeter <= 0) {
            self->ticksToMeter = kTicksPerMeter;
            self->broadcast(self->model.meter().dump());
        }
    } catch (...) {
        // Out of memory while forming a message: the clients catch up at the next tick.
    }
    self->startTicking();
}

WebServer::WebServer(RemoteModel& model, std::string address, int port, std::string token)
    : impl(std::make_unique<Impl>(model, std::move(address), std::move(token))), boundPort(port) {}

WebServer::~WebServer() { stop(); }

bool WebServer::start(std::string& error) {
    lws_set_log_level(LLL_ERR, logLine);
    Impl& s = *impl;
    s.protocols[0] = {"orvik", Impl::callback, 0, kMaxMessageBytes, 0, nullptr, 0};
    s.idlePolicy.secs_since_valid_ping = kPingSeconds;
    s.idlePolicy.secs_since_valid_hangup = kHangUpSeconds;

    lws_context_creation_info info{};
    info.port = boundPort;
    in6_addr v6{};
    const bool ipv6 = inet_pton(AF_INET6, s.address.c_str(), &v6) == 1;
    const bool any = s.address == "0.0.0.0" || s.address == "::";
    const std::string bindAddress = s.address == "localhost" ? "127.0.0.1" : s.address;
    info.iface = any ? nullptr : bindAddress.c_str();
    info.protocols = s.protocols;
    info.user = &s;
    info.options = LWS_SERVER_OPTION_VALIDATE_UTF8;
    if (!ipv6) info.options |= LWS_SERVER_OPTION_DISABLE_IPV6;
    info.fd_limit_per_thread = kMaxConnections;
    info.timeout_secs = kPendingSeconds;
    info.keepalive_timeout = kKeepAliveSeconds;
    info.retry_and_idle_policy = &s.idlePolicy;
    info.max_http_header_data = 4096;  // a request's headers; more gets the connection closed
    info.count_threads = 1;
    s.context = lws_create_context(&info);
    if (s.context == nullptr) {
        error = "cannot serve the web page on " + s.address + ":" + std::to_string(boundPort) +
                " (address not on this box, or the port is taken)";
        return false;
    }
    lws_vhost* vhost = lws_get_vhost_by_name(s.context, "default");
    if (vhost != nullptr) boundPort = lws_get_vhost_listen_port(vhost);
    thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "orvik-web");  // for top and the tests' CPU figures
        while (!stopping.load(std::memory_order_acquire)) {
            if (lws_service(impl->context, 0) < 0) break;
        }
    });
    return true;
}

void WebServer::stop() {
    if (!impl || impl->context == nullptr) return;
    stopping.store(true, std::memory_order_release);
    lws_cancel_service(impl->context);
    if (thread.joinable()) thread.join();
    lws_context_destroy(impl->context);
    impl->context = nullptr;
}

}  // namespace orvikremote
