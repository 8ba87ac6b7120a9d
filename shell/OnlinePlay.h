#pragma once
// Online play from the menu. "ПО СЕТИ" on the match screen (or F2 in the menu)
// opens the online screen; hosting, joining or watching there starts the same net match
// the command line starts (NetMatch over net::NetPump). What goes wrong before
// the match begins (no meeting server, an unknown code, a host that does not
// answer) is told on the screen, which stays for another try. While a host
// waits it answers the local network's searches; while the screen is open it
// searches the local network itself.
#include "net/LanDiscovery.h"
#include "shell/NetMatch.h"
#include "shell/OnlinePanel.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

class PlayerOptions;

class OnlinePlay : public QObject
{
    Q_OBJECT
  public:
    struct Setup {
        int delay = -1;                   // --delay
        net::LanPlace lan;                // --lan
        FrameTrace *trace = nullptr;      // --trace: fed the match's confirmed frames
        DemoRecorder *recorder = nullptr; // --record: the net match goes into the run's demo
        // A host asks its router to forward its port (not with --no-port-map).
        bool mapPort = false;
        net::PortMapper::Router mapRouter;
    };
    OnlinePlay(TfmMain &window, PlayerOptions &options, Setup setup);
    ~OnlinePlay() override;

    void Open();
    void Close();
    // The net match started here, once it is under way or being set up.
    NetMatch *Match() const { return match_.get(); }

    OnlinePanel *Panel;
    TBitBtn *WayIn; // "ПО СЕТИ" on the match screen

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void host();
    // The match that met its peer is over: the window is the menu's again.
    void afterMatch();
    // Joins (or watches) the match of a code or an address.
    void join(const QString &what, bool byLan, bool watch = false);
    bool start(const net::PumpOptions &options);
    void announce();
    void pollLan();
    void showLanHosts();
    // Back to the choice, with what went wrong; the match goes once this call is over.
    void backToChoice(const QString &problem);
    std::optional<QString> serverForMatch();
    QString hostName() const;

    TfmMain &window_;
    PlayerOptions &options_;
    Setup setup_;
    std::unique_ptr<NetMatch> match_;
    std::optional<net::LanFinder> finder_;
    std::optional<net::LanAnnouncer> announcer_;
    QTimer lanTimer_;
    QElapsedTimer clock_;
};
