/*
 * Switches the whole program between Russian source texts and a loaded translation, keeping the
 * one translator and the current code in function-local statics that Install replaces together.
 */
#include "shell/Language.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace
{
const QString kRussian = QStringLiteral("ru");
const QString kEnglish = QStringLiteral("en");

std::unique_ptr<QTranslator> &installedTranslator()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}
QString &installedCode()
{
    static QString code = kRussian;
    return code;
}
} // namespace

namespace Language
{

QStringList Codes()
{
    return {kRussian, kEnglish};
}

bool Install(const QString &code)
{
    if (!Codes().contains(code))
        return false;
    // Loaded into a local first, so a failed load returns with the former face still installed.
    // For Russian it stays null.
    std::unique_ptr<QTranslator> translator;
    if (code != kRussian) {
        translator = std::make_unique<QTranslator>();
        if (!translator->load(QStringLiteral(":/i18n/krugoboy_%1.qm").arg(code)))
            return false;
    }
    std::unique_ptr<QTranslator> &installed = installedTranslator();
    if (installed)
        QCoreApplication::removeTranslator(installed.get());
    installed = std::move(translator);
    if (installed)
        QCoreApplication::installTranslator(installed.get());
    // Set before the events go out, so a widget that asks Installed() while handling
    // LanguageChange gets the new code.
    installedCode() = code;
    // Qt posts the change to each window; they take it now, not at the next pass
    // of the message loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    return true;
}

QString Installed()
{
    return installedCode();
}

QString OfSystem()
{
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return kRussian;
    // Only the first preference counts: "en-US" gives English, while "de-DE" followed by "en-US"
    // gives Russian.
    const QStringList languages = system.uiLanguages();
    const QString first = languages.isEmpty() ? system.name() : languages.first();
    return QLocale(first).language() == QLocale::English ? kEnglish : kRussian;
}

} // namespace Language
