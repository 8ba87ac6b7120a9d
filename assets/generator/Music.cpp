/*
 * Composes a tune in code and returns it as a Standard MIDI File. Sections are laid end to end: a
 * bar counter in the arrangement says where the next one starts, and small per-instrument writers
 * turn each bar's chord into notes at absolute ticks. Tracks collect these events in whatever
 * order they come, and sort them and convert them to delta times when their chunk is built. The
 * instrument setup has to be added before the notes, because events at the same tick otherwise
 * keep the order in which they were added.
 */
#include "Music.h"

#include "Output.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// Note times are whole ticks counted from the start of the piece: an eighth is 240, a sixteenth
// 120 and a bar 1920. The tempo sets only how fast the ticks pass.
constexpr int kTicksPerBeat = 480;
constexpr int kEighth = kTicksPerBeat / 2;
constexpr int kSixteenth = kTicksPerBeat / 4;
constexpr int kBar = 4 * kTicksPerBeat;
constexpr int kBeatsPerMinute = 144;

// One track of timed MIDI events, written out in time order.
class Track
{
  public:
    // The channel is joined into the low four bits of each status byte, so it must lie in 0..15.
    Track(std::string name, int channel) : name_(std::move(name)), channel_(channel) {}

    // Program and controller events sit at tick 0 and are ordered like note-ons, so they precede
    // the first notes only if they are added first.
    void Program(int program) { add(0, {uint8_t(0xC0 | channel_), uint8_t(program)}); }
    void Controller(int number, int value)
    {
        add(0, {uint8_t(0xB0 | channel_), uint8_t(number), uint8_t(value)});
    }
    // The length must be above zero: at equal ticks the note-off is sorted ahead of its own
    // note-on, and the note would be left sounding.
    void Note(int tick, int length, int key, int velocity)
    {
        add(tick, {uint8_t(0x90 | channel_), uint8_t(key), uint8_t(velocity)});
        add(tick + length, {uint8_t(0x80 | channel_), uint8_t(key), 0}, true);
    }
    void Meta(int tick, int type, const QByteArray &data)
    {
        // Order 1 puts a meta event after the note-offs of its tick. Its data is preceded by its
        // size as a variable-length quantity.
        Event e{tick, 1, {0xFF, uint8_t(type)}};
        appendLength(e.bytes, uint32_t(data.size()));
        for (char c : data)
            e.bytes.push_back(uint8_t(c));
        events_.push_back(std::move(e));
    }

    // The MTrk chunk: the name, the events with their delta times, the end mark.
    QByteArray Chunk() const
    {
        // A copy is sorted, so building the chunk leaves the track as it was.
        std::vector<Event> events = events_;
        // Stable: at one tick, note-offs first, so a repeated key is not cut short.
        std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });
        std::vector<uint8_t> body;
        auto bytesOf = [](const std::string &s) {
            return std::vector<uint8_t>(s.begin(), s.end());
        };
        // The name goes in ahead of the sorted events with a delta of 0, so it takes no time and
        // the first event still counts from tick 0.
        body.insert(body.end(), {0x00, 0xFF, 0x03});
        appendLength(body, uint32_t(name_.size()));
        const auto nameBytes = bytesOf(name_);
        body.insert(body.end(), nameBytes.begin(), nameBytes.end());
        int last = 0;
        for (const Event &e : events) {
            // Each delta is the distance from the event before: ticks 0, 220 and 240 are written
            // as 0, 220 and 20. The sort keeps these from going negative, which would wrap to a
            // huge unsigned value.
            appendLength(body, uint32_t(e.tick - last));
            last = e.tick;
            body.insert(body.end(), e.bytes.begin(), e.bytes.end());
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        QByteArray chunk("MTrk");
        // The size counts the body alone, without the eight bytes of tag and size before it, so
        // the body has to be complete first.
        AppendBe32(chunk, uint32_t(body.size()));
        chunk.append(reinterpret_cast<const char *>(body.data()), qsizetype(body.size()));
        return chunk;
    }

  private:
    struct Event {
        int tick;
        int order; // 0 note-off, 1 anything else
        std::vector<uint8_t> bytes;
    };

    void add(int tick, std::vector<uint8_t> bytes, bool noteOff = false)
    {
        events_.push_back({tick, noteOff ? 0 : 1, std::move(bytes)});
    }

    // A variable-length quantity: seven bits a byte, high bit on all but the last.
    static void appendLength(std::vector<uint8_t> &out, uint32_t value)
    {
        // Five groups of seven bits hold 32 bits. They are gathered lowest first and written
        // highest first: 1920 splits into 0 and 15 and comes out as 8F 00. The loop runs once even
        // for 0, which still needs its one byte.
        uint8_t groups[5];
        int count = 0;
        do {
            groups[count++] = uint8_t(value & 0x7F);
            value >>= 7;
        } while (value);
        while (count > 1)
            out.push_back(groups[--count] | 0x80);
        out.push_back(groups[0]);
    }

    std::string name_;
    int channel_;
    std::vector<Event> events_;
};

