/*
 * Shades vector shapes so that they look like raised, lit metal or paint. A shape is first
 * rasterised into a grid of coverage values, and a blurred copy of that grid serves as a height
 * map whose slopes give the surface normals for the lighting. Shadows use the same two steps but
 * paint the blurred grid directly, while rivets are computed from the formula of a sphere. All
 * three paint through Blend, which works on 32-bit pixels with alpha that is not premultiplied, so
 * targets need such a format. Whatever is painted later lies on top, so a shadow has to come
 * before its shape.
 */
#include "Relief.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// Light from the upper left and towards the viewer.
struct Vec3 {
    double x, y, z;
};

Vec3 normalised(Vec3 v)
{
    // A zero vector would divide by zero; the callers here always pass one with a z above zero.
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

// Image y grows downwards, so the negative y points up.
const Vec3 kLight = normalised({-0.55, -0.7, 0.75});
// The direction halfway between the light and a viewer at (0, 0, 1), used for highlights. It reads
// kLight, so it must stay defined after it.
const Vec3 kHalf = normalised({kLight.x, kLight.y, kLight.z + 1.0});

double dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A grid of values over a rectangle of the target.
struct Field {
    QRect area;
    std::vector<double> values;

    double At(int x, int y) const
    {
        // Takes target coordinates, not grid ones. Outside the grid the value is 0, which lets
        // slopes be taken at its border without extra checks.
        x -= area.left();
        y -= area.top();
        if (x < 0 || y < 0 || x >= area.width() || y >= area.height())
            return 0.0;
        return values[size_t(y) * area.width() + x];
    }
};

Field coverageOf(const QPainterPath &shape, const QImage &target, int margin)
{
    Field field;
    field.area = shape.boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin);
    // The clip leaves a margin beyond the canvas too, so that the blur near the canvas edge still
    // sees a shape that runs on past it. A shape wholly off the canvas gives an empty area and no
    // values.
    field.area &= target.rect().adjusted(-margin, -margin, margin, margin);
    if (field.area.isEmpty())
        return field;
    QImage mask(field.area.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        // The inner block ends the painter before the mask's rows are read.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moves the area's top left corner to the mask's pixel (0, 0).
        painter.translate(-field.area.topLeft());
        painter.fillPath(shape, Qt::white);
    }
    field.values.resize(size_t(field.area.width()) * field.area.height());
    for (int y = 0; y < field.area.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        for (int x = 0; x < field.area.width(); ++x)
            field.values[size_t(y) * field.area.width() + x] = qAlpha(line[x]) / 255.0;
    }
    return field;
}

// Two passes of a separable box blur: close enough to a Gaussian for bevels.
Field blurred(const Field &source, int radius)
{
    Field out = source;
    if (radius <= 0 || out.area.isEmpty())
        return out;
    const int w = out.area.width(), h = out.area.height();
    // Each direction reads one buffer and writes the other, because the window needs neighbours
    // that this step has not changed yet.
    std::vector<double> scratch(out.values.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const int xx = x + k;
                    if (xx >= 0 && xx < w)
                        sum += out.values[size_t(y) * w + xx];
                }
                // The divisor is the full window even where part of it lies outside the grid, so
                // the outside counts as 0. With radius 1, the edge 0 0 1 1 1 in a long row becomes
                // 1/9, 1/3, 2/3, 8/9, 1 after both passes.
                scratch[size_t(y) * w + x] = sum / (2 * radius + 1);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const int yy = y + k;
                    if (yy >= 0 && yy < h)
                        sum += scratch[size_t(yy) * w + x];
                }
                out.values[size_t(y) * w + x] = sum / (2 * radius + 1);
            }
    }
    return out;
}

// Fine brush streaks that run along the rows, fixed by position alone.
double streak(int x, int y)
{
    auto hash = [](uint32_t n) {
        n = (n ^ 61u) ^ (n >> 16);
        n *= 9u;
        n ^= n >> 4;
        n *= 0x27d4eb2du;
        n ^= n >> 15;
        return (n & 0xFFFF) / 65535.0;
    };
    // Cuts the row into stretches of 23 pixels, shifted by a per-row amount so that their ends do
    // not line up. With a shift of 10, x = 12 falls in stretch 0 and x = 13 in stretch 1.
    const int segment = (x + int(hash(uint32_t(y)) * 40)) / 23;
    // The row's own value weighs more than the stretch's, which makes the streaks read as
    // horizontal. The sum stays within 0 to 1.
    return 0.6 * hash(uint32_t(y) * 7919u + 13u) + 0.4 * hash(uint32_t(y * 131 + segment));
}

int clampByte(double v)
{
    // Highlights can push a channel past 255, so the value is limited after rounding.
    return std::clamp(int(std::lround(v)), 0, 255);
}

} // namespace

Material Steel(int grey, double bevel)
{
    Material m;
    // The slight blue tint limits grey to 249, as QColor takes no component above 255.
    m.colour = QColor(grey, grey, grey + 6);
    m.bevel = bevel;
    m.shine = 0.55;
    m.gloss = 18;
    m.brushed = 0.12;
    return m;
}

Material Painted(QColor colour, double bevel)
{
    Material m;
    m.colour = colour;
    m.bevel = bevel;
    m.shine = 0.45;
    m.gloss = 28;
    return m;
}

QImage BlankCanvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    return image;
}

