#pragma once
// A computer opponent for one side. Each frame it looks at what a player sees on
// the screen (where the fighters stand, which of them is down, which holds its
// disk, the disks in flight and how they move) and chooses that side's input
// states, as a person at the keys would: after a reaction time, aiming off the
// walls, guarding, stepping aside, catching its disk, and now and then getting it
// wrong.
//
// It is a plain value: all it remembers is in its fields, and its choices follow
// from them and the views it is given, so a saved match can carry it exactly.
#include "platform/InputDevice.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// How well it plays. Classic is the computer as it played before there were
// levels: a demo that names no level replays with it. The others see every
// event after a delay of its own, know their own throws, and take the rules'
// way out of every state that would hold the match still.
enum class ComputerLevel : std::uint8_t { Classic = 0, Easy = 1, Normal = 2, Strong = 3 };
inline constexpr ComputerLevel kLastComputerLevel = ComputerLevel::Strong;

namespace ai
{
struct Scene;
}

struct ComputerFighter {
    bool present = false; // the side has a fighter on the field
    double x = 0, y = 0;  // top-left corner of its 64 x 64 box
    bool dead = false;    // lying in its blood mark
    bool guard = false;   // holds its disk before it
    bool shot = false;    // its disk is out
};

struct ComputerDisk {
    bool red = false;            // thrown by red
    double x = 0, y = 0;         // top-left corner of its 64 x 64 frame
    std::int32_t vx = 0, vy = 0; // pixels per frame, as seen from the last frames
};

// What is on the screen at the start of a frame.
struct ComputerView {
    ComputerFighter red, blue;
    std::vector<ComputerDisk> disks;
    int width = 640, height = 620; // the play area
};

class ComputerPlayer
{
  public:
    ComputerPlayer() = default;
    // Plays `red` or blue; `seed` starts its own generator (at match start).
    ComputerPlayer(bool red, std::uint64_t seed, ComputerLevel level = ComputerLevel::Classic);

    // The input states it presses in this frame: only its own side's moves and
    // throws. `lagCount` is the frame's milliseconds, which its reaction counts in.
    TDXInputStates Decide(const ComputerView &view, std::int32_t lagCount);

    bool Red() const { return red_; }
    ComputerLevel Level() const { return level_; }
    // After this long without anybody falling it goes for its disk whatever
    // comes (the levels; drawn anew after every fall).
    std::int32_t QuietLimitMs() const { return quietLimitMs_; }
    bool operator==(const ComputerPlayer &) const = default;

    // Every field in a fixed little-endian layout, and a 64-bit FNV-1a sum of it.
    void Serialize(std::vector<std::uint8_t> &out) const;
    // And back (ComputerPlayerWire.cpp): nothing for bytes that Serialize could not have made.
    static std::optional<ComputerPlayer> Deserialize(std::span<const std::uint8_t> bytes);
    std::uint64_t Checksum() const;

    // A disk as it remembers it: where it is now and how it moves.
    struct Seen {
        bool red = false;
        double x = 0, y = 0;
        std::int64_t vx = 0, vy = 0;
        bool operator==(const Seen &) const = default;
    };
    // Something that changed on the screen and is taken in when `ms` run out: a
    // disk that appeared or changed its course (`appear`), or one that is gone.
    struct Noticing {
        Seen disk;
        bool appear = true;
        std::int32_t ms = 0;
        bool operator==(const Noticing &) const = default;
    };
    // The enemy as it was in one of the last frames.
    struct FoeFrame {
        double x = 0, y = 0;
        std::uint8_t flags = 0; // present, dead, guard, shot
        std::int32_t lag = 0;
        bool operator==(const FoeFrame &) const = default;
    };

