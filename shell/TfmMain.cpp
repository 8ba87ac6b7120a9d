#include "shell/TfmMain.h"

#include "assets/Catalogue.h"
#include "desktop/Application.h"
#include "desktop/VirtualKeys.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <algorithm>
#include <utility>

TfmMain::TfmMain(const std::vector<Observer *> &observers, QWidget *parent)
    : TDXForm(parent), observers_(observers)
{
    setupUi(this);
    pnSettings = new SettingsPanel(pnMenu);
    pnKeys = new KeysPanel(pnMenu, dxInput);
    // Under the "Компьютер" boxes, where the settings have room to spare.
    cbRedLevel = MakeLevelBox(GroupBox1, QRect(64, 118, 113, 24), QColor(255, 0, 0), "cbRedLevel");
    cbBlueLevel =
        MakeLevelBox(GroupBox1, QRect(304, 118, 113, 24), QColor(0, 0, 128), "cbBlueLevel");
    PlaceSettingsHint(pnAbout);

    // The components bound to the play area and the sound device.
    dxImages.SetDXDraw(dxDraw);
    FillImageList(dxImages.Items);
    dxWave.DXSound = &dxSound;
    for (const StoredSound &sound : StoredSounds()) {
        TWaveCollectionItem &item = dxWave.Items.Add();
        item.Name = sound.name;
        item.Looped = sound.looped;
        item.MaxPlayingCount = 0;
        item.Wave = sound.wave;
    }
    dxInput.Keyboard.LoadAssigns(StoredKeyTable());

    imRed->SetPicture(StoredPicture(QStringLiteral("imRed")));
    imBlue->SetPicture(StoredPicture(QStringLiteral("imBlue")));
    imLogo->SetPicture(StoredPicture(QStringLiteral("imLogo")));
    Image1->SetPicture(StoredPicture(QStringLiteral("Image1")));
    setWindowIcon(StoredIcon());

    wireHandlers();

    // The form is loaded: the music opens (fatal when it cannot) and the input
    // reader gets its devices.
    mpMusic->Loaded();
    dxInput.SetUp(this);

    for (Observer *o : std::vector(observers_))
        o->Built(*this);
    RunHandler(objectName(), QStringLiteral("FormCreate"), [this] { FormCreate(this); });
}

TfmMain::~TfmMain()
{
    dxTimer.SetEnabled(false);
    mpMusic->Close();
    dxSound.Finalize();
}

namespace
{
// The click handlers, by the component whose OnClick they answer.
struct ClickWiring {
    const char *component;
    void (TfmMain::*handler)(QObject *);
    const char *handlerName;
};
const ClickWiring kClicks[] = {
    {"bbPlay", &TfmMain::bbPlayClick, "bbPlayClick"},
    {"bbOptions", &TfmMain::bbOptionsClick, "bbOptionsClick"},
    {"bbAbout", &TfmMain::bbAboutClick, "bbAboutClick"},
    {"bbClose", &TfmMain::bbCloseClick, "bbCloseClick"},
    {"bbRun", &TfmMain::bbRunClick, "bbRunClick"},
    {"BitBtn2", &TfmMain::BitBtn2Click, "BitBtn2Click"},
    {"BitBtn6", &TfmMain::BitBtn6Click, "BitBtn6Click"},
    {"bbSound", &TfmMain::bbSoundClick, "bbSoundClick"},
    {"BitBtn4", &TfmMain::BitBtn4Click, "BitBtn4Click"},
};
} // namespace

void TfmMain::wireHandlers()
{
    dxDraw->OnInitialize = [this] { dxDrawInitialize(dxDraw); };
    dxTimer.OnTimer = [this](std::int32_t lagCount) { RunFrame(lagCount); };
    for (const QString &component : ClickableButtons())
        connect(findChild<TBitBtn *>(component), &QPushButton::clicked, this,
                [this, component] { ClickButton(component); });
    // On a side "Человек" and "Компьютер" exclude each other; neither: the side stays away.
    for (auto [human, computer] :
         {std::pair{RedHuman, CheckBox4}, std::pair{BlueHuman, CheckBox6}}) {
        connect(human, &QCheckBox::toggled, this, [computer](bool on) {
            if (on)
                computer->SetChecked(false);
        });
        connect(computer, &QCheckBox::toggled, this, [human](bool on) {
            if (on)
                human->SetChecked(false);
        });
    }
    for (auto [computer, level] :
         {std::pair{CheckBox4, cbRedLevel}, std::pair{CheckBox6, cbBlueLevel}})
        connect(computer, &QCheckBox::toggled, level, &QWidget::setVisible);
}

