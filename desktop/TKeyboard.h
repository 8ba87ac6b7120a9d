#pragma once
// The keyboard device: which keys are down, turned into input states by the key
// table, three virtual-key slots for each state.
#include "platform/Exceptions.h"
#include "platform/InputDevice.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>

class QWidget;

KRUG_DECLARE_EXCEPTION(EKeyTableError);

constexpr int KeySlotCount = 3;
// Slot codes are Windows virtual keys; 0 marks an empty slot, and only 1..255 count.
using TKeyAssigns = std::array<std::array<std::int32_t, KeySlotCount>, InputStateCount>;
// Stored form of the table: every slot as 4 little-endian bytes, state by state.
constexpr int KeyAssignsBlockSize = InputStateCount * KeySlotCount * 4;

class TKeyboard : public TInputDevice
{
  public:
    TKeyAssigns Assigns{};

    // Takes the table from its stored block; raises EKeyTableError for a block
    // of the wrong size and leaves the table as it was.
    void LoadAssigns(const QByteArray &block);

    // Chooses where keys are read: the X server's keyboard when the window is on
    // an X server that answers, the window's own key events otherwise. On an X
    // server the choice waits for OpenServerKeys (its connection of its own takes
    // milliseconds to set up, which the window's start need not wait for); until
    // then no key is down.
    void Open(QWidget *window);
    void OpenServerKeys(QWidget *window);
    // Puts another key reader in place (tests, other key sources).
    void SetKeyReader(std::unique_ptr<TKeyReader> reader);
    TKeyReader *KeyReader() const { return keyReader_.get(); }

    TDXInputStates ReadStates() override;
    void Acquire() override;

  private:
    std::unique_ptr<TKeyReader> keyReader_; // none: no key is ever down
};

// The states whose slots hold a key that is down.
TDXInputStates StatesOfKeys(const TKeyAssigns &assigns, const TVirtualKeys &keys);
