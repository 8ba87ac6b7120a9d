#include "desktop/MediaLibraries.h"

#include "desktop/MediaFunctions.h"

#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <utility>
#include <vector>

namespace media
{
#define KRUG_MEDIA_POINTER(name) decltype(&::name) name = nullptr;
KRUG_SDL_FUNCTIONS(KRUG_MEDIA_POINTER)
KRUG_MIXER_FUNCTIONS(KRUG_MEDIA_POINTER)
KRUG_SYNTH_FUNCTIONS(KRUG_MEDIA_POINTER)
#undef KRUG_MEDIA_POINTER
void (*omp_set_num_threads)(int) = nullptr;
} // namespace media

namespace MediaLibraries
{
namespace
{

// The libraries' names as the dynamic linker knows them, for the major versions
// whose headers the game is built with.
constexpr const char *SdlLibrary = "libSDL2-2.0.so.0";
constexpr const char *MixerLibrary = "libSDL2_mixer-2.0.so.0";
constexpr const char *SynthLibrary = "libfluidsynth.so.3";
constexpr const char *OpenMpLibrary = "libgomp.so.1";

std::mutex lock;
std::condition_variable changed;
bool heldBack = false;
bool tried = false; // Require has run to its end once
bool loaded = false;
QString failure;
struct Deferred {
    QPointer<QObject> context;
    std::function<void()> call;
};
std::vector<Deferred> deferred;

void *open(const char *name, QString &problem)
{
    // Never closed: SDL's threads and the mixer's hooks live to the process's end.
    void *library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        problem = QString::fromLocal8Bit(dlerror());
    return library;
}

template <typename Function>
bool take(void *library, const char *name, Function &into, QString &problem)
{
    into = reinterpret_cast<Function>(dlsym(library, name));
    if (!into && problem.isEmpty())
        problem = QStringLiteral("no function %1").arg(QString::fromLatin1(name));
    return into != nullptr;
}

QString load()
{
    QString problem;
    void *sdl = open(SdlLibrary, problem);
    void *mixer = sdl ? open(MixerLibrary, problem) : nullptr;
    void *synth = mixer ? open(SynthLibrary, problem) : nullptr;
    if (!synth)
        return problem;
    bool whole = true;
#define KRUG_TAKE(library, name) whole = take(library, #name, media::name, problem) && whole;
#define KRUG_TAKE_SDL(name) KRUG_TAKE(sdl, name)
#define KRUG_TAKE_MIXER(name) KRUG_TAKE(mixer, name)
#define KRUG_TAKE_SYNTH(name) KRUG_TAKE(synth, name)
    KRUG_SDL_FUNCTIONS(KRUG_TAKE_SDL)
    KRUG_MIXER_FUNCTIONS(KRUG_TAKE_MIXER)
    KRUG_SYNTH_FUNCTIONS(KRUG_TAKE_SYNTH)
#undef KRUG_TAKE_SYNTH
#undef KRUG_TAKE_MIXER
#undef KRUG_TAKE_SDL
#undef KRUG_TAKE
    // The synthesizer loads its soundfont through OpenMP where it is built with it.
    if (void *openMp = dlopen(OpenMpLibrary, RTLD_NOW | RTLD_NOLOAD))
        media::omp_set_num_threads =
            reinterpret_cast<void (*)(int)>(dlsym(openMp, "omp_set_num_threads"));
    return whole ? QString() : problem;
}

// Under the lock: the calls that waited go to their threads' event loops.
void postDeferred()
{
    for (Deferred &waiting : deferred)
        if (waiting.context)
            QMetaObject::invokeMethod(waiting.context, std::move(waiting.call),
                                      Qt::QueuedConnection);
    deferred.clear();
}

} // namespace

bool Require(QString *reason)
{
    // Holding the lock through the loading makes a second caller wait for it.
    std::lock_guard guard(lock);
    if (!tried) {
        failure = load();
        loaded = failure.isEmpty();
        if (!loaded)
            failure = QStringLiteral("the sound libraries cannot be loaded: %1").arg(failure);
        tried = true;
        heldBack = false;
        postDeferred();
        changed.notify_all();
    }
    if (!loaded && reason)
        *reason = failure;
    return loaded;
}

bool Loaded()
{
    std::lock_guard guard(lock);
    return loaded;
}

void HoldBack()
{
    std::lock_guard guard(lock);
    if (!tried)
        heldBack = true;
}

namespace
{
// Lets the libraries load once the window's first paint has gone out: a zero
// timer posted while it paints runs after the paint has been flushed.
class FirstPaintWatch : public QObject
{
  public:
    explicit FirstPaintWatch(QWidget &window) : QObject(&window)
    {
        window.installEventFilter(this);
        // A window that is never painted (kept off screen) still gets its sound.
        QTimer::singleShot(UnpaintedMs, this, [this] { allow(); });
    }

  protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !posted_) {
            posted_ = true;
            QTimer::singleShot(0, this, [this] { allow(); });
        }
        return false;
    }

  private:
    static constexpr int UnpaintedMs = 1000;
    void allow()
    {
        Require();
        deleteLater();
    }
    bool posted_ = false;
};
} // namespace

void AllowOncePainted(QWidget &window)
{
    if (!Loaded())
        new FirstPaintWatch(window);
}

void WhenLoaded(QObject *context, std::function<void()> call)
{
    {
        std::lock_guard guard(lock);
        if (heldBack) {
            deferred.push_back({context, std::move(call)});
            return;
        }
    }
    Require();
    call();
}

bool WaitAllowed(const std::function<bool()> &stop, QString *reason)
{
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&stop] { return !heldBack || stop(); });
        if (heldBack)
            return false;
    }
    return Require(reason);
}

void Wake()
{
    // Taken and let go, so that a waiter is either before its look at `stop` or
    // already waiting when told.
    {
        std::lock_guard guard(lock);
    }
    changed.notify_all();
}

} // namespace MediaLibraries
