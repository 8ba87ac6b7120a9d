// The floor the game's figures are set against: a trivial Qt widgets program with
// a window of the game's size. With --timer a 10 ms timer ticks into an empty
// handler, as a program paced like the game's frames would. A mouse release in
// the window ends it.
#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <cstring>

namespace
{
class TrivialWindow : public QWidget
{
  protected:
    void mouseReleaseEvent(QMouseEvent *) override { QApplication::quit(); }
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TrivialWindow window;
    window.setWindowTitle(QStringLiteral("Trivial"));
    window.setFixedSize(800, 640);
    QTimer timer;
    long ticks = 0;
    if (argc > 1 && std::strcmp(argv[1], "--timer") == 0) {
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(10);
    }
    window.show();
    return app.exec() == 0 && ticks >= 0 ? 0 : 1;
}
