/*
 * Keeps the program's title, its request to end and its error reporting in file-local variables.
 * Guarded runs a handler and passes a caught error to ShowException, which counts itself as open
 * while the reporter or message box runs.
 */
#include "desktop/Application.h"

#include "platform/Exceptions.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <utility>

namespace
{
QString title;
Application::ErrorReporter reporter;
bool terminating = false;
int boxesOpen = 0;
} // namespace

void Application::SetTitle(const QString &t)
{
    title = t;
}

const QString &Application::Title()
{
    return title;
}

bool Application::Terminating()
{
    return terminating;
}

void Application::CancelTerminate()
{
    terminating = false;
    // Drops the queued quit, together with any other queued call to the application object.
    if (auto *app = QCoreApplication::instance())
        QCoreApplication::removePostedEvents(app, QEvent::MetaCall);
}

void Application::Terminate()
{
    terminating = true;
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

Application::ErrorReporter Application::SetErrorReporter(ErrorReporter r)
{
    return std::exchange(reporter, std::move(r));
}

QString Application::ErrorBoxText(const QString &message)
{
    // "Failed" and "Failed?" gain a full stop; "Failed!" does not, as "!" codes below it.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void Application::ShowException(const QString &message)
{
    const QString text = ErrorBoxText(message);
    // A count, not a flag, so a second error reported during a box does not end the first one's
    // state.
    ++boxesOpen;
    if (reporter)
        reporter(title, text);
    else
        QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
    --boxesOpen;
}

bool Application::ReportingError()
{
    return boxesOpen > 0;
}

void Application::Guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const Exception &e) {
        ShowException(e.Message());
    } catch (const std::exception &e) {
        ShowException(QString::fromUtf8(e.what()));
    }
}