ComputerStart TfmMain::NextComputerStart() const
{
    if (armedComputer_)
        return *armedComputer_;
    if (!freshComputerSeeds_)
        return {};
    return {LevelOf(*cbRedLevel), LevelOf(*cbBlueLevel), nextComputerSeed_};
}

QStringList TfmMain::ClickableButtons()
{
    QStringList names;
    for (const ClickWiring &click : kClicks)
        names << QString::fromLatin1(click.component);
    for (const MatchCallRow &row : kMatchCalls)
        if (row.component)
            names << QString::fromLatin1(row.component);
    return names;
}

bool TfmMain::ClickButton(const QString &component)
{
    if (!ClickableButtons().contains(component))
        return false;
    if (Divert && Divert(component, 0))
        return true;
    return RunClickHandler(component);
}

bool TfmMain::RunClickHandler(const QString &component)
{
    for (const ClickWiring &click : kClicks) {
        if (component != QLatin1String(click.component))
            continue;
        TBitBtn *button = findChild<TBitBtn *>(component);
        RunHandler(component, QString::fromLatin1(click.handlerName),
                   [this, &click, button] { (this->*click.handler)(button); });
        return true;
    }
    for (const MatchCallRow &row : kMatchCalls) {
        if (!row.component || component != QLatin1String(row.component))
            continue;
        RunHandler(component, QString::fromLatin1(row.handler),
                   [this, &row] { runMatchCall(row); });
        return true;
    }
    return false;
}

void TfmMain::PressKey(std::uint16_t key)
{
    if (Divert && Divert(QString(), key))
        return;
    RunKeyHandler(key);
}

void TfmMain::RunKeyHandler(std::uint16_t key)
{
    const Qt::KeyboardModifiers shift = QApplication::keyboardModifiers();
    RunHandler(
        objectName(), QStringLiteral("FormKeyDown"), [&] { FormKeyDown(this, key, shift); }, key);
}

void TfmMain::RunFrame(std::int32_t lagCount)
{
    if (Application::Terminating())
        return;
    for (Observer *o : observers_)
        o->BeforeFrame(lagCount);
    Application::Guarded([&] { dxTimerTimer(&dxTimer, lagCount); });
    for (Observer *o : observers_)
        o->AfterFrame();
}

void TfmMain::RemoveObserver(Observer *observer)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void TfmMain::RunHandler(const QString &component, const QString &handler,
                         const std::function<void()> &body, std::uint16_t key)
{
    for (Observer *o : observers_)
        o->BeforeHandler(component, handler, key);
    // What the match did is played before an error box shows, as it happened.
    Application::Guarded([&] {
        try {
            body();
        } catch (...) {
            PlayEvents(Match.TakeEvents());
            throw;
        }
        PlayEvents(Match.TakeEvents());
    });
    for (Observer *o : observers_)
        o->AfterHandler(handler);
}

void TfmMain::HideControl(QWidget *control)
{
    QWidget *focus = QApplication::focusWidget();
    const bool focusInside = focus && (focus == control || control->isAncestorOf(focus));
    control->hide();
    if (focusInside)
        setFocus(Qt::OtherFocusReason);
}

void TfmMain::playWave(const QString &name, bool wait, bool startedBefore)
{
    TWaveCollectionItem &item = dxWave.Items.Find(name);
    for (Observer *o : observers_)
        o->SoundPlayed(name, dxSound.Initialized());
    if (!startedBefore)
        item.Play(wait);
}

void TfmMain::keyPressEvent(QKeyEvent *event)
{
    // No key preview: the handler sees a key only while the window itself holds
    // the focus, not when a control passes on a key it did not use.
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus != this) {
        TDXForm::keyPressEvent(event);
        return;
    }
    PressKey(
        std::uint16_t(VirtualKeyOfQtKey(event->key(), event->modifiers() & Qt::KeypadModifier)));
}

