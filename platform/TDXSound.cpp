// Placeholder until the SDL2_mixer implementation lands.
#include "platform/TDXSound.h"
#include "platform/Exceptions.h"
void TWaveCollectionItem::Play(bool) {}
// Each item has its own allocation, so references from Add, Find and operator[] stay valid when
// the vector grows.
static std::vector<std::unique_ptr<TWaveCollectionItem>> placeholderItems;
TWaveCollectionItem &TWaveCollection::Add() { placeholderItems.push_back(std::make_unique<TWaveCollectionItem>()); return *placeholderItems.back(); }
int TWaveCollection::Count() const { return int(placeholderItems.size()); }
// An index outside the list, negative ones included, throws std::out_of_range.
TWaveCollectionItem &TWaveCollection::operator[](int i) { return *placeholderItems.at(i); }
TWaveCollectionItem &TWaveCollection::Find(const QString &name)
{
    // Among names that differ only in case, the item added first wins.
    for (auto &item : placeholderItems)
        if (item->Name.compare(name, Qt::CaseInsensitive) == 0)
            return *item;
    throw EWaveCollectionError(QStringLiteral("Wave '%1' not found").arg(name));
}
void TDXSound::Initialize() {}
void TDXSound::Finalize() {}
bool TDXSound::Initialized() const { return false; }
