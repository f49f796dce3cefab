// orvik-jack: the Orvik instrument as a headless JACK client. See usageText() for the command line.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "programs/common/Output.h"
#include "programs/jack/Options.h"
#include "programs/jack/OwnCode.h"
#include "programs/jack/Session.h"

namespace {

using namespace orvikjack;

// The main thread wakes at least this often to look after rate changes and a vanished server.
constexpr long kPollNanoseconds = 50L * 1000 * 1000;

int usageError(const std::string& text) {
    std::fprintf(stderr, "orvik-jack: %s\nTry 'orvik-jack --help'.\n", text.c_str());
    return kExitUsage;
}

int failure(const std::string& text) {
    std::fprintf(stderr, "orvik-jack: %s\n", text.c_str());
    return kExitFailure;
}

double monotonicSeconds() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Saves first, so that a server that never answers the stop cannot cost the state (systemd's SIGKILL
// follows its stop timeout), then closes the client and reports the xruns. The status of the stop.
int finish(Session& session, int status) {
    std::string error;
    if (!session.saveState(false, error)) status = failure(error);
    const bool closed = session.stop();
    if (!closed) std::fprintf(stderr, "orvik-jack: the JACK server did not answer; leaving without waiting for it\n");
    const unsigned long long xruns = session.xruns();
    std::printf("orvik-jack: stopped, %llu %s\n", xruns, xruns == 1 ? "xrun" : "xruns");
    const std::string report = ownCodeReport();
    if (!report.empty()) std::printf("orvik-jack: %s\n", report.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    // The thread still closing the client holds the server's library: no destructor may wait for it.
    if (!closed) std::_Exit(status);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    std::string note, fileError;
    if (!expandOptionFiles(std::vector<std::string>(argv + 1, argv + argc), args, note, fileError)) {
        return usageError(fileError);
    }
    if (!note.empty()) std::fprintf(stderr, "orvik-jack: note: %s\n", note.c_str());
    const OptionsResult parsed = parseOptions(args);
    if (!parsed.ok) return usageError(parsed.error);
    const Options& options = parsed.options;
    if (options.command == Command::Help) return orvikrender::writeStandardOutput("orvik-jack", usageText()) ? kExitOk : kExitFailure;
    if (options.command == Command::Version) {
        const bool written = orvikrender::writeStandardOutput("orvik-jack", std::string("orvik-jack ") + ORVIK_JACK_VERSION + "\n");
        return written ? kExitOk : kExitFailure;
    }

    // Blocked before libjack starts its threads, which inherit the mask: the signals reach this thread
    // only, through sigtimedwait, and never interrupt the process thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);  // a closed terminal or a dropped ssh session stops as SIGTERM does
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A file-size limit makes a save fail with an error, not kill the program in the middle of it.
    signal(SIGXFSZ, SIG_IGN);

    Session session;
    if (options.command == Command::List) {
        return orvikrender::writeStandardOutput("orvik-jack", orvikrender::listText(session.info())) ? kExitOk
                                                                                                   : kExitFailure;
    }
    std::string error;
    int status = kExitOk;
    if (!session.configure(options, error, status)) {
        return status == kExitUsage ? usageError(error) : failure(error);
    }
    if (!session.open(error) || !session.start(error)) return failure(error);
    std::printf("%s\n", session.statusLine().c_str());
    std::string remoteStatus;
    if (!session.startRemote(remoteStatus, error)) {
        session.stop();
        return failure(error);
    }
    for (size_t at = 0; at < remoteStatus.size();) {
        const size_t end = std::min(remoteStatus.find('\n', at), remoteStatus.size());
        const std::string line = remoteStatus.substr(at, end - at);
        std::printf(line.rfind('\t', 0) == 0 ? "%s\n" : "orvik-jack: %s\n", line.c_str());
        at = end + 1;
    }
    std::fflush(stdout);

    const struct timespec pollInterval {0, kPollNanoseconds};
    for (;;) {
        siginfo_t info{};
        const int signal = sigtimedwait(&stopSignals, &info, &pollInterval);
        if (signal == SIGUSR1) {
            if (session.saveState(true, error)) {
                std::printf("orvik-jack: state saved to %s\n", session.statePath().c_str());
                std::fflush(stdout);
            } else {
                std::fprintf(stderr, "orvik-jack: %s\n", error.c_str());
            }
            continue;
        }
        if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) return finish(session, kExitOk);
        if (signal < 0 && errno != EAGAIN && errno != EINTR) return failure("cannot wait for signals");
        if (!session.poll(monotonicSeconds(), error)) {
            std::fprintf(stderr, "orvik-jack: %s\n", error.c_str());
            return finish(session, kExitFailure);
        }
    }
}
