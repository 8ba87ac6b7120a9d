/*
 * Runs the match core one frame at a time for a rollback session, and packs match settings into a
 * handler event and back. Advance runs the frame's handlers, then the frame itself, and gathers
 * the events of both into one list. With a session attached, its running frame number keys two
 * maps: the sounds that frame has started so far, and the match as its latest run left it.
 * Confirmed clears entries from both once a frame is final.
 */
#include "net/MatchGame.h"

#include "net/MatchWire.h"
#include <algorithm>

namespace net
{

HandlerEvent RunEvent(const MatchSettings &s)
{
    HandlerEvent e;
    e.code = EventCode::Run;
    // One bit for each flag, at the places SettingsOf tests: both sides playing with blue as a
    // computer gives 1 + 2 + 8 = 11.
    e.flags = std::uint8_t((s.redPlays ? 1 : 0) | (s.bluePlays ? 2 : 0) | (s.redComputer ? 4 : 0) |
                           (s.blueComputer ? 8 : 0));
    e.text = {s.fragLimit.toStdString(), s.redName.toStdString(), s.blueName.toStdString()};
    return e;
}

MatchSettings SettingsOf(const HandlerEvent &run)
{
    // Filled by position, so this order must follow the fields of MatchSettings as well as the
    // texts and bits of RunEvent.
    return {QString::fromStdString(run.text[0]),
            QString::fromStdString(run.text[1]),
            QString::fromStdString(run.text[2]),
            bool(run.flags & 1),
            bool(run.flags & 2),
            bool(run.flags & 4),
            bool(run.flags & 8)};
}

void CoreHandlers::RunHandler(const HandlerEvent &event)
{
    try {
        if (event.code == EventCode::Run)
            match_.StartMatch(SettingsOf(event));
        else
            match_.Call(event.code);
    } catch (const std::exception &) {
        // As in the window: the handler ends at the failing step (a frag limit
        // that is not a number), and the match goes on from there on both peers.
    }
}

MatchGame::MatchGame(MatchCore &match, HandlerRunner &handlers, QImage *surface)
    : match_(match), handlers_(handlers), surface_(surface)
{
}

MatchGame::MatchGame(MatchCore &match, HandlerRunner &handlers, FrameDrawing &drawing)
    : match_(match), handlers_(handlers), surface_(nullptr), drawing_(&drawing)
{
}

std::any MatchGame::Save() const
{
    return match_.Save();
}

void MatchGame::Restore(const std::any &snapshot)
{
    match_.Restore(std::any_cast<const Snapshot &>(snapshot));
    // Taken here so that what the restore caused is reported on its own, not among the events of
    // the next run.
    const MatchEvents events = match_.TakeEvents();
    if (OnEvents)
        OnEvents(events);
}

std::uint64_t MatchGame::Checksum(const std::any &snapshot) const
{
    return std::any_cast<const Snapshot &>(snapshot).Checksum();
}

void MatchGame::Advance(const FrameInput &input, bool draw)
{
    for (Side side : {Red, Blue})
        if (input.events[side])
            handlers_.RunHandler(*input.events[side]);
    // The handlers' events (a window's handlers have played their own already).
    MatchEvents events = match_.TakeEvents();
    const auto add = [&events](MatchEvents more) {
        events.insert(events.end(), more.begin(), more.end());
    };
    if (match_.Display().timerOn && (!PlayAreaReady || PlayAreaReady())) {
        if (draw && drawing_) {
            drawing_->Clear();
            add(match_.Frame(input.states, input.lagCount, *drawing_));
        } else {
            add(match_.Frame(input.states, input.lagCount, draw ? surface_ : nullptr));
        }
    }
    if (session_)
        markStartedBefore(session_->RunningFrame(), events);
    if (OnEvents)
        OnEvents(events);
    // A frame run again overwrites its entry, so Confirmed hands out the corrected match. The
    // match is saved even when the timer kept the frame from running, and only if someone listens.
    if (OnConfirmed && session_)
        afterRun_[session_->RunningFrame()] = match_.Save();
}

void MatchGame::markStartedBefore(std::int64_t frame, MatchEvents &events)
{
    // The n-th sound of a name in this run is one the frame's earlier runs
    // started when they started at least n of that name.
    std::vector<QString> &started = started_[frame];
    std::vector<QString> thisRun;
    for (MatchEvent &e : events) {
        if (e.kind != MatchEvent::Kind::Sound)
            continue;
        thisRun.push_back(e.sound);
        const auto count = [&e](const std::vector<QString> &sounds) {
            return std::count(sounds.begin(), sounds.end(), e.sound);
        };
        // Say an earlier run started one sound and this run starts it twice: the first gives 1 <=
        // 1 and is marked, the second gives 2 <= 1, stays unmarked and is added to the list.
        e.startedBefore = count(thisRun) <= count(started);
        if (!e.startedBefore)
            started.push_back(e.sound);
    }
}

std::vector<std::uint8_t> MatchGame::EncodeState(const std::any &snapshot) const
{
    return EncodeMatch(std::any_cast<const Snapshot &>(snapshot));
}

std::optional<std::any> MatchGame::DecodeState(std::span<const std::uint8_t> bytes) const
{
    std::optional<Snapshot> s = DecodeMatch(bytes);
    if (!s)
        return std::nullopt;
    return std::any(std::move(*s));
}

void MatchGame::Confirmed(std::int64_t frame, const FrameInput &input)
{
    // Comes before the lookup, so the sounds are dropped even when no match was kept for this
    // frame.
    started_.erase(started_.begin(), started_.upper_bound(frame));
    auto it = afterRun_.find(frame);
    if (it == afterRun_.end())
        return;
    if (OnConfirmed)
        OnConfirmed(frame, input, it->second);
    // Only after the call, which still reads the entry. Older frames go with it.
    afterRun_.erase(afterRun_.begin(), std::next(it));
}

} // namespace net