void SetUpPainter(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

void Blend(QImage &target, int x, int y, QColor colour, double coverage)
{
    if (x < 0 || y < 0 || x >= target.width() || y >= target.height() || coverage <= 0)
        return;
    // The colour's own alpha scales the coverage, so a half-transparent colour at full coverage
    // counts as 0.5.
    coverage = std::min(coverage, 1.0) * colour.alphaF();
    auto *line = reinterpret_cast<QRgb *>(target.scanLine(y));
    const QRgb under = line[x];
    const double underAlpha = qAlpha(under) / 255.0;
    const double outAlpha = coverage + underAlpha * (1 - coverage);
    // Nothing over a transparent pixel would make mix divide by zero.
    if (outAlpha <= 0)
        return;
    auto mix = [&](double over, double below) {
        // Dividing by the resulting alpha keeps the colour at full strength. White at coverage 0.5
        // over a transparent pixel gives white with alpha 128, not grey.
        return clampByte((over * coverage + below * underAlpha * (1 - coverage)) / outAlpha);
    };
    line[x] = qRgba(mix(colour.red(), qRed(under)), mix(colour.green(), qGreen(under)),
                    mix(colour.blue(), qBlue(under)), clampByte(outAlpha * 255));
}

void PaintRelief(QImage &target, const QPainterPath &shape, const Material &material)
{
    // Without at least one pixel of blur the height would be a hard step with no bevel to light.
    const int radius = std::max(1, int(std::lround(material.bevel)));
    const Field coverage = coverageOf(shape, target, radius + 2);
    if (coverage.area.isEmpty())
        return;
    const Field height = blurred(coverage, radius);
    // A wider blur flattens the slope in proportion, so multiplying by the radius keeps wide and
    // narrow bevels about equally steep.
    const double slope = material.depth * 3.0 * radius;
    for (int y = coverage.area.top(); y <= coverage.area.bottom(); ++y)
        for (int x = coverage.area.left(); x <= coverage.area.right(); ++x) {
            // The sharp coverage decides where paint goes; the blurred height, which spills past
            // the outline, only steers the light.
            const double a = coverage.At(x, y);
            if (a <= 0)
                continue;
            const double gx = (height.At(x + 1, y) - height.At(x - 1, y)) / 2;
            const double gy = (height.At(x, y + 1) - height.At(x, y - 1)) / 2;
            // The normal leans downhill. At a left edge the height rises to the right, so the
            // normal turns left, towards the light, and the edge brightens; right and bottom edges
            // darken.
            const Vec3 normal = normalised({-gx * slope, -gy * slope, 1.0});
            // On flat ground the factor is about 0.88, so a Steel(150, ...) face comes out near
            // 157 once its highlight is added, before the streaks.
            const double diffuse = 0.42 + 0.72 * std::max(0.0, dot(normal, kLight));
            const double highlight =
                material.shine * std::pow(std::max(0.0, dot(normal, kHalf)), material.gloss);
            // Varies the brightness evenly about 1: a brushed value of 0.12 gives 0.94 to 1.06.
            const double texture = 1.0 + material.brushed * (streak(x, y) - 0.5);
            auto channel = [&](int base) { return base * diffuse * texture + 255 * highlight; };
            Blend(target, x, y,
                  QColor(clampByte(channel(material.colour.red())),
                         clampByte(channel(material.colour.green())),
                         clampByte(channel(material.colour.blue()))),
                  a);
        }
}

void PaintRivet(QImage &target, QPointF centre, double radius, int grey)
{
    const int left = int(std::floor(centre.x() - radius - 2));
    const int top = int(std::floor(centre.y() - radius - 2));
    const int right = int(std::ceil(centre.x() + radius + 2));
    const int bottom = int(std::ceil(centre.y() + radius + 2));
    constexpr int kSamples = 4;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            double shadow = 0, cover = 0, r = 0, g = 0, b = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Sixteen samples per pixel, at the centres of a 4 x 4 grid, smooth the rim of
                    // even the smallest rivets.
                    const double px = x + (sx + 0.5) / kSamples - centre.x();
                    const double py = y + (sy + 0.5) / kSamples - centre.y();
                    const double d2 = (px * px + py * py) / (radius * radius);
                    if (d2 < 1.0) {
                        // Inside the disc the sample lies on a half sphere, whose height there is
                        // the root of 1 - d2.
                        const Vec3 n = normalised({px / radius, py / radius, std::sqrt(1 - d2)});
                        const double light = 0.35 + 0.75 * std::max(0.0, dot(n, kLight)) + 0.0;
                        const double specular = 0.8 * std::pow(std::max(0.0, dot(n, kHalf)), 30);
                        const double v = grey * light + 255 * specular;
                        r += v;
                        g += v;
                        b += v + 6;
                        cover += 1;
                    } else {
                        // Samples off the rivet are tested against a slightly larger disc moved
                        // right and down, away from the light.
                        const double sxo = px - 0.45 * radius, syo = py - 0.45 * radius;
                        if ((sxo * sxo + syo * syo) < radius * radius * 1.1)
                            shadow += 1;
                    }
                }
            const double n = kSamples * kSamples;
            // The shadow goes first, so that the rivet's partly covered rim pixels blend over it.
            if (shadow > 0)
                Blend(target, x, y, QColor(0, 0, 0), 0.55 * shadow / n);
            if (cover > 0)
                Blend(target, x, y,
                      QColor(clampByte(r / cover), clampByte(g / cover), clampByte(b / cover)),
                      cover / n);
        }
}

void PaintShadow(QImage &target, const QPainterPath &shape, QPointF offset, double blur,
                 double opacity, QColor colour)
{
    const int radius = std::max(1, int(std::lround(blur)));
    // The blurred shape is painted whole, including the part the shape itself will cover later. A
    // zero offset gives an even seam or glow all round.
    const Field soft = blurred(coverageOf(shape.translated(offset), target, radius + 2), radius);
    for (int y = soft.area.top(); y <= soft.area.bottom(); ++y)
        for (int x = soft.area.left(); x <= soft.area.right(); ++x)
            Blend(target, x, y, colour, soft.At(x, y) * opacity);
}