// General MIDI programs (numbered from 0) and drum keys.
constexpr int kSawLead = 81, kWarmPad = 89, kSynthBass = 38, kOverdrive = 29, kCrystal = 98;
// These keys name drums only on MIDI channel 10, which is channel 9 when counted from 0; elsewhere
// they would sound as pitches.
constexpr int kKick = 36, kSnare = 38, kClosedHat = 42, kOpenHat = 46, kCrash = 49, kRide = 51;
constexpr int kLowTom = 45, kMidTom = 47, kHighTom = 50;

enum Chord { Am, F, G, E, Dm, C };

// Bass roots (octave 2) and triads (octave 3-4) of each chord.
int rootOf(Chord c)
{
    switch (c) {
    case Am:
        return 45;
    case F:
        return 41;
    case G:
        return 43;
    case E:
        return 40;
    case Dm:
        return 38;
    case C:
        return 48;
    }
    return 45;
}

// The tones are in rising order, not always from the root: E gives G sharp, B, E. This keeps the
// pad's chords within 53..64, and the arpeggio relies on the order to climb.
std::vector<int> triadOf(Chord c)
{
    switch (c) {
    case Am:
        return {57, 60, 64};
    case F:
        return {53, 57, 60};
    case G:
        return {55, 59, 62};
    case E:
        return {56, 59, 64};
    case Dm:
        return {53, 57, 62};
    case C:
        return {55, 60, 64};
    }
    return {57, 60, 64};
}

struct Tone {
    int key;    // MIDI key, 0 for a rest
    int start;  // in eighths from the bar's start
    int length; // in eighths
};
using Phrase = std::vector<std::vector<Tone>>; // one list of tones a bar

// The verse tune, over Am Am F G | Am Am F E.
const Phrase kVerse = {
    {{76, 0, 2}, {69, 2, 1}, {72, 3, 1}, {76, 4, 2}, {74, 6, 1}, {72, 7, 1}},
    {{71, 0, 1}, {72, 1, 1}, {69, 2, 4}, {64, 6, 2}},
    {{69, 0, 2}, {72, 2, 1}, {77, 3, 3}, {76, 6, 1}, {74, 7, 1}},
    {{74, 0, 2}, {71, 2, 2}, {67, 4, 2}, {71, 6, 2}},
    {{76, 0, 2}, {69, 2, 1}, {72, 3, 1}, {76, 4, 2}, {79, 6, 2}},
    {{81, 0, 3}, {79, 3, 1}, {76, 4, 4}},
    {{77, 0, 2}, {76, 2, 1}, {74, 3, 1}, {72, 4, 2}, {69, 6, 2}},
    {{71, 0, 3}, {68, 3, 1}, {64, 4, 4}},
};
// One chord a bar, and as many as the tune has bars: the section moves on by its chords, so a
// longer tune would run into the next section.
const std::vector<Chord> kVerseChords = {Am, Am, F, G, Am, Am, F, E};

