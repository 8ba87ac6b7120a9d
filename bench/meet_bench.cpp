// The meeting server's memory per registered host, beside the bare cost of a
// map entry of the same key and value sizes; and the game's relay path per
// datagram (ChannelData in and out), beside a plain copy of the same bytes.
#include "meet/MeetServer.h"
#include "net/TurnClient.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <map>
#include <random>

namespace
{

std::size_t heapInUse()
{
    // uordblks counts allocated blocks with malloc's own overhead, so the difference of two
    // readings is the true cost, not just the payload.
    return mallinfo2().uordblks;
}

// The figure is the heap's growth from an empty server to a full one, divided by the hosts; the
// last iteration's value is reported.
void registerHosts(benchmark::State &state)
{
    const std::size_t hosts = std::size_t(state.range(0));
    double bytesPerHost = 0;
    for (auto _ : state) {
        std::mt19937 random(1);
        meet::ServerConfig config;
        config.maxHosts = hosts;
        config.maxAskers = hosts;
        const std::size_t before = heapInUse();
        {
            meet::MeetServer server(config, [&](std::span<std::uint8_t> b) {
                for (auto &x : b)
                    x = std::uint8_t(random());
            });
            // Read after the constructor, so the server's fixed cost stays out of the figure.
            const std::size_t empty = heapInUse();
            for (std::size_t i = 0; i < hosts; ++i) {
                const meet::Endpoint from{0x0a000000u + std::uint32_t(i), 27960};
                const meet::Now now{1'000'000, 1'800'000'000};
                // The cookie is asked from the server directly, for the same endpoint and time
                // that Receive is given, which spares the exchange that would hand it out.
                server.Receive(
                    from, meet::Encode(meet::Register{server.CookieFor(from, now.ms), from}), now);
            }
            if (server.Hosts() != hosts)
                state.SkipWithError("not every host was registered");
            // Must be read while the server still lives, as its end frees the entries.
            bytesPerHost = double(heapInUse() - empty) / double(hosts);
        }
        benchmark::DoNotOptimize(before);
    }
    state.counters["bytes_per_host"] = bytesPerHost;
}
BENCHMARK(registerHosts)->Arg(1000)->Arg(20000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Reference: one ordered-map entry holding as much as a host's record.
void referenceMapEntries(benchmark::State &state)
{
    const std::size_t n = std::size_t(state.range(0));
    double bytesPerEntry = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        // Made after the first reading and still alive at the second. Key and value take 8 + 64 =
        // 72 bytes; the rest is tree links and malloc's overhead.
        std::map<std::uint64_t, std::array<std::uint8_t, 64>> map;
        for (std::size_t i = 0; i < n; ++i)
            map.emplace(i, std::array<std::uint8_t, 64>{});
        bytesPerEntry = double(heapInUse() - before) / double(n);
        benchmark::DoNotOptimize(map);
    }
    state.counters["bytes_per_entry"] = bytesPerEntry;
}
BENCHMARK(referenceMapEntries)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Each request from Step is decoded, answered and handed back through Receive at the same time t.
// The loop is bounded at 100 steps, so the caller must check that the state is Ready.
net::TurnClient readyClient()
{
    // A relay played here: every request granted, signed with the right key.
    std::mt19937 random(2);
    net::TurnClient client({{0x0a000001, 3478}, "u", "pw"}, {0x0a000002, 27960},
                           [&random](std::span<std::uint8_t> b) {
                               for (auto &x : b)
                                   x = std::uint8_t(random());
                           });
    // The realm here must equal the bytes sent in the Realm attribute below, or the two sides
    // would derive different keys.
    const std::string key = net::stun::LongTermKey("u", "krugoboy", "pw");
    for (std::uint64_t t = 0; t < 100 && client.GetState() != net::TurnClient::State::Ready; ++t)
        for (const auto &request : client.Step(t)) {
            const auto m = net::stun::Decode(request);
            net::stun::Message answer;
            answer.id = m->id;
            // Clears the class bits 0x0100 and 0x0010 and keeps the method: 0x0103 becomes 0x0003.
            const std::uint16_t method = m->type & 0x3eef;
            // An unsigned request gets error 401 (class 4, number 1) with the realm and nonce
            // needed to sign the next one.
            if (!m->Find(net::stun::MessageIntegrity)) {
                answer.type = method | net::stun::Error;
                answer.attributes = {{net::stun::ErrorCode, {0, 0, 4, 1}},
                                     {net::stun::Realm, {'k', 'r', 'u', 'g', 'o', 'b', 'o', 'y'}},
                                     {net::stun::Nonce, {'n'}}};
                client.Receive(net::stun::Encode(answer), t);
            } else {
                answer.type = method | net::stun::Success;
                if (method == net::stun::Allocate)
                    answer.attributes = {
                        {net::stun::XorRelayedAddress, net::stun::XorAddress({0x0a000001, 49152})}};
                client.Receive(net::stun::Encode(answer, &key), t);
            }
        }
    return client;
}

// A match datagram through the relay path: wrapped for the relay, and the
// peer's one of the same size unwrapped (the shim's work besides its sockets).
void relayPathPerDatagram(benchmark::State &state)
{
    net::TurnClient client = readyClient();
    if (client.GetState() != net::TurnClient::State::Ready) {
        state.SkipWithError("the client did not get ready");
        return;
    }
    const std::vector<std::uint8_t> datagram(std::size_t(state.range(0)), 0x5a);
    for (auto _ : state) {
        // The wrapped frame is fed straight back as if the relay had sent it, since ChannelData
        // looks the same both ways; one round is one datagram out and one in.
        auto frame = client.Wrap(datagram);
        auto back = client.Receive(*frame, 1000);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(relayPathPerDatagram)->Arg(48)->Arg(200);

void referenceCopyPerDatagram(benchmark::State &state)
{
    const std::vector<std::uint8_t> datagram(std::size_t(state.range(0)), 0x5a);
    for (auto _ : state) {
        // Two copies, one for each direction of the relay path.
        std::vector<std::uint8_t> a(datagram), b(a);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(referenceCopyPerDatagram)->Arg(48)->Arg(200);

} // namespace

BENCHMARK_MAIN();