  private:
    // Making the plan at a look (ComputerPlans.cpp): down, its disk out, or
    // holding it.
    // `sawChange`: something new on the screen brought this look about.
    void look(const ComputerView &view, bool sawChange = true);
    void planDown(const ai::Scene &s);
    void planOpen(ai::Scene &s, bool ownDisk, bool fastOwnDisk);
    bool goToBeKilled(const ai::Scene &s);
    void planHolding(const ai::Scene &s, bool sawChange);
    TDXInputStates act(const ComputerView &view, std::int32_t lag);
    void press(int key);
    std::int32_t range(std::int32_t lo, std::int32_t hi); // lo..hi from the generator
    bool chance(int percent);
    bool skilled() const { return level_ != ComputerLevel::Classic; }
    // Taking in the scene (ComputerSight.cpp): Classic's surprises, true when
    // it looks now; the levels' own delays and what they believe they see.
    bool noticeClassic(const ComputerView &view, std::int32_t lag);
    bool perceive(const ComputerView &view, std::int32_t lag);
    void rememberFoe(const ComputerFighter &foe, std::int32_t lag);
    ComputerView believed(const ComputerView &view);
    void expectOwnThrow(const ComputerView &view, int key, int direction);
    int walk(const ComputerView &view, std::int32_t lag); // the levels' walking: -1, 0, 1

    bool red_ = true;
    ComputerLevel level_ = ComputerLevel::Classic;
    std::uint64_t rng_ = 0;
    // Taking in the scene: what it expects to see next, a surprise being reacted
    // to (ms left), and the next routine look (ms left).
    std::uint64_t expected_ = 0;
    std::int32_t reactMs_ = 0;
    std::int32_t lookMs_ = 0;
    // Where it walks: target_, then after switchFrames_ frames target2_ (-1: no switch).
    std::int32_t target_ = -1, target2_ = -1, switchFrames_ = -1;
    // A throw to make on reaching throwX_ (-1: none); throw keys are 0, 1, 2.
    std::int32_t throwKey_ = -1, throwX_ = 0;
    // The throw key held down now and for how long still.
    std::int32_t heldKey_ = -1, holdMs_ = 0, holdFrames_ = 0;
    // How long it has held its disk, and how long it is willing to wait.
    std::int32_t idleMs_ = 0, patienceMs_ = 0;
    // How long its disk has been out while it is on its feet (counted up to the most
    // it dodges).
    std::int32_t openMs_ = 0;
    // After a kill: ms until it gets up (-1: not yet chosen) and the key it uses.
    std::int32_t respawnWaitMs_ = -1, respawnKey_ = 0;
    // The misjudgements of this reaction: disks seen this far off sideways (for
    // slipMs_ more), the enemy seen this far off when aiming.
    std::int32_t slip_ = 0, slipMs_ = 0, aimNoise_ = 0;
    // The enemy's place in the last frame and its step since, to lead a throw.
    std::int32_t lastFoeX_ = 0, foeStep_ = 0;

    // Only the levels use these (Classic leaves them as made).
    std::vector<Seen> seen_;             // the disks it believes fly now
    std::vector<Seen> ownThrow_;         // its own throw of this frame, in flight from the next
    std::vector<Noticing> noticing_;     // changes not yet taken in
    std::array<FoeFrame, 48> foeSeen_{}; // the enemy in the last frames, newest at foeAt_
    std::int32_t foeAt_ = 0, foeLateMs_ = 0;
    // Its misjudgement of the disks' lines at this look, in thousandths of the
    // level's error (the sign says which way).
    std::int32_t misjudge_ = 0;
    // The walking key held now (-1 left, 1 right) and for how long it has been.
    std::int32_t walkKey_ = 0, walkMs_ = 0;
    // Holding no disk with its Shot flag set: it leaves its guard open to be
    // killed, the only way the rules give its disk back.
    bool sacrifice_ = false;
    // How long nobody has fallen: two who keep out of each other's way for ever
    // would hold the match still, so after a while it goes for its disk whatever
    // comes.
    std::int32_t quietMs_ = 0, quietLimitMs_ = 0;
    // Where along its line it walks to throw from afar (-1: nowhere), and how
    // long it does not look along the whole line again after finding nothing
    // there, unless something new comes.
    std::int32_t farX_ = -1, farRestMs_ = 0;
};