// The chorus tune, higher and broader, over F G Am Am | F G E E.
const Phrase kChorus = {
    {{81, 0, 3}, {79, 3, 1}, {77, 4, 2}, {76, 6, 2}},
    {{79, 0, 3}, {77, 3, 1}, {74, 4, 2}, {79, 6, 2}},
    {{76, 0, 2}, {81, 2, 2}, {84, 4, 4}},
    {{83, 0, 2}, {81, 2, 2}, {76, 4, 4}},
    {{77, 0, 2}, {81, 2, 2}, {84, 4, 3}, {81, 7, 1}},
    {{83, 0, 3}, {81, 3, 1}, {79, 4, 2}, {74, 6, 2}},
    {{76, 0, 2}, {80, 2, 2}, {83, 4, 4}},
    {{76, 0, 8}},
};
const std::vector<Chord> kChorusChords = {F, G, Am, Am, F, G, E, E};

const std::vector<Chord> kBridgeChords = {Dm, Am, Dm, E, Dm, Am, F, E};

// The tracks share one bar counter, which keeps the instruments in step; the section writer alone
// moves it on.
struct Arrangement {
    Track lead{"Lead", 0};
    Track pad{"Pad", 1};
    Track bass{"Bass", 2};
    Track guitar{"Guitar", 3};
    Track sparkle{"Arpeggio", 4};
    Track drums{"Drums", 9};
    int bar = 0; // the next bar to fill

    int Tick(int eighth = 0) const { return bar * kBar + eighth * kEighth; }
};

void playPhrase(Track &track, int firstBar, const Phrase &phrase, int transpose, int velocity)
{
    for (size_t b = 0; b < phrase.size(); ++b)
        for (const Tone &tone : phrase[b]) {
            // Tones on the first and third beats gain 12, those on the other two beats 4, and
            // those between beats nothing: a velocity of 92 becomes 104, 96 or 92. The sum is
            // capped at 127, the largest value a MIDI data byte holds.
            const int accent = tone.start % 4 == 0 ? 12 : tone.start % 2 == 0 ? 4 : 0;
            track.Note((firstBar + int(b)) * kBar + tone.start * kEighth,
                       tone.length * kEighth - 20, tone.key + transpose,
                       std::min(127, velocity + accent));
        }
}

enum class Groove { Sparse, Intro, Drive, Breakdown };

// The bar is a grid of 16 sixteenths, numbered from 0, so beats fall on steps 0, 4, 8 and 12.
// Crash and fill are laid over the groove and do not replace it.
void drumBar(Track &drums, int tick, Groove groove, bool fill, bool crash)
{
    auto hit = [&](int sixteenth, int key, int velocity) {
        // A hit lasts the whole step, so the fill's two snares in a row end and start on the same
        // tick; the track's sort puts the release first.
        drums.Note(tick + sixteenth * kSixteenth, kSixteenth, key, velocity);
    };
    if (crash)
        hit(0, kCrash, 110);
    switch (groove) {
    case Groove::Sparse:
        for (int s = 0; s < 16; s += 4)
            hit(s, kClosedHat, s == 0 ? 90 : 70);
        hit(0, kKick, 100);
        break;
    case Groove::Intro:
        for (int s = 0; s < 16; s += 2)
            hit(s, kClosedHat, s % 4 == 0 ? 90 : 64);
        for (int s = 0; s < 16; s += 4)
            hit(s, kKick, 104);
        break;
    case Groove::Drive:
        for (int s = 0; s < 16; s += 2)
            hit(s, s == 14 ? kOpenHat : kClosedHat, s % 4 == 0 ? 92 : 68);
        // The kicks on steps 0 and 8 are the strong ones at 112; those on 3 and 10 fall off the
        // beat at 96.
        for (int s : {0, 3, 8, 10})
            hit(s, kKick, s % 8 == 0 ? 112 : 96);
        hit(4, kSnare, 110);
        hit(12, kSnare, 112);
        break;
    case Groove::Breakdown:
        for (int s = 0; s < 16; s += 4)
            hit(s, kRide, 76);
        hit(0, kKick, 96);
        hit(12, kSnare, 70);
        break;
    }
    if (fill) { // a run down the toms into the next section
        // The eight hits take steps 8 to 15, the second half of the bar, and swell from 88 to 116.
        const int keys[] = {kSnare, kSnare, kHighTom, kHighTom, kMidTom, kMidTom, kLowTom, kLowTom};
        for (int i = 0; i < 8; ++i)
            hit(8 + i, keys[i], 88 + i * 4);
    }
}

