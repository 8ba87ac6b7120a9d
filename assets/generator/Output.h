#pragma once
// Where the generator writes, and the few byte-level helpers its writers share.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>

class Output
{
  public:
    // `previewDir` empty: no previews. Otherwise every picture is also saved there
    // as a PNG, so the art can be looked at without the game.
    Output(QString dir, QString previewDir);

    void WriteBytes(const QString &name, const QByteArray &bytes) const;
    // NAME.jpg and NAME.dib, the JPEG's pixels as read back.
    void WritePicture(const QString &name, const QImage &image) const;
    void WritePng(const QString &name, const QImage &image) const;
    void Preview(const QString &name, const QImage &image) const;

  private:
    QString dir_;
    QString previewDir_;
};

void AppendLe16(QByteArray &out, uint16_t value);
void AppendLe32(QByteArray &out, uint32_t value);
void AppendBe16(QByteArray &out, uint16_t value);
void AppendBe32(QByteArray &out, uint32_t value);

// A small fixed-seed generator (xorshift), so that every run makes the same bytes.
class Random
{
  public:
    explicit Random(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    uint32_t Next();
    double Unit();                         // [0, 1)
    double Range(double low, double high); // [low, high)
    int Below(int n);                      // [0, n)

  private:
    uint32_t state_;
};
