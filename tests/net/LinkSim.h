#pragma once
// Two sessions in one test, ticked in turn every 10 ms of simulated time, over a
// link that delays, jitters, drops, duplicates and reorders unreliable packets
// from a seed, loses runs of them in bursts, and holds some back far behind the
// later ones. Reliable packets keep their order and always arrive, as ENet's
// reliable channel does; one lost on the way is sent again a resend time later,
// and those behind it wait for it, while unreliable ones sent after it overtake.
#include "ToyGame.h"

#include <functional>
#include <memory>
#include <random>

struct LinkConditions {
    int delayMs = 0, jitterMs = 0;
    double drop = 0, duplicate = 0;
    std::uint32_t seed = 1;
    double lateReliable = 0; // chance that a reliable packet needs a resend
    int resendMs = 0;        // ... which comes this much later
    double reorder = 0;      // chance that an unreliable packet is held back
    int reorderMs = 0;       // ... by up to this much
    double burst = 0;        // chance that a packet starts a burst of loss
    int burstLength = 0;     // ... of this many packets
};

class LinkSim
{
  public:
    struct Packet {
        std::uint64_t at;
        std::uint64_t order;
        std::vector<std::uint8_t> bytes;
    };
    struct Direction {
        std::vector<Packet> inFlight;
        std::uint64_t lastReliableAt = 0;
        int burstLeft = 0;
    };

    explicit LinkSim(LinkConditions c) : c_(c), rng_(c.seed) {}

    void Carry(net::RollbackSession &from, Direction &dir, std::uint64_t now)
    {
        for (net::Outgoing &o : from.TakeOutgoing())
            Carry(std::move(o), dir, now);
    }
    void Carry(net::Outgoing o, Direction &dir, std::uint64_t now)
    {
        std::uint64_t at = now + std::uint64_t(c_.delayMs) + jitter();
        if (dir.burstLeft == 0 && chance(c_.burst))
            dir.burstLeft = c_.burstLength;
        const bool lost = dir.burstLeft > 0 || chance(c_.drop);
        if (dir.burstLeft > 0)
            --dir.burstLeft;
        if (o.reliable) {
            if (lost || chance(c_.lateReliable))
                at += std::uint64_t(c_.resendMs) + jitter();
            at = std::max(at, dir.lastReliableAt);
            dir.lastReliableAt = at;
        } else if (lost) {
            return;
        } else if (chance(c_.reorder)) {
            at += std::uint64_t(rng_() % std::uint64_t(c_.reorderMs + 1));
        }
        if (!o.reliable && chance(c_.duplicate))
            dir.inFlight.push_back({at + jitter(), order_++, o.bytes});
        dir.inFlight.push_back({at, order_++, std::move(o.bytes)});
    }
    void Deliver(Direction &dir, net::RollbackSession &to, std::uint64_t now)
    {
        std::stable_sort(dir.inFlight.begin(), dir.inFlight.end(),
                         [](const Packet &a, const Packet &b) {
                             return a.at != b.at ? a.at < b.at : a.order < b.order;
                         });
        std::size_t n = 0;
        while (n < dir.inFlight.size() && dir.inFlight[n].at <= now)
            ++n;
        for (std::size_t i = 0; i < n; ++i) {
            if (!Tamper) {
                to.Receive(dir.inFlight[i].bytes, now);
                continue;
            }
            for (const auto &bytes : Tamper(dir.inFlight[i].bytes))
                to.Receive(bytes, now);
        }
        dir.inFlight.erase(dir.inFlight.begin(), dir.inFlight.begin() + std::ptrdiff_t(n));
    }

    Direction redToBlue, blueToRed;
    // Someone in the middle: what arrives in place of each packet, both ways.
    std::function<std::vector<std::vector<std::uint8_t>>(std::vector<std::uint8_t>)> Tamper;

  private:
    std::uint64_t jitter() { return c_.jitterMs ? rng_() % std::uint64_t(c_.jitterMs + 1) : 0; }
    bool chance(double p) { return p > 0 && std::uniform_real_distribution<>(0, 1)(rng_) < p; }
    LinkConditions c_;
    std::mt19937 rng_;
    std::uint64_t order_ = 0;
};

// A scripted side: the states it holds at each of its own ticks.
using Script = std::function<TDXInputStates(std::int64_t tick)>;

inline TDXInputStates RandomStates(net::Side side, std::uint32_t seed, std::int64_t tick)
{
    // Keys held for stretches of a few frames, as people press them.
    std::mt19937 rng(seed * 7919u + std::uint32_t(tick / 7));
    return net::UnpackStates(side, std::uint8_t(rng() & 0x1f));
}

struct Match {
    ToyGame redGame, blueGame;
    std::unique_ptr<net::RollbackSession> red, blue;
    LinkSim link;
    std::uint64_t now = 1000;

    Match(LinkConditions c, net::SessionOptions redOpt = {}, net::SessionOptions blueOpt = {})
        : link(c)
    {
        redOpt.side = net::Red;
        blueOpt.side = net::Blue;
        red = std::make_unique<net::RollbackSession>(redGame, redOpt);
        blue = std::make_unique<net::RollbackSession>(blueGame, blueOpt);
    }

    // Runs `ticks` ticks; blue starts `blueLate` ticks after red.
    void Run(std::int64_t ticks, const Script &redKeys, const Script &blueKeys, int blueLate = 0,
             const std::function<void(std::int64_t)> &each = {})
    {
        for (std::int64_t t = 0; t < ticks; ++t, now += 10) {
            link.Deliver(link.blueToRed, *red, now);
            red->Step(redKeys(red->NextFrame()), takeEvent(redEvents), now);
            link.Carry(*red, link.redToBlue, now);
            if (t >= blueLate) {
                link.Deliver(link.redToBlue, *blue, now);
                blue->Step(blueKeys(blue->NextFrame()), takeEvent(blueEvents), now);
                link.Carry(*blue, link.blueToRed, now);
            }
            if (each)
                each(t);
        }
    }
    std::optional<net::HandlerEvent> takeEvent(std::map<std::int64_t, net::HandlerEvent> &events)
    {
        auto &session = &events == &redEvents ? *red : *blue;
        auto it = events.find(session.NextFrame());
        if (it == events.end())
            return std::nullopt;
        auto ev = it->second;
        events.erase(it);
        return ev;
    }
    std::map<std::int64_t, net::HandlerEvent> redEvents, blueEvents; // by local frame
};
