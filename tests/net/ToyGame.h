#pragma once
// A small deterministic game for the session's tests: two counters that the
// sides' states push around and a running hash of every input and handler.
#include "net/RollbackSession.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ToyState {
    std::int64_t frames = 0;
    std::int64_t red = 0, blue = 0;
    std::uint64_t hash = 1469598103934665603ull;
    std::int64_t handlers = 0;
    bool operator==(const ToyState &) const = default;
};

class ToyGame : public net::RollbackGame
{
  public:
    std::any Save() const override { return state; }
    void Restore(const std::any &snapshot) override { state = std::any_cast<ToyState>(snapshot); }
    std::uint64_t Checksum(const std::any &snapshot) const override
    {
        const auto &s = std::any_cast<const ToyState &>(snapshot);
        return mix(mix(mix(s.hash, s.red), s.blue), s.frames * 31 + s.handlers);
    }
    void Advance(const net::FrameInput &input, bool draw) override
    {
        for (const auto &ev : input.events)
            if (ev) {
                ++state.handlers;
                ++handlerRuns;
                state.hash = mix(state.hash, std::uint64_t(ev->code) * 1000 + ev->text[1].size());
            }
        if (input.states.test(2))
            --state.red;
        if (input.states.test(3))
            ++state.red;
        if (input.states.test(7))
            --state.blue;
        if (input.states.test(8))
            ++state.blue;
        state.hash = mix(state.hash, input.states.to_ullong());
        if (state.frames == skewAt)
            state.red += 1000; // this peer's game goes its own way
        ++state.frames;
        ++runs;
        sumAfterRun[state.frames - 1] = Checksum(state);
        if (draw) {
            ++drawn;
            lastDrawnStates = input.states;
            lastDrawnFrame = state.frames - 1;
        }
        // A fault that a rollback check must catch: a value outside the snapshot.
        if (hiddenDrift && !draw)
            state.hash += ++drift;
    }
    void Confirmed(std::int64_t frame, const net::FrameInput &input) override
    {
        confirmed.push_back({frame, input, sumAfterRun.at(frame)});
    }

    static std::uint64_t mix(std::uint64_t h, std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
        return h;
    }

    struct ConfirmedFrame {
        std::int64_t frame;
        net::FrameInput input;
        std::uint64_t sumAfter; // of the game right after the frame's latest run
        bool operator==(const ConfirmedFrame &) const = default;
    };
    ToyState state;
    std::vector<ConfirmedFrame> confirmed;
    std::map<std::int64_t, std::uint64_t> sumAfterRun;
    std::int64_t runs = 0, drawn = 0, handlerRuns = 0;
    TDXInputStates lastDrawnStates;
    std::int64_t lastDrawnFrame = -1;
    bool hiddenDrift = false;
    std::int64_t skewAt = -1;
    std::uint64_t drift = 0;
};