void bassBar(Track &bass, int tick, Chord chord, bool drive)
{
    const int root = rootOf(chord);
    for (int e = 0; e < 8; ++e) {
        // Without drive only the even eighths sound, each held for nearly a full beat (450 ticks);
        // with it all eight sound for 210 ticks.
        if (!drive && e % 2)
            continue;
        // When driving, the fourth and eighth notes jump an octave: over Am the line is 45 45 45
        // 57, twice.
        const int key = drive && (e == 3 || e == 7) ? root + 12 : root;
        bass.Note(tick + e * kEighth, drive ? kEighth - 30 : 2 * kEighth - 30, key,
                  e % 2 ? 92 : 108);
    }
}

// The chord is let go 10 ticks before the bar ends, so tones shared with the next chord are struck
// anew.
void padBar(Track &pad, int tick, Chord chord, int velocity)
{
    for (int key : triadOf(chord))
        pad.Note(tick, kBar - 10, key, velocity);
}

void guitarBar(Track &guitar, int tick, Chord chord)
{
    // Chugging power chords: root and fifth, an accent on each beat.
    const int root = rootOf(chord) + 12;
    // Each eighth sounds for 180 of its 240 ticks; the silence between makes the chug.
    for (int e = 0; e < 8; ++e)
        for (int key : {root, root + 7})
            guitar.Note(tick + e * kEighth, kEighth - 60, key, e % 2 ? 78 : 100);
}

void sparkleBar(Track &track, int tick, Chord chord)
{
    // Rising then falling arpeggio in sixteenths, an octave above the pad.
    const std::vector<int> t = triadOf(chord);
    // Steps 0 to 2 are the triad an octave up and 3 to 5 the same tones another octave higher.
    // Over Am, step 0 is 57 + 12 = 69 and step 5 is 64 + 24 = 88.
    const int order[] = {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5};
    for (int s = 0; s < 16; ++s) {
        const int k = order[s];
        const int key = t[size_t(k % 3)] + 12 * (1 + k / 3);
        track.Note(tick + s * kSixteenth, kSixteenth, key, s % 4 == 0 ? 84 : 64);
    }
}

void section(Arrangement &a, const std::vector<Chord> &chords, Groove groove, bool guitar, bool pad,
             bool sparkle, const Phrase *tune, int transpose)
{
    // Kept for the tune, which is written after the loop has moved the bar counter past the
    // section.
    const int first = a.bar;
    for (size_t i = 0; i < chords.size(); ++i, ++a.bar) {
        const bool last = i + 1 == chords.size();
        // A crash opens the section and a tom fill closes it, save in the sparse groove, which has
        // no fill.
        drumBar(a.drums, a.Tick(), groove, last && groove != Groove::Sparse, i == 0);
        bassBar(a.bass, a.Tick(), chords[i], groove == Groove::Drive || groove == Groove::Intro);
        // The pad steps back from 70 to 54 when the guitar plays.
        if (pad)
            padBar(a.pad, a.Tick(), chords[i], guitar ? 54 : 70);
        if (guitar)
            guitarBar(a.guitar, a.Tick(), chords[i]);
        if (sparkle)
            sparkleBar(a.sparkle, a.Tick(), chords[i]);
    }
    if (tune)
        playPhrase(a.lead, first, *tune, transpose, 92);
}

