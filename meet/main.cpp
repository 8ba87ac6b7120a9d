// krugoboy-meet: the meeting server of online matches. One UDP socket; every
// datagram goes to MeetServer, whose answers are sent back. It runs until
// SIGINT or SIGTERM.
#include "meet/MeetServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

namespace
{

// A handler may write this type without tearing it, and volatile makes the loops in main read it
// afresh.
volatile std::sig_atomic_t stopping = 0;

void onSignal(int)
{
    stopping = 1;
}

const char kUsage[] =
    "usage: krugoboy-meet [--port PORT] [--bind ADDRESS] [--relay ADDRESS[:PORT]]\n"
    "                     [--relay-secret-file FILE] [--max-hosts N]\n"
    "  --port PORT               UDP port to listen on (default 27961; 0 picks a free one)\n"
    "  --bind ADDRESS            listen on this IPv4 address only\n"
    "  --relay ADDRESS[:PORT]    the TURN relay handed to matched players (port 3478)\n"
    "  --relay-secret-file FILE  the secret shared with the relay (static-auth-secret);\n"
    "                            KRUG_MEET_RELAY_SECRET is read when no file is given\n"
    "  --max-hosts N             hosts registered at once (default 20000)\n";

// Returns the exit status for main to pass on: 2 for bad usage, where a socket that cannot be
// opened or bound gives 1.
int refuse(const std::string &why)
{
    std::cerr << "krugoboy-meet: " << why << "\n" << kUsage;
    return 2;
}

bool number(const char *text, unsigned long low, unsigned long high, unsigned long &value)
{
    const char *end = text + std::strlen(text);
    const auto [at, ec] = std::from_chars(text, end, value);
    // The whole text has to be the number: "80x" stops before the end and fails, and from_chars
    // takes no leading space or sign here. value may already be overwritten when this returns
    // false.
    return *text && ec == std::errc() && at == end && value >= low && value <= high;
}

void fillRandom(std::span<std::uint8_t> bytes)
{
    std::size_t done = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until the span is full.
    while (done < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (n < 0 && errno != EINTR) {
            std::perror("krugoboy-meet: getrandom");
            std::abort(); // codes must never come from a weak source
        }
        if (n > 0)
            done += std::size_t(n);
    }
}

meet::Now now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Two seconds and 500,000,000 ns become 2500 ms. Lifetimes and buckets run on this clock, so
    // setting the system's time does not disturb them.
    return {std::uint64_t(t.tv_sec) * 1000 + std::uint64_t(t.tv_nsec / 1'000'000),
            std::int64_t(std::time(nullptr))};
}

// The secret, without the line end an editor leaves; never echoed.
bool readSecret(const std::string &path, std::string &secret, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the relay secret file '" + path + "'";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    secret = text.str();
    // Only line ends are stripped; a trailing space or tab stays part of the secret.
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r'))
        secret.pop_back();
    if (secret.empty()) {
        error = "the relay secret file '" + path + "' is empty";
        return false;
    }
    struct stat st {
    };
    // A file open to all users only brings a warning, and the secret is still used.
    if (stat(path.c_str(), &st) == 0 && (st.st_mode & S_IROTH))
        std::cerr << "krugoboy-meet: warning: '" << path << "' can be read by every user\n";
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    meet::ServerConfig config;
    unsigned long port = meet::kMeetDefaultPort;
    std::string bind, secretFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value matches none of the branches that need one and is
        // reported as unknown.
        const bool hasValue = i + 1 < argc;
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--port" && hasValue) {
            if (!number(argv[++i], 0, 65535, port))
                return refuse(std::string("'") + argv[i] + "' is not a port (0 to 65535)");
        } else if (arg == "--bind" && hasValue) {
            bind = argv[++i];
        } else if (arg == "--relay" && hasValue) {
            const auto relay = meet::ParseEndpoint(argv[++i], 3478);
            // Address 0 is refused because MeetServer takes it to mean that there is no relay.
            if (!relay || relay->address == 0)
                return refuse(std::string("'") + argv[i] + "' is not an IPv4 address[:port]");
            config.relay = *relay;
        } else if (arg == "--relay-secret-file" && hasValue) {
            secretFile = argv[++i];
        } else if (arg == "--max-hosts" && hasValue) {
            unsigned long n = 0;
            if (!number(argv[++i], 1, 10'000'000, n))
                return refuse(std::string("'") + argv[i] + "' is not a count (1 to 10000000)");
            config.maxHosts = n;
        } else {
            return refuse("unknown option '" + arg + "'");
        }
    }
    // A named file wins over the environment, whose value is used as it stands, line ends
    // included.
    if (!secretFile.empty()) {
        std::string error;
        if (!readSecret(secretFile, config.relaySecret, error))
            return refuse(error);
    } else if (const char *secret = std::getenv("KRUG_MEET_RELAY_SECRET")) {
        config.relaySecret = secret;
    }
    // Stops here because the server would otherwise run and leave the relay out of every match
    // without a word.
    if (config.relay.address != 0 && config.relaySecret.empty())
        return refuse("--relay needs the relay's shared secret (--relay-secret-file)");

    // Non-blocking, so that the receive loop below can empty the queue and then get an error
    // instead of hanging.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!bind.empty() && inet_pton(AF_INET, bind.c_str(), &address.sin_addr) != 1)
        return refuse("'" + bind + "' is not an IPv4 address");
    // The local string named bind hides the socket function, hence the leading colons.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::cerr << "krugoboy-meet: cannot listen on UDP port " << port << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    // Reads back the address actually bound, since port 0 lets the system choose and the line
    // printed below must name the real port.
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);

    struct sigaction action {
    };
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    meet::MeetServer server(config, fillRandom);
    std::cout << "listening on " << ntohs(address.sin_port) << std::endl;

    std::uint64_t sweptMs = now().ms;
    // One byte over the limit: recvfrom cuts a datagram to the buffer, so one that is too long
    // shows a length above kMeetMaxDatagram instead of passing for one that just fits.
    std::array<std::uint8_t, meet::kMeetMaxDatagram + 1> buffer{};
    while (!stopping) {
        pollfd wait{fd, POLLIN, 0};
        // The one-second limit lets the sweep run without traffic, and bounds how long a signal
        // that lands just before the call goes unnoticed.
        poll(&wait, 1, 1000);
        // A bounded batch a wake-up, so the sweep runs even under a flood.
        for (int n = 0; n < 4096 && !stopping; ++n) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got = recvfrom(fd, buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr *>(&from), &fromLength);
            // Usually this means that the queue is empty; any other error also ends the batch, and
            // the outer loop polls again.
            if (got < 0)
                break;
            // Endpoint holds the address and port in host byte order, so both are converted here
            // and back again before sending.
            const meet::Endpoint sender{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
            for (const meet::Outgoing &reply :
                 server.Receive(sender, std::span(buffer.data(), std::size_t(got)), now())) {
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(reply.to.address);
                to.sin_port = htons(reply.to.port);
                // The result is not looked at: an answer that cannot be sent is lost, as any UDP
                // datagram may be.
                sendto(fd, reply.bytes.data(), reply.bytes.size(), 0,
                       reinterpret_cast<sockaddr *>(&to), sizeof to);
            }
        }
        const meet::Now t = now();
        // Swept at most about once a second, however often traffic wakes the loop, because each
        // sweep walks all hosts and askers.
        if (t.ms - sweptMs >= 1000) {
            server.Sweep(t);
            sweptMs = t.ms;
        }
    }
    close(fd);
    return 0;
}
