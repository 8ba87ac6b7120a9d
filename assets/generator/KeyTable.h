#pragma once
#include <QByteArray>

// The players' key bindings as the window stores them: 36 input states of three
// slots each, every slot a little-endian signed 32-bit virtual-key code (0 empty).
QByteArray KeyTableBlock();