// Controllers 7, 10 and 91 are volume, pan (64 is the centre) and reverb depth.
void setUp(Track &track, int program, int volume, int pan, int reverb)
{
    track.Program(program);
    track.Controller(7, volume);
    track.Controller(10, pan);
    track.Controller(91, reverb);
}

} // namespace

QByteArray ArenaTheme()
{
    Arrangement a;
    setUp(a.lead, kSawLead, 92, 64, 50);
    setUp(a.pad, kWarmPad, 80, 50, 80);
    setUp(a.bass, kSynthBass, 110, 64, 20);
    setUp(a.guitar, kOverdrive, 76, 84, 30);
    setUp(a.sparkle, kCrystal, 70, 40, 90);
    // The drums get no program change; on their channel the key picks the instrument.
    a.drums.Controller(7, 110);
    a.drums.Controller(91, 40);

    const std::vector<Chord> intro = {Am, Am, F, E};
    section(a, intro, Groove::Sparse, false, true, false, nullptr, 0);
    section(a, intro, Groove::Intro, false, true, true, nullptr, 0);
    for (int round = 0; round < 3; ++round) {
        // Two full rounds of 40 bars (verse twice, chorus twice, bridge), then a third with the
        // choruses alone. With 8 bars of intro and 4 of outro, the closing chord falls on bar 108,
        // counted from 0, about three minutes in.
        if (round < 2) {
            section(a, kVerseChords, Groove::Drive, false, true, false, &kVerse, 0);
            // The repeat of the verse differs only in the second round, where the guitar joins and
            // the tune rises an octave (1 x 12 semitones).
            section(a, kVerseChords, Groove::Drive, round == 1, true, false, &kVerse, round * 12);
        }
        section(a, kChorusChords, Groove::Drive, true, true, false, &kChorus, 0);
        section(a, kChorusChords, Groove::Drive, true, true, true, &kChorus, 0);
        if (round < 2)
            section(a, kBridgeChords, Groove::Breakdown, false, true, true, nullptr, 0);
    }
    section(a, intro, Groove::Intro, true, true, true, nullptr, 0);
    // The last chord rings out over a crash.
    a.drums.Note(a.Tick(), kTicksPerBeat, kCrash, 120);
    a.drums.Note(a.Tick(), kTicksPerBeat, kKick, 120);
    a.bass.Note(a.Tick(), kBar, rootOf(Am), 110);
    padBar(a.pad, a.Tick(), Am, 80);
    a.lead.Note(a.Tick(), kBar, 69, 100);
    for (int key : {57, 64})
        a.guitar.Note(a.Tick(), kBar, key, 100);
    // One beat after the closing chord is released.
    const int end = a.Tick() + kBar + kTicksPerBeat;

    Track tempo("Angel", 0);
    // The division drops the fraction: 60000000 / 144 gives 416666. As four bytes that is 00 06 5B
    // 9A, and the leading zero is cut because the tempo event holds exactly three.
    const uint32_t microsPerBeat = 60000000u / kBeatsPerMinute;
    QByteArray beat;
    AppendBe32(beat, microsPerBeat);
    tempo.Meta(0, 0x51, beat.mid(1));                     // three bytes of tempo
    tempo.Meta(0, 0x58, QByteArray::fromHex("04021808")); // 4/4
    tempo.Meta(0, 0x59, QByteArray::fromHex("0001"));     // A minor
    // The last event sets where a track ends, so this text makes the tempo track outlast the
    // others.
    tempo.Meta(end, 0x01, "Fine");

    // The tempo track comes first, where a file of this format keeps its tempo map and its title.
    const Track *tracks[] = {&tempo, &a.lead, &a.pad, &a.bass, &a.guitar, &a.sparkle, &a.drums};
    QByteArray file("MThd");
    // Six is the size of the three 16-bit fields that follow: format, track count and ticks per
    // beat.
    AppendBe32(file, 6);
    AppendBe16(file, 1); // several tracks played together
    AppendBe16(file, uint16_t(std::size(tracks)));
    AppendBe16(file, kTicksPerBeat);
    for (const Track *track : tracks)
        file.append(track->Chunk());
    return file;
}
