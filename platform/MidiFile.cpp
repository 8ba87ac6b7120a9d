/*
 * Checks that a Standard MIDI File can be played and measures its length in ticks, keeping none of
 * its events. readFile checks the header, then steps through the chunks and hands each track to
 * walkTrack in a reader bounded to that chunk. A defect found at any depth is thrown as a Failure,
 * which ReadMidiFile turns into an empty result and a message.
 */
#include "platform/MidiFile.h"

#include <algorithm>
#include <limits>

namespace
{

constexpr qsizetype HeaderChunkBytes = 14; // "MThd", its length 6, then six bytes
constexpr int MostTracks = 128;            // the synthesizer keeps no more
constexpr qint64 LongestTicks = std::numeric_limits<int>::max();

// Big-endian reads over a byte range; every read says whether the bytes were there.
class ByteReader
{
  public:
    // Borrows the bytes, which must outlive the reader. A copy reads the same bytes but has a
    // position of its own.
    ByteReader(const uchar *data, qsizetype size) : data_(data), size_(size) {}

    qsizetype Remaining() const { return size_ - pos_; }
    const uchar *Here() const { return data_ + pos_; }

    bool Byte(uint &value)
    {
        if (Remaining() < 1)
            return false;
        value = data_[pos_++];
        return true;
    }
    bool Word(uint &value)
    {
        uint high = 0, low = 0;
        // Tested before anything is read, so a refused Word leaves both the position and `value`
        // as they were; Long does the same.
        if (Remaining() < 2)
            return false;
        Byte(high);
        Byte(low);
        value = (high << 8) | low;
        return true;
    }
    bool Long(quint32 &value)
    {
        uint high = 0, low = 0;
        if (Remaining() < 4)
            return false;
        Word(high);
        Word(low);
        value = (quint32(high) << 16) | low;
        return true;
    }
    // A variable-length quantity: at most four bytes of seven bits each.
    bool Quantity(quint32 &value)
    {
        // A set high bit means that another byte follows: 0x81 0x48 gives (1 << 7) | 0x48 = 200.
        // Four bytes hold 28 bits, so the largest value is 0x0FFFFFFF. A fourth byte that still
        // has the high bit set is refused, and the bytes read by then stay consumed.
        value = 0;
        for (int i = 0; i < 4; ++i) {
            uint byte = 0;
            if (!Byte(byte))
                return false;
            value = (value << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0)
                return true;
        }
        return false;
    }
    bool Skip(qsizetype count)
    {
        if (count < 0 || count > Remaining())
            return false;
        pos_ += count;
        return true;
    }

