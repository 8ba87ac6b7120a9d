/*
 * Writes a run as JSON lines, one for each frame or handler, describing the match and window after
 * it. Built has to come first: without a match describe gives an empty object, and empty lines are
 * not written. Sounds and sprites pile up through callbacks while the event runs, and describe
 * moves them into the line. A line is written at once, or handed out and written later, when it
 * gets its frame number.
 */
#include "shell/FrameTrace.h"

#include "core/MatchState.h"

#include <QJsonDocument>

namespace
{

QString colourName(const QColor &c)
{
    if (c == QColor(255, 0, 0))
        return QStringLiteral("clRed");
    if (c == QColor(0, 0, 255))
        return QStringLiteral("clBlue");
    if (c == QColor(128, 0, 0))
        return QStringLiteral("clMaroon");
    return c.name();
}

} // namespace

bool FrameTrace::Open(const QString &path, QString &error)
{
    return file_.Open(path, error);
}

// Keeps pointers into the window and leaves a callback holding this in its engine, so both must
// live while frames run. The panels' order here is their order in the line.
void FrameTrace::Built(TfmMain &window)
{
    match_ = &window.Match;
    panels_ = {window.pnMenu, window.pnOptions, window.pnSound, window.pnAbout, window.pnWinner};
    window.Match.Engine().OnDrawn = [this](const TSprite &s) {
        QJsonObject sprite;
        sprite["class"] = QString::fromLatin1(s.ClassName());
        const SpriteBounds b = s.BoundsRect();
        sprite["x"] = double(b.Left);
        sprite["y"] = double(b.Top);
        sprite["frame"] = double(s.DrawnFrame());
        sprites_.append(sprite);
    };
}

void FrameTrace::BeforeFrame(std::int32_t)
{
    sounds_ = {};
    sprites_ = {};
}

void FrameTrace::AfterFrame()
{
    ++frames_;
    write(QStringLiteral("frame"), true);
}

void FrameTrace::AfterHandler(const QString &handler)
{
    write(handler, false);
}

void FrameTrace::SoundPlayed(const QString &name, bool heard)
{
    QJsonObject sound;
    sound["name"] = name;
    sound["heard"] = heard;
    sounds_.append(sound);
}

QJsonObject FrameTrace::FrameLine()
{
    return describe(QStringLiteral("frame"), true);
}

// The number is given at writing, so a frame run three times and written once takes one number.
void FrameTrace::WriteFrameLine(QJsonObject line, const QJsonObject &net)
{
    if (!file_.IsOpen() || file_.Failed() || line.isEmpty())
        return;
    line["frame"] = double(++frames_);
    line["net"] = net;
    file_.Write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    file_.Flush();
}

// Uses the present number without raising it: after frame 7 the line says 7. It must be written
// before the next frame's line.
void FrameTrace::WriteHandlerLine(QJsonObject line)
{
    if (!file_.IsOpen() || file_.Failed() || line.isEmpty())
        return;
    line["frame"] = double(frames_);
    file_.Write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    file_.Flush();
}

void FrameTrace::write(const QString &event, bool withSprites)
{
    if (!file_.IsOpen() || file_.Failed())
        return;
    QJsonObject o = describe(event, withSprites);
    if (o.isEmpty())
        return;
    o["frame"] = double(frames_);
    file_.Write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
    file_.Flush();
}

QJsonObject FrameTrace::describe(const QString &event, bool withSprites)
{
    if (!match_)
        return {};
    QJsonObject o;
    o["event"] = event;
    struct Field {
        QJsonObject &o;
        void operator()(const char *name, bool v, Traced t) { put(name, v ? 1 : 0, t); }
        void operator()(const char *name, double v, Traced t) { put(name, v, t); }
        void operator()(const char *name, std::int32_t v, Traced t) { put(name, v, t); }
        void operator()(const char *name, std::uint32_t v, Traced t) { put(name, double(v), t); }
        void operator()(const char *name, const QString &v, Traced t) { put(name, v, t); }
        void put(const char *name, const QJsonValue &v, Traced t)
        {
            if (t == Traced::Yes)
                o[QLatin1String(name)] = v;
        }
    };
    ForEachField(match_->State(), Field{o});
    // The captions as the rules set them, whichever face shows them; the banner
    // and the timer as the window shows them after the events.
    const MatchDisplay &display = match_->Display();
    o["lbRed"] = display.lbRed;
    o["lbBlue"] = display.lbBlue;
    o["lbRedN"] = display.lbRedN;
    o["lbBlueN"] = display.lbBlueN;
    QJsonObject banner;
    banner["caption"] = display.bannerCaption;
    // fromRgb makes an opaque colour, which the comparisons in colourName need.
    banner["colour"] = colourName(QColor::fromRgb(display.bannerColour));
    banner["size"] = display.bannerSize;
    o["banner"] = banner;
    o["timer"] = display.timerOn ? QStringLiteral("on") : QStringLiteral("off");
    QJsonArray panels;
    // isHidden asks about the panel's own state, so a panel left open still counts while the whole
    // window is hidden.
    for (const QWidget *panel : panels_)
        if (!panel->isHidden())
            panels.append(panel->objectName());
    o["panels"] = panels;
    o["sounds"] = sounds_;
    if (withSprites)
        o["sprites"] = sprites_;
    // Cleared for handler lines too, so sprites drawn during a handler do not reach a later line.
    sounds_ = {};
    sprites_ = {};
    return o;
}
