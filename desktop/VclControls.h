#pragma once
// The classic window controls the game's window is built from, on Qt widgets.
// Each holds only what the form and the game use. The form file places them in
// fixed pixels and sets their properties by name (BevelOuter, FontSize, ...).
#include <QCheckBox>
#include <QColor>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>
#include <limits>

// Colours of the classic desktop scheme that the controls are drawn in.
constexpr QRgb clBtnFace = qRgb(240, 240, 240);
constexpr QRgb clBtnHighlight = qRgb(255, 255, 255);
constexpr QRgb clBtnShadow = qRgb(160, 160, 160);
constexpr QRgb cl3DLight = qRgb(227, 227, 227);
constexpr QRgb cl3DDkShadow = qRgb(105, 105, 105);

namespace vcl
{
// Gives a control the classic bevelled look (the "Windows" style and the classic
// button-face colours) without touching its font colour or background.
void UseClassicLook(QWidget &control);
// Font colour (active and inactive; disabled text stays grey) and font size in points.
QColor FontColorOf(const QWidget &control, QPalette::ColorRole role);
void SetFontColorOf(QWidget &control, QPalette::ColorRole role, QColor colour);
int FontSizeOf(const QWidget &control);
void SetFontSizeOf(QWidget &control, int points);
} // namespace vcl

// The font colour and size of a control with a caption or text. A control without
// a font of its own shows the window's. TextRole is the palette role the text uses.
template <class Base, QPalette::ColorRole TextRole> class VclText : public Base
{
  public:
    explicit VclText(QWidget *parent) : Base(parent) { vcl::UseClassicLook(*this); }
    QColor FontColor() const { return vcl::FontColorOf(*this, TextRole); }
    void SetFontColor(QColor colour) { vcl::SetFontColorOf(*this, TextRole, colour); }
    int FontSize() const { return vcl::FontSizeOf(*this); }
    void SetFontSize(int points) { vcl::SetFontSizeOf(*this, points); }
};

// A panel: a background colour and the two bevels, outer then inner, each
// BevelWidth pixels wide.
class TPanel : public QFrame
{
    Q_OBJECT
  public:
    enum TBevelCut { bvNone, bvLowered, bvRaised };
    Q_ENUM(TBevelCut)
    Q_PROPERTY(TBevelCut BevelOuter READ BevelOuter WRITE SetBevelOuter)
    Q_PROPERTY(TBevelCut BevelInner READ BevelInner WRITE SetBevelInner)
    Q_PROPERTY(int BevelWidth READ BevelWidth WRITE SetBevelWidth)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)

    explicit TPanel(QWidget *parent = nullptr);
    TBevelCut BevelOuter() const { return outer_; }
    void SetBevelOuter(TBevelCut cut);
    TBevelCut BevelInner() const { return inner_; }
    void SetBevelInner(TBevelCut cut);
    int BevelWidth() const { return width_; }
    void SetBevelWidth(int width);
    // The panel's colour is also the background of its children without one of their own.
    QColor Color() const;
    void SetColor(QColor colour);

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    TBevelCut outer_ = bvRaised;
    TBevelCut inner_ = bvNone;
    int width_ = 1;
};

// A label that keeps its size to its caption in its font, the top-left corner
// fixed; an empty caption measures one blank. Opaque labels fill with the parent's colour.
class TLabel : public VclText<QLabel, QPalette::WindowText>
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QColor FontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(int FontSize READ FontSize WRITE SetFontSize)
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
  public:
    explicit TLabel(QWidget *parent = nullptr);
    QString Caption() const { return text(); }
    void SetCaption(const QString &caption);
    bool Transparent() const { return !autoFillBackground(); }
    void SetTransparent(bool transparent) { setAutoFillBackground(!transparent); }

  protected:
    // A new font, own or the parent's, gives a new size.
    void changeEvent(QEvent *event) override;

  private:
    void AdjustBounds();
};

// A push button with a caption and no glyph.
class TBitBtn : public VclText<QPushButton, QPalette::ButtonText>
{
    Q_OBJECT
    Q_PROPERTY(QColor FontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(int FontSize READ FontSize WRITE SetFontSize)
  public:
    explicit TBitBtn(QWidget *parent = nullptr) : VclText(parent) {}

  protected:
    // A focused button is pressed by Enter as well as by Space.
    void keyPressEvent(QKeyEvent *event) override;
};

// A one-line edit that holds whatever is typed or set, of any length.
class TEdit : public VclText<QLineEdit, QPalette::Text>
{
    Q_OBJECT
    Q_PROPERTY(QColor FontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(int FontSize READ FontSize WRITE SetFontSize)
  public:
    explicit TEdit(QWidget *parent = nullptr) : VclText(parent)
    {
        setMaxLength(std::numeric_limits<int>::max()); // the toolkit's default cuts at 32767
    }
    QString Text() const { return text(); }
    void SetText(const QString &text) { setText(text); }
};

// The check mark stays black whatever the caption's colour.
class TCheckBox : public VclText<QCheckBox, QPalette::WindowText>
{
    Q_OBJECT
    Q_PROPERTY(QColor FontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(int FontSize READ FontSize WRITE SetFontSize)
  public:
    explicit TCheckBox(QWidget *parent = nullptr);
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }
};

// A framed group with its caption in the frame's top edge.
class TGroupBox : public QGroupBox
{
    Q_OBJECT
  public:
    explicit TGroupBox(QWidget *parent = nullptr);
};

// Fixed-size text that wraps at word ends, inside a soft bevel.
class TStaticText : public VclText<QLabel, QPalette::WindowText>
{
    Q_OBJECT
    Q_PROPERTY(QColor FontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(int FontSize READ FontSize WRITE SetFontSize)
  public:
    explicit TStaticText(QWidget *parent = nullptr);

  protected:
    void paintEvent(QPaintEvent *event) override;
};

// Read-only lines of text; Tab moves on to the next control.
// Its lines lie at the window font's pitch whatever font stands in, so a text
// written for that font keeps all its lines in view.
class TMemo : public VclText<QTextEdit, QPalette::Text>
{
    Q_OBJECT
    Q_PROPERTY(QColor FontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(int FontSize READ FontSize WRITE SetFontSize)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
  public:
    explicit TMemo(QWidget *parent = nullptr);
    QColor Color() const { return palette().color(QPalette::Base); }
    void SetColor(QColor colour);

  protected:
    void changeEvent(QEvent *event) override;

  private:
    void keepLinePitch();
    bool keepingPitch_ = false;
};

// A picture, at the top-left corner or centred. AutoSize makes the control the
// picture's size. Where the picture is see-through, a Transparent image shows what
// lies below, any other shows its parent's colour.
class TImage : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool Center READ Center WRITE SetCenter)
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
  public:
    explicit TImage(QWidget *parent = nullptr) : QWidget(parent) {}
    const QPixmap &Picture() const { return picture_; }
    void SetPicture(const QPixmap &picture);
    bool Center() const { return center_; }
    void SetCenter(bool center);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool transparent);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    void AdjustBounds();
    QPixmap picture_;
    bool center_ = false;
    bool transparent_ = false;
    bool autoSize_ = false;
};