  private:
    const uchar *data_;
    qsizetype size_;
    qsizetype pos_ = 0;
};

struct Failure {
    QString problem;
};

[[noreturn]] void fail(const QString &problem)
{
    throw Failure{problem};
}

QString hex(uint byte)
{
    return QStringLiteral("0x%1").arg(byte, 2, 16, QLatin1Char('0'));
}

// The lengths that the synthesizer insists on for the meta events it reads; -1: any.
int requiredMetaLength(uint type)
{
    // These lengths are compared exactly, so a longer event is refused as well as a shorter one.
    switch (type) {
    case 0x2F:
        return 0; // End of Track
    case 0x51:
        return 3; // Set Tempo
    case 0x54:
        return 5; // SMPTE Offset
    case 0x58:
        return 4; // Time Signature
    case 0x59:
        return 2; // Key Signature
    default:
        return -1;
    }
}

// Walks one track's events and returns the tick of its End of Track.
qint64 walkTrack(ByteReader track, int number)
{
    const QString where = QStringLiteral("track %1: ").arg(number);
    qint64 ticks = 0;
    uint runningStatus = 0; // 0: none in effect
    // Leaves only by the return at End of Track or by fail(). Each turn reads at least one byte,
    // so it cannot run forever.
    for (;;) {
        if (track.Remaining() == 0)
            fail(where + QStringLiteral("it ends without an End of Track event"));
        quint32 delta = 0;
        if (!track.Quantity(delta))
            fail(where + QStringLiteral("a delta time is cut off or longer than four bytes"));
        ticks += delta;

        uint status = 0;
        if (!track.Byte(status))
            fail(where + QStringLiteral("an event is cut off"));
        int dataBytesRead = 0;
        // A byte below 0x80 is data, so the event borrows the last channel status. After 90 3C 40,
        // the bytes 00 3E 40 are a delta of 0 and another 0x90 event, whose first data byte, 3E,
        // has been read here.
        if (status < 0x80) {
            if (runningStatus == 0)
                fail(where + QStringLiteral("a data byte has no status byte before it"));
            dataBytesRead = 1; // that byte was the event's first data byte
            status = runningStatus;
        }

        if (status == 0xFF) {
            runningStatus = 0; // meta events cancel running status
            uint type = 0;
            quint32 length = 0;
            // If the type byte itself is missing, the message shows type 0x00. The bound on length
            // is what lets the code below look at the event's bytes and skip them without further
            // checks.
            if (!track.Byte(type) || !track.Quantity(length) || length > quint32(track.Remaining()))
                fail(where + QStringLiteral("meta event %1 is cut off").arg(hex(type)));
            const int required = requiredMetaLength(type);
            if (required >= 0 && length != quint32(required))
                fail(where + QStringLiteral("meta event %1 has the wrong length").arg(hex(type)));
            // Safe to index only after the length check above, which has made sure that a tempo
            // event has exactly three bytes.
            if (type == 0x51 && track.Here()[0] == 0 && track.Here()[1] == 0 &&
                track.Here()[2] == 0)
                fail(where + QStringLiteral("a tempo of zero"));
            track.Skip(length);
            if (type == 0x2F)
                return ticks; // bytes after the End of Track are ignored, as the synthesizer does
        } else if (status == 0xF0) {
            runningStatus = 0; // so do system exclusive events
            quint32 length = 0;
            // Skip refuses a length beyond the end of the track, so no separate comparison is
            // needed.
            if (!track.Quantity(length) || !track.Skip(length))
                fail(where + QStringLiteral("a system exclusive event is cut off"));
        } else if (status > 0xF0) {
            // Takes in 0xF1 to 0xFE, as 0xFF and 0xF0 were dealt with above.
            fail(where +
                 QStringLiteral("status byte %1 cannot be played from a file").arg(hex(status)));
        } else {
            // Only 0x80 to 0xEF get here, so running status is a channel status or 0.
            runningStatus = status;
            const uint kind = status & 0xF0;
            // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other
            // channel messages two. Under running status that one byte has already been read, and
            // the loop below does not run.
            const int dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            for (int i = dataBytesRead; i < dataBytes; ++i) {
                uint data = 0;
                if (!track.Byte(data))
                    fail(where + QStringLiteral("an event is cut off"));
                if (data >= 0x80)
                    fail(where +
                         QStringLiteral("an event's data byte %1 is out of range").arg(hex(data)));
            }
        }
    }
}

MidiFileInfo readFile(const QByteArray &bytes)
{
    ByteReader file(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size());
    // With 14 bytes present, the fixed header reads below cannot fail, which is why their results
    // are not tested.
    if (bytes.size() < HeaderChunkBytes)
        fail(QStringLiteral("it is too short to hold a MIDI header"));
    if (!bytes.startsWith("MThd"))
        fail(QStringLiteral("it does not begin with a MIDI header"));
    file.Skip(4);
    quint32 headerLength = 0;
    file.Long(headerLength);
    if (headerLength < 6)
        fail(QStringLiteral("its header is too short"));
    if (headerLength > 6)
        fail(QStringLiteral("headers longer than six bytes cannot be played"));

    MidiFileInfo info;
    uint format = 0, tracks = 0, division = 0;
    file.Word(format);
    file.Word(tracks);
    file.Word(division);
    if (format > 2)
        fail(QStringLiteral("format %1 is unknown").arg(format));
    if (tracks == 0)
        fail(QStringLiteral("it has no tracks"));
    if (format == 0 && tracks != 1)
        fail(QStringLiteral("a format 0 file holds exactly one track, not %1").arg(tracks));
    if (tracks > uint(MostTracks))
        fail(QStringLiteral("%1 tracks are more than the %2 that can be played")
                 .arg(tracks)
                 .arg(MostTracks));
    // The top bit marks SMPTE timing. Once this and the zero test have passed, the division is 1
    // to 32767 ticks per quarter note.
    if (division & 0x8000)
        fail(QStringLiteral("SMPTE time division cannot be played"));
    if (division == 0)
        fail(QStringLiteral("its time division is zero"));
    info.Format = int(format);
    info.TrackCount = int(tracks);
    info.TicksPerQuarter = int(division);

    int tracksRead = 0;
    // Counts only MTrk chunks and stops at the number the header gives, so whatever follows the
    // last track is not looked at.
    while (tracksRead < info.TrackCount) {
        // Eight bytes are a chunk's name and length, so the Skip and Long below cannot fail.
        if (file.Remaining() < 8)
            fail(QStringLiteral("track %1 is missing or cut off").arg(tracksRead + 1));
        const QByteArray id(reinterpret_cast<const char *>(file.Here()), 4);
        file.Skip(4);
        quint32 length = 0;
        file.Long(length);
        for (char c : id)
            if (uchar(c) >= 0x80)
                fail(QStringLiteral("a chunk has a name that is not plain text"));
        // Must come before walkTrack, whose reader is given `length` bytes without a check of its
        // own.
        if (length > quint64(file.Remaining()))
            fail(QStringLiteral("a chunk runs past the end of the file"));
        if (id == "MTrk") {
            ++tracksRead;
            // walkTrack gets its own reader, so `file` stays at the start of the chunk's data and
            // the Skip below passes the whole chunk, even when End of Track came early. tracksRead
            // is already raised, so messages count tracks from 1.
            const qint64 ticks = walkTrack(ByteReader(file.Here(), length), tracksRead);
            // The file is as long as its longest track: tracks ending at ticks 960 and 1920 give
            // 1920.
            info.LengthTicks = std::max(info.LengthTicks, ticks);
        }
        file.Skip(length); // chunks of other kinds are skipped, as the standard asks
    }
    // Ticks are added up in 64 bits, so an overlong file is seen here instead of wrapping round.
    if (info.LengthTicks > LongestTicks)
        fail(QStringLiteral("it is too long to be played"));
    return info;
}

} // namespace

std::optional<MidiFileInfo> ReadMidiFile(const QByteArray &bytes, QString *problem)
{
    try {
        return readFile(bytes);
    } catch (const Failure &failure) {
        // Callers may pass null when they do not want the reason; on success *problem is left
        // untouched.
        if (problem)
            *problem = failure.problem;
        return std::nullopt;
    }
}
