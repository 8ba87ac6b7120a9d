#pragma once
// The pictures of the window: the two portraits, the title picture behind the
// menu, the credits logo and the program's icon.
#include <QColor>
#include <QImage>
#include <QRect>
#include <array>

QImage Portrait(QColor team); // 128 x 128: head and shoulders
QImage TitlePicture();        // 768 x 640
QImage CreditsLogo();         // 281 x 206
QImage ProgramIcon();         // 32 x 32, at most 16 colours, transparent ground
// The icon's design drawn at `size` pixels square, full colour with alpha, for the
// desktop's icon theme.
QImage ProgramIconArt(int size);
inline constexpr int kDesktopIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

inline const QColor kRedTeam(200, 30, 26);
inline const QColor kBlueTeam(34, 70, 190);

// The white openings of the title picture's four frames, in its own pixels: the
// picture lies at (13, -24) in the menu panel, whose four buttons they sit under.
constexpr std::array<QRect, 4> kTitleOpenings = {QRect(205, 264, 335, 81), QRect(205, 360, 335, 81),
                                                 QRect(205, 456, 335, 81),
                                                 QRect(205, 551, 335, 82)};
