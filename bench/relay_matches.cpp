// Many matches relayed through coturn at once, on this machine's loopback: what
// the game's relay path (the shim and its TURN client) costs per relayed match,
// beside what the two peers' own sockets cost for the same datagrams, and what
// coturn costs.
//
//   bench_relay_matches [MATCHES [SECONDS]]
//
// MATCHES at once (default 200), each SECONDS of play (default 10). The bench
// starts its own coturn on 127.0.0.1 with a shared secret made for the run, as
// the meeting server would hand out credentials for it. In each match the
// guest's side takes an allocation through a shim, exactly as a guest behind a
// port-randomising router does; the host's side sends to the relayed address.
// Both sides send what a match sends: one input datagram a frame each way at
// 100 frames a second (48 bytes, as the wire's input packets are about), and
// the shim is pumped every 4 ms, as the game's pump runs it.
#include "meet/MeetServer.h"
#include "net/TurnShim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr std::uint32_t kLoopback = 0x7f000001;
constexpr std::size_t kInputBytes = 48;
// Threads that pump the matches, each its share (the game pumps one match on one).
constexpr int kThreads = 4;

double threadCpuS()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A process's user and system time, from /proc.
double processCpuS(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

int udpSocket(std::uint16_t &port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    socklen_t n = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) != 0) {
        std::perror("socket");
        std::exit(1);
    }
    port = ntohs(a.sin_port);
    return fd;
}

void sendTo(int fd, const meet::Endpoint &to, const std::vector<std::uint8_t> &bytes)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(to.address);
    a.sin_port = htons(to.port);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
}

int drain(int fd)
{
    std::uint8_t buffer[2048];
    int got = 0;
    while (recv(fd, buffer, sizeof buffer, 0) >= 0)
        ++got;
    return got;
}

std::string randomHex(int bytes)
{
    std::random_device device;
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", unsigned(device() & 0xff));
        out += two;
    }
    return out;
}

struct Match {
    std::unique_ptr<net::TurnShim> shim;
    int guest = -1, host = -1; // the two peers' sockets
    std::uint16_t guestPort = 0, hostPort = 0;
    long sentToHost = 0, sentToGuest = 0, atHost = 0, atGuest = 0;
};

