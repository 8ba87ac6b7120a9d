#pragma once
// A match as bytes, for a process that joins a running match (a peer coming
// back, a watcher): every field of the snapshot in a fixed little-endian
// layout, and back. Reading trusts nothing: counts, texts and numbers are
// bounded, a number that is not finite is refused, and the match itself then
// refuses sprites it could not have saved.
#include "core/Snapshot.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace net
{

std::vector<std::uint8_t> EncodeMatch(const Snapshot &snapshot);
std::optional<Snapshot> DecodeMatch(std::span<const std::uint8_t> bytes);

// What the window shows beside the match, as handlers left it: a Welcome's view.
namespace MatchView
{
inline constexpr std::uint8_t MenuShown = 1;  // the menu is up (before a start, after Escape)
inline constexpr std::uint8_t ArenaReady = 2; // the play area was set up by a match start
inline constexpr std::uint8_t SoundReady = 4; // the sound device was started
} // namespace MatchView

} // namespace net
