/*
 * Turns the virtual keys held down into input states, through a table that gives each state a row
 * of key codes. The keys come from a single reader: away from an X server Open installs the
 * window's own, while on one that is left to OpenServerKeys. Until a reader is set, no state is
 * on.
 */
#include "desktop/TKeyboard.h"

#include "desktop/WindowKeyReader.h"
#include "desktop/X11KeyReader.h"

#include <QGuiApplication>
#include <QtEndian>

#include <X11/Xlib.h>

void TKeyboard::LoadAssigns(const QByteArray &block)
{
    // The loop below walks the block without a bounds check, so the size must match exactly; a
    // throw here leaves Assigns untouched.
    if (block.size() != KeyAssignsBlockSize)
        throw EKeyTableError(QStringLiteral("The key table must be %1 bytes long, not %2")
                                 .arg(KeyAssignsBlockSize)
                                 .arg(block.size()));
    const char *bytes = block.constData();
    for (auto &stateSlots : Assigns)
        for (std::int32_t &slot : stateSlots) {
            // Low byte first on any host: 25 00 00 00 in hex gives 37.
            slot = qFromLittleEndian<std::int32_t>(bytes);
            bytes += sizeof(std::int32_t);
        }
}

namespace
{
// The X server the window is on, which need not be the one in $DISPLAY (Qt's
// -display option).
QByteArray windowDisplayName()
{
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        if (Display *display = x11->display())
            return QByteArray(XDisplayString(display));
    return {};
}

bool OnXServer()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}
} // namespace

void TKeyboard::Open(QWidget *window)
{
    if (!OnXServer())
        keyReader_ = std::make_unique<TWindowKeyReader>(window);
}

void TKeyboard::OpenServerKeys(QWidget *window)
{
    // A reader already in place is kept, so one set earlier through SetKeyReader survives this
    // call.
    if (!OnXServer() || keyReader_)
        return;
    auto x11 = std::make_unique<TX11KeyReader>(windowDisplayName());
    if (x11->Open())
        keyReader_ = std::move(x11);
    else
        keyReader_ = std::make_unique<TWindowKeyReader>(window);
}

void TKeyboard::SetKeyReader(std::unique_ptr<TKeyReader> reader)
{
    keyReader_ = std::move(reader);
}

TDXInputStates TKeyboard::ReadStates()
{
    return keyReader_ ? StatesOfKeys(Assigns, keyReader_->KeysDown()) : TDXInputStates();
}

void TKeyboard::Acquire()
{
    if (keyReader_)
        keyReader_->Acquire();
}

TDXInputStates StatesOfKeys(const TKeyAssigns &assigns, const TVirtualKeys &keys)
{
    TDXInputStates states;
    // One held code is enough to turn a state on. Codes outside 1..255 never match, and the range
    // test must precede the cast, which would make -1 a huge index.
    for (std::size_t state = 0; state < assigns.size(); ++state)
        for (std::int32_t code : assigns[state])
            if (code >= 1 && code <= 255 && keys.test(std::size_t(code))) {
                states.set(state);
                break;
            }
    return states;
}