struct Coturn {
    pid_t pid = -1;
    std::uint16_t port = 0;
    ~Coturn()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

using Clock = std::chrono::steady_clock;

std::uint64_t msSince(Clock::time_point t)
{
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

void play(const std::vector<Match *> &matches, int seconds, Clock::time_point start,
          double &relayCpu, double &peersCpu)
{
    const std::vector<std::uint8_t> input(kInputBytes, 0x5a);
    std::uint64_t frames = 0;
    while (msSince(start) < std::uint64_t(seconds) * 1000) {
        const std::uint64_t nowMs = msSince(start);
        const double t0 = threadCpuS();
        for (Match *m : matches)
            m->shim->Pump(2'000'000 + nowMs);
        const double t1 = threadCpuS();
        int due = 0;
        for (; frames < nowMs / 10 && due < 8; ++frames)
            ++due;
        for (Match *m : matches) {
            for (int i = 0; i < due; ++i) {
                sendTo(m->guest, {kLoopback, m->shim->Port()}, input);
                sendTo(m->host, *m->shim->Client().Relayed(), input);
                ++m->sentToHost;
                ++m->sentToGuest;
            }
            m->atHost += drain(m->host);
            m->atGuest += drain(m->guest);
        }
        relayCpu += t1 - t0;
        peersCpu += threadCpuS() - t1;
        std::this_thread::sleep_for(std::chrono::microseconds(3800));
    }
    // What is still on its way arrives.
    for (int i = 0; i < 50; ++i) {
        for (Match *m : matches) {
            m->shim->Pump(3'000'000 + std::uint64_t(i));
            m->atHost += drain(m->host);
            m->atGuest += drain(m->guest);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int matches = argc > 1 ? std::atoi(argv[1]) : 200;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    if (matches < 1 || matches > 2000 || seconds < 1 || seconds > 600) {
        std::fprintf(stderr, "usage: bench_relay_matches [MATCHES 1-2000 [SECONDS 1-600]]\n");
        return 2;
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("krugoboy-relay-bench-" + randomHex(6));
    std::filesystem::create_directories(folder);
    const std::string secret = randomHex(32);

    // coturn on a port that was free a moment ago, its relays in a range of their own.
    Coturn coturn;
    {
        const int probe = udpSocket(coturn.port);
        close(probe);
    }
    const std::string conf = (folder / "turnserver.conf").string();
    {
        std::ofstream out(conf);
        out << "listening-ip=127.0.0.1\nrelay-ip=127.0.0.1\nlistening-port=" << coturn.port
            << "\nmin-port=40000\nmax-port=" << 40000 + 2 * matches + 100
            << "\nrealm=krugoboy\nuse-auth-secret\nstatic-auth-secret=" << secret
            << "\nallow-loopback-peers\nno-tcp\nno-tls\nno-dtls\nno-tcp-relay\nno-cli\n"
            << "userdb=" << (folder / "turndb").string()
            << "\npidfile=" << (folder / "turnserver.pid").string()
            << "\nlog-file=" << (folder / "turnserver.log").string() << "\nsimple-log\n";
    }
    std::filesystem::permissions(conf, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
    coturn.pid = fork();
    if (coturn.pid == 0) {
        // Its own log is in the run's folder; what it prints is not the bench's.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("turnserver", "turnserver", "-c", conf.c_str(), static_cast<char *>(nullptr));
        std::_Exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const meet::Endpoint relay{kLoopback, coturn.port};
    const std::uint64_t expiry = std::uint64_t(std::time(nullptr)) + 3600;
    std::vector<Match> all(static_cast<std::size_t>(matches));
    for (int i = 0; i < matches; ++i) {
        Match &m = all[std::size_t(i)];
        m.guest = udpSocket(m.guestPort);
        m.host = udpSocket(m.hostPort);
        const std::string user = std::to_string(expiry) + ":BENCH." + std::to_string(i) + ".g";
        std::string error;
        m.shim = net::TurnShim::Open({relay, user, meet::RelayPassword(secret, user)},
                                     {kLoopback, m.hostPort}, error);
        if (!m.shim) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        m.shim->SetLocal(m.guestPort);
    }

    const auto started = Clock::now();
    // Every allocation ready (bounded: a relay that never answers ends the bench).
    for (;;) {
        int ready = 0;
        for (Match &m : all) {
            m.shim->Pump(1'000'000 + msSince(started));
            ready += m.shim->Client().GetState() == net::TurnClient::State::Ready;
            if (m.shim->Client().GetState() == net::TurnClient::State::Failed) {
                std::fprintf(stderr, "a relay allocation failed: %s\n",
                             m.shim->Client().Failure().c_str());
                return 1;
            }
        }
        if (ready == matches)
            break;
        if (msSince(started) > 20'000) {
            std::fprintf(stderr, "only %d of %d allocations got ready in 20 s\n", ready, matches);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::uint64_t setupMs = msSince(started);

    // Play: each thread's matches, their shims pumped every 4 ms, the
    // peers' inputs sent each frame (a late thread catches up, eight at most).
    const double coturnBefore = processCpuS(coturn.pid);
    const auto playStart = Clock::now();
    const int threads = std::min(kThreads, matches);
    std::vector<double> relayCpu(std::size_t(threads), 0), peersCpu(std::size_t(threads), 0);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            std::vector<Match *> mine;
            for (std::size_t i = std::size_t(t); i < all.size(); i += std::size_t(threads))
                mine.push_back(&all[i]);
            play(mine, seconds, playStart, relayCpu[std::size_t(t)], peersCpu[std::size_t(t)]);
        });
    for (std::thread &t : running)
        t.join();
    const double coturnCpu = processCpuS(coturn.pid) - coturnBefore;
    const double relayCpuAll = std::accumulate(relayCpu.begin(), relayCpu.end(), 0.0);
    const double peersCpuAll = std::accumulate(peersCpu.begin(), peersCpu.end(), 0.0);
    const double played = double(msSince(playStart)) / 1000.0;

    long sent = 0, arrived = 0, worst = 0;
    for (Match &m : all) {
        sent += m.sentToHost + m.sentToGuest;
        arrived += m.atHost + m.atGuest;
        worst = std::max(worst, (m.sentToHost - m.atHost) + (m.sentToGuest - m.atGuest));
        close(m.guest);
        close(m.host);
    }
    all.clear(); // the shims release their allocations
    std::filesystem::remove_all(folder);

    std::printf("%d relayed matches at once, %.1f s of play each (allocations ready in %llu ms)\n",
                matches, played, static_cast<unsigned long long>(setupMs));
    std::printf("datagrams: %ld sent, %ld arrived (%.3f%%), the worst match lost %ld\n", sent,
                arrived, 100.0 * double(arrived) / double(sent), worst);
    // Per datagram, and per match and second of play as measured (the shim's
    // pumping every 4 ms counts whether a datagram came or not).
    const double perDatagram = 1e6 / double(sent);
    const double perMatchSecond = 1e3 / matches / played;
    std::printf("%.0f datagrams a second per match (a match sends 200)\n",
                double(sent) / matches / played);
    std::printf("CPU of the game's relay path: %.2f ms per match per second of play "
                "(%.2f us per datagram)\n",
                relayCpuAll * perMatchSecond, relayCpuAll * perDatagram);
    std::printf("reference, the two peers' own sockets for the same datagrams: %.2f ms per "
                "match per second (%.2f us per datagram)\n",
                peersCpuAll * perMatchSecond, peersCpuAll * perDatagram);
    std::printf("coturn: %.2f ms per match per second of play (%.2f us per datagram; %.1f%% "
                "of one core for all the matches)\n",
                coturnCpu * perMatchSecond, coturnCpu * perDatagram, 100.0 * coturnCpu / played);
    return arrived * 100 >= sent * 99 ? 0 : 1;
}
