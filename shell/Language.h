#pragma once
// The face of the interface: Russian, the game's own texts, or English through
// Qt's translation of them.
#include <QString>
#include <QStringList>

namespace Language
{

// The faces there are, by their codes ("ru" first: the game's own).
QStringList Codes();

// Installs the translation of the face `code` ("ru" or "en") for the whole
// program, in place of any installed before; false, and nothing changed, for
// an unknown code. Russian needs no translation: installing it removes
// English. Widgets built after it show the face; those shown already are told
// by Qt's LanguageChange event.
bool Install(const QString &code);

// The face now installed.
QString Installed();

// The face the system's locale asks for: English where its first language for
// the interface is English, Russian for every other locale and for none set
// (C or POSIX).
QString OfSystem();

} // namespace Language
