#include "platform/FrameRenderer.h"

#include "platform/TPictureCollection.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <optional>
#include <span>

namespace FrameRenderer
{
namespace
{

// Two frames drawn at one place with the same image and drawn pixels: the later one
// writes every pixel the earlier one writes, with the same values.
bool sameFramePixels(const DrawItem &a, const DrawItem &b)
{
    return a.image == b.image && a.x == b.x && a.y == b.y && a.width == b.width &&
           a.height == b.height &&
           (a.pattern == b.pattern ||
            a.image->PatternShape(a.pattern) == b.image->PatternShape(b.pattern));
}

size_t placeHash(const DrawItem &item)
{
    size_t h = reinterpret_cast<size_t>(item.image) >> 4;
    h = (h ^ size_t(item.x)) * 0x100000001b3ull;
    h = (h ^ size_t(item.y)) * 0x100000001b3ull;
    h = (h ^ size_t(item.width) ^ (size_t(item.height) << 20)) * 0x100000001b3ull;
    return h ^ (h >> 29);
}

// The frames met so far, walking from the last item back: open addressing on a
// power of two, kept from frame to frame so that a frame allocates nothing.
class LaterFrames
{
  public:
    void Reset(size_t items)
    {
        size_t capacity = 64;
        while (capacity < items * 2)
            capacity *= 2;
        table_.assign(capacity, nullptr);
    }
    // Whether a frame met before repeats `item`; if none does, `item` is noted.
    bool Repeated(const DrawItem &item)
    {
        const size_t mask = table_.size() - 1;
        for (size_t at = placeHash(item) & mask;; at = (at + 1) & mask) {
            if (!table_[at]) {
                table_[at] = &item;
                return false;
            }
            if (sameFramePixels(*table_[at], item))
                return true;
        }
    }

  private:
    std::vector<const DrawItem *> table_;
};

} // namespace

void VisibleItems(const FrameDrawing &frame, const QRect &surface, std::vector<DrawItem> &visible)
{
    const std::span<const DrawItem> items = frame.Items();
    thread_local LaterFrames later;
    thread_local std::vector<size_t> kept;
    thread_local std::vector<QRect> opaqueLater;
    later.Reset(items.size());
    kept.clear();
    opaqueLater.clear();
    for (size_t i = items.size(); i-- > 0;) {
        const DrawItem &item = items[i];
        // A frame drawn again later at the same place with the same pixels.
        if (item.kind == DrawItem::Kind::Frame && item.image && later.Repeated(item))
            continue;
        const QRect extent = item.Extent(surface);
        if (extent.isEmpty())
            continue;
        if (std::any_of(opaqueLater.begin(), opaqueLater.end(),
                        [&](const QRect &r) { return r.contains(extent); }))
            continue;
        kept.push_back(i);
        if (item.Opaque()) {
            if (extent.contains(surface))
                break; // nothing drawn before it shows
            opaqueLater.push_back(extent);
        }
    }
    // Assigned in place: the items' storage (a floor's map) is reused, so that a
    // frame allocates nothing here either.
    visible.resize(kept.size());
    auto to = visible.begin();
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        *to++ = items[*it];
}

bool CoversSurface(const std::vector<DrawItem> &items, const QRect &surface)
{
    return !items.empty() && items.front().Opaque() &&
           items.front().Extent(surface).contains(surface);
}

namespace
{

// Joins rectangles whose joint bounds waste little, so that a frame is painted in a
// few rectangles, each item once per rectangle.
void addJoined(std::vector<QRect> &areas, QRect area)
{
    if (area.isEmpty())
        return;
    constexpr long long Slack = 2048; // pixels painted twice rather than another pass
    auto size = [](const QRect &r) { return (long long)r.width() * r.height(); };
    for (bool joined = true; joined;) {
        joined = false;
        for (auto it = areas.begin(); it != areas.end(); ++it) {
            const QRect both = it->united(area);
            if (size(both) <= size(*it) + size(area) + Slack) {
                area = both;
                areas.erase(it);
                joined = true;
                break;
            }
        }
    }
    areas.push_back(area);
}

} // namespace

namespace
{

// A frame of the same sheet at the same place in place of another: only where
// the two frames differ (nothing when they are alike); no answer for any other
// change.
std::optional<QRect> otherFrameInPlace(const DrawItem &before, const DrawItem &after,
                                       const QRect &surface)
{
    constexpr long long kFar = 1 << 20; // far outside any surface: left to the extents
    if (before.kind != DrawItem::Kind::Frame || after.kind != DrawItem::Kind::Frame ||
        before.image != after.image || !before.image || before.x != after.x ||
        before.y != after.y || before.width != after.width || before.height != after.height ||
        before.x < -kFar || before.x > kFar || before.y < -kFar || before.y > kFar)
        return std::nullopt;
    const std::optional<QRect> differ =
        before.image->PatternDifference(before.pattern, after.pattern, after.width, after.height);
    if (!differ)
        return std::nullopt;
    return differ->translated(int(after.x), int(after.y)) & surface;
}

} // namespace

std::vector<QRect> Changed(const std::vector<DrawItem> &before, const std::vector<DrawItem> &after,
                           const QRect &surface)
{
    // A pixel that no differing item touches is painted by the same items in the same
    // order both times.
    std::vector<QRect> changed;
    if (before.size() == after.size()) {
        for (size_t i = 0; i < after.size(); ++i)
            if (!(before[i] == after[i])) {
                if (const std::optional<QRect> only =
                        otherFrameInPlace(before[i], after[i], surface)) {
                    if (!only->isEmpty())
                        addJoined(changed, *only);
                    continue;
                }
                addJoined(changed, before[i].Extent(surface));
                addJoined(changed, after[i].Extent(surface));
            }
        return changed;
    }
    size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    for (size_t i = head; i < before.size() - tail; ++i)
        addJoined(changed, before[i].Extent(surface));
    for (size_t i = head; i < after.size() - tail; ++i)
        addJoined(changed, after[i].Extent(surface));
    return changed;
}

void Paint(const std::vector<DrawItem> &items, QImage &target, const std::vector<QRect> &areas)
{
    if (areas.empty())
        return;
    QPainter painter(&target);
    Paint(items, painter, target.rect(), areas);
}

void Paint(const std::vector<DrawItem> &items, QPainter &painter, const QRect &surface,
           const std::vector<QRect> &areas)
{
    for (const QRect &area : areas) {
        painter.setClipRect(area);
        for (const DrawItem &item : items)
            if (item.Extent(surface).intersects(area))
                item.Paint(painter, surface, area);
    }
}

} // namespace FrameRenderer