namespace
{
// The texts the rules put on the side panel and the banner, for the translation
// tools: the match keeps its own (the same on both peers of a net match and in
// every trace); only the labels show them in the chosen face.
const char *const kFragsCaption = QT_TRANSLATE_NOOP("TfmMain", "Фраги");
const char *const kFragsCount = QT_TRANSLATE_NOOP("TfmMain", "Фраги : ");
const char *const kBanners[] = {QT_TRANSLATE_NOOP("TfmMain", "Cиний !!!"),
                                QT_TRANSLATE_NOOP("TfmMain", "Крассный !!!")};
} // namespace

QString TfmMain::Shown(const QString &matchText)
{
    const QString count = QString::fromUtf8(kFragsCount);
    if (matchText.startsWith(count))
        return tr(kFragsCount) + matchText.mid(count.size());
    if (matchText == QString::fromUtf8(kFragsCaption))
        return tr(kFragsCaption);
    for (const char *banner : kBanners)
        if (matchText == QString::fromUtf8(banner))
            return tr(banner);
    return matchText;
}

void TfmMain::changeEvent(QEvent *event)
{
    // Another face chosen while the window is up: the form's texts and the
    // match's labels in it.
    if (event->type() == QEvent::LanguageChange) {
        retranslateUi(this);
        showDisplay();
    }
    TDXForm::changeEvent(event);
}

void TfmMain::PlayEvents(const MatchEvents &events)
{
    for (const MatchEvent &e : events) {
        switch (e.kind) {
        case MatchEvent::Kind::Sound:
            playWave(e.sound, e.wait, e.startedBefore);
            break;
        case MatchEvent::Kind::Display:
            showDisplay();
            break;
        case MatchEvent::Kind::Timer:
            dxTimer.SetEnabled(e.timerOn);
            break;
        case MatchEvent::Kind::StopSound:
            dxWave.Items.Find(e.sound).Stop();
            break;
        }
    }
}

void TfmMain::SetMatchAside()
{
    MatchCore::Aside match = Match.PutAside();
    if (!aside_) {
        // The winner panel follows the match's display; the rest are the screens.
        aside_.emplace(std::move(match));
        for (QWidget *panel : {static_cast<QWidget *>(pnMenu), static_cast<QWidget *>(pnOptions),
                               static_cast<QWidget *>(pnSound), static_cast<QWidget *>(pnAbout),
                               static_cast<QWidget *>(pnSettings), static_cast<QWidget *>(pnKeys)})
            aside_->panels.emplace_back(panel, !panel->isHidden());
    }
    PlayEvents(Match.TakeEvents());
}

void TfmMain::TakeMatchBack()
{
    if (!aside_)
        return;
    Match.TakeBack(aside_->match);
    PlayEvents(Match.TakeEvents());
    for (const auto &[panel, shown] : aside_->panels) {
        if (shown)
            panel->show();
        else if (!panel->isHidden())
            HideControl(panel);
    }
    aside_.reset();
}

void TfmMain::showDisplay()
{
    const MatchDisplay &d = Match.Display();
    lbRed->SetCaption(Shown(d.lbRed));
    lbBlue->SetCaption(Shown(d.lbBlue));
    // The names are the players' own.
    lbRedN->SetCaption(d.lbRedN);
    lbBlueN->SetCaption(d.lbBlueN);
    lbWinner->SetFontColor(QColor::fromRgb(d.bannerColour));
    lbWinner->SetCaption(Shown(d.bannerCaption));
    lbWinner->SetFontSize(d.bannerSize);
    lbBlue->SetFontColor(QColor::fromRgb(d.blueCaptionColour));
    lbBlueN->SetFontColor(QColor::fromRgb(d.blueCaptionColour));
    // The winner panel starts left of the window: a whole banner is centred over
    // the play area instead of starting at the panel's edge.
    const int playLeft = -pnWinner->x();
    lbWinner->move(d.bannerWhole
                       ? std::max(playLeft, playLeft + (dxDraw->width() - lbWinner->width()) / 2)
                       : QPoint(0, 200).x(),
                   200);
    if (d.winnerShown)
        pnWinner->show();
    else if (!pnWinner->isHidden())
        HideControl(pnWinner);
}
