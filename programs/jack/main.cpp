// orvik-jack: the Orvik instrument as a headless JACK client. See usageText() for the command line.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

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

// Saves (when asked) and reports the xruns; the status of a stop by signal.
int finish(Session& session, int status) {
    std::string error;
    if (!session.saveState(error)) status = failure(error);
    std::printf("orvik-jack: stopped, %llu xruns\n", static_cast<unsigned long long>(session.xruns()));
    const std::string report = ownCodeReport();
    if (!report.empty()) std::printf("orvik-jack: %s\n", report.c_str());
    std::fflush(stdout);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const OptionsResult parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok) return usageError(parsed.error);
    const Options& options = parsed.options;
    if (options.command == Command::Help) {
        std::fputs(usageText().c_str(), stdout);
        return kExitOk;
    }
    if (options.command == Command::Version) {
        std::printf("orvik-jack %s\n", ORVIK_JACK_VERSION);
        return kExitOk;
    }

    // Blocked before libjack starts its threads, which inherit the mask: the signals reach this thread
    // only, through sigtimedwait, and never interrupt the process thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Session session;
    if (options.command == Command::List) {
        std::fputs(orvikrender::listText(session.info()).c_str(), stdout);
        return kExitOk;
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
            if (!session.saveState(error)) std::fprintf(stderr, "orvik-jack: %s\n", error.c_str());
            continue;
        }
        if (signal == SIGINT || signal == SIGTERM) {
            session.stop();
            return finish(session, kExitOk);
        }
        if (signal < 0 && errno != EAGAIN && errno != EINTR) return failure("cannot wait for signals");
        if (!session.poll(error)) {
            std::fprintf(stderr, "orvik-jack: %s\n", error.c_str());
            session.stop();
            return finish(session, kExitFailure);
        }
    }
}
