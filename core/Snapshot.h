#pragma once
// A match saved as a plain value: everything a later frame reads, so that a
// restore followed by the same frames gives the same match, bit for bit.
#include "core/ComputerPlayer.h"
#include "core/MatchState.h"
#include "platform/Fnv1a.h"

#include <QRgb>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// What the window shows of the match: the rules set these, the window mirrors them.
// The blue of blue's captions under the modern rules: 5.98 : 1 against black.
constexpr QRgb kReadableBlue = qRgb(80, 130, 255);

struct MatchDisplay {
    QString lbRed = QStringLiteral("Фраги");
    QString lbBlue = QStringLiteral("Фраги");
    QString lbRedN, lbBlueN;
    QString bannerCaption;
    QRgb bannerColour = qRgb(128, 0, 0); // clMaroon, from the winner panel
    int bannerSize = 12;                 // points
    bool winnerShown = false;
    bool timerOn = false;
    // The modern rules' looks: blue's name and count in a blue that reads on black
    // (the game's navy gives 1.31 : 1), the banner whole inside the play area.
    QRgb blueCaptionColour = qRgb(0, 0, 128); // clNavy, from the form
    bool bannerWhole = false;
    bool operator==(const MatchDisplay &) const = default;
};

// One sprite with every field of its class.
struct SpriteRecord {
    enum class Kind : std::uint8_t {
        Pole,
        GamerRed,
        GamerBlue,
        BulletRed,
        BulletBlue,
        Blood,
        Floor
    };
    Kind kind = Kind::Pole;
    double X = 0, Y = 0;
    int Width = 0, Height = 0;
    bool Visible = true, Moved = true;
    int Z = 0;
    int image = -1; // index in the catalogue, -1 for none
    // Image sprites.
    int AnimCount = 0;
    bool AnimLooped = false;
    double AnimPos = 0, AnimSpeed = 0;
    int AnimStart = 0;
    // Disks.
    std::int32_t VelocityX = 0, VelocityY = 0;
    // The floor.
    bool Tile = false;
    int MapWidth = 0, MapHeight = 0;
    std::vector<int> Map;
    bool operator==(const SpriteRecord &) const = default;
};

struct Snapshot {
    MatchState state;
    MatchDisplay display;
    std::vector<SpriteRecord> sprites; // in move order
    std::vector<int> drawOrder;        // indices into `sprites`
    std::vector<int> deadList;         // marked dead and not yet removed, in marking order
    std::optional<ComputerPlayer> redComputer, blueComputer; // the sides it steers
    bool operator==(const Snapshot &) const = default;

    // FNV-1a over a fixed little-endian layout of every field: the same on
    // every build of the same source.
    std::uint64_t Checksum() const;
};

// Feeds values into a 64-bit FNV-1a sum, each in a fixed little-endian form.
class ChecksumWriter
{
  public:
    void Bytes(const void *data, std::size_t size);
    void U8(std::uint8_t v) { Bytes(&v, 1); }
    void Bool(bool v) { U8(v ? 1 : 0); }
    void U32(std::uint32_t v);
    void I32(std::int32_t v) { U32(std::uint32_t(v)); }
    void U64(std::uint64_t v);
    void Double(double v); // its IEEE bits
    void String(const QString &s);
    std::uint64_t Sum() const { return hash_.Sum(); }

  private:
    Fnv1a hash_;
};

class TSpriteEngine;
class TPictureCollection;
// The engine's sprites, their draw order and dead list into a snapshot's records.
void SaveSprites(const TSpriteEngine &engine, const TPictureCollection &images, Snapshot &into);
// Replaces the engine's sprites with a snapshot's; a snapshot this match could not
// have saved is refused whole (std::invalid_argument) before anything changes.
void RestoreSprites(const Snapshot &from, TSpriteEngine &engine, TPictureCollection &images);
