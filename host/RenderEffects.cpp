/*
 * Implements the pixel effects as plain loops on 32-bit pixels with alpha in the top byte. The
 * gaussian blur runs three separable box passes whose widths come from boxSizes(), and
 * gaussianReach() sums the same radii so callers can size margins. The silhouette spread copies
 * the alpha into a byte plane, takes a separable maximum or minimum and writes it back as black.
 * The reduction builds Lanczos-3 tap tables for each axis and filters source rows across on demand
 * into a small ring of float lines that the vertical pass then weighs.
 */
#include "host/RenderEffects.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace host::effects {

namespace {

// Widths of three box filters whose sequence approximates a gaussian of deviation sigma.
std::array<int, 3> boxSizes(double sigma)
{
    constexpr int n = 3;
    // ideal is the width of three equal boxes whose combined variance is sigma squared; lower and
    // upper are the odd widths around it.
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    // Widths must be odd so each box centres on its pixel.
    if (lower % 2 == 0)
        --lower;
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    // m is how many boxes take the lower width. Example: sigma 2 gives ideal about 4.12, lower 3,
    // upper 5, and mIdeal = (48 - 27 - 36 - 9) / -16 = 1.5, rounding to 2, so the widths are 3, 3,
    // 5.
    const double mIdeal = (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
    const int m = static_cast<int>(std::lround(mIdeal));
    std::array<int, 3> sizes{};
    for (int i = 0; i < n; ++i)
        sizes[static_cast<size_t>(i)] = i < m ? lower : upper;
    return sizes;
}

// One box pass along a line of `count` pixels spaced `stride` apart, into a contiguous line.
void boxLine(const quint32 *src, quint32 *dst, int count, qsizetype stride, int radius)
{
    const int window = 2 * radius + 1;
    std::array<qint64, 4> sum{};
    // Each channel is summed separately in 64 bits; channel 0 is alpha.
    const auto add = [&](quint32 p, int sign) {
        sum[0] += sign * static_cast<qint64>(p >> 24);
        sum[1] += sign * static_cast<qint64>((p >> 16) & 0xff);
        sum[2] += sign * static_cast<qint64>((p >> 8) & 0xff);
        sum[3] += sign * static_cast<qint64>(p & 0xff);
    };
    // The sum is primed with pixels 0 to radius - 1 and the first step adds pixel radius, so pixel
    // 0 averages 0 to radius. Pixels beyond either end add nothing while the divisor stays the
    // whole window, so edges fade towards transparent.
    for (int i = 0; i < std::min(radius, count); ++i)
        add(src[i * stride], 1);
    for (int i = 0; i < count; ++i) {
        const int in = i + radius;
        const int out = i - radius - 1;
        if (in < count)
            add(src[in * stride], 1);
        if (out >= 0)
            add(src[out * stride], -1);
        // Adding half the window rounds to nearest; every channel gets the same divisor, so a
        // colour that did not exceed its alpha still does not.
        const auto channel = [&](size_t c) { return static_cast<quint32>((sum[c] + window / 2) / window); };
        dst[i] = (channel(0) << 24) | (channel(1) << 16) | (channel(2) << 8) | channel(3);
    }
}

void boxBlur(QImage &image, int radius)
{
    const int w = image.width();
    const int h = image.height();
    const qsizetype stride = image.bytesPerLine() / 4;
    std::vector<quint32> line(static_cast<size_t>(std::max(w, h)));
    auto *bits = reinterpret_cast<quint32 *>(image.bits());
    for (int y = 0; y < h; ++y) {
        quint32 *row = bits + y * stride;
        // Each line goes through a separate buffer and is copied back, because boxLine still reads
        // pixels behind the one it writes.
        boxLine(row, line.data(), w, 1, radius);
        std::copy(line.begin(), line.begin() + w, row);
    }
    for (int x = 0; x < w; ++x) {
        quint32 *column = bits + x;
        boxLine(column, line.data(), h, stride, radius);
        for (int y = 0; y < h; ++y)
            column[y * stride] = line[static_cast<size_t>(y)];
    }
}

// Maximum (grow) or minimum (shrink) of the alpha over a square window, one direction at a time,
// into a contiguous line.
void morphLine(const quint8 *src, quint8 *dst, int count, qsizetype stride, int radius, bool grow)
{
    for (int i = 0; i < count; ++i) {
        quint8 value = grow ? 0 : 255;
        for (int k = i - radius; k <= i + radius; ++k) {
            // Outside the image the alpha counts as 0, so a shrink also eats in from the image's
            // border, while a grow is unaffected.
            const quint8 a = (k < 0 || k >= count) ? 0 : src[k * stride];
            value = grow ? std::max(value, a) : std::min(value, a);
        }
        dst[i] = value;
    }
}

} // namespace

void gaussianBlur(QImage &image, double sigma)
{
    // The negated comparison also turns away a NaN sigma; at or below 0.3 nothing is blurred.
    if (image.isNull() || !(sigma > 0.3))
        return;
    // The box passes read raw 32-bit pixels with alpha in the top byte, as this format lays them
    // out.
    Q_ASSERT(image.format() == QImage::Format_ARGB32_Premultiplied);
    for (int size : boxSizes(sigma))
        boxBlur(image, (size - 1) / 2);
}

int gaussianReach(double sigma)
{
    if (!(sigma > 0.3))
        return 0;
    int reach = 0;
    // Each pass carries a pixel its radius further, so the reach is the sum: sigma 2 gives 1 + 1 +
    // 2 = 4.
    for (int size : boxSizes(sigma))
        reach += (size - 1) / 2;
    return reach;
}

void spreadSilhouette(QImage &image, int radius)
{
    if (image.isNull())
        return;
    const int w = image.width();
    const int h = image.height();
    std::vector<quint8> alpha(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = static_cast<quint8>(row[x] >> 24);
    }
    if (radius != 0) {
        // A positive radius takes the maximum, a negative one the minimum, over a square of side
        // 2|radius| + 1; a row pass then a column pass give the same result, because max and min
        // separate.
        const bool grow = radius > 0;
        const int r = std::abs(radius);
        std::vector<quint8> line(static_cast<size_t>(std::max(w, h)));
        for (int y = 0; y < h; ++y) {
            quint8 *row = alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
            morphLine(row, line.data(), w, 1, r, grow);
            std::copy(line.begin(), line.begin() + w, row);
        }
        for (int x = 0; x < w; ++x) {
            quint8 *column = alpha.data() + x;
            morphLine(column, line.data(), h, w, r, grow);
            for (int y = 0; y < h; ++y)
                column[static_cast<qsizetype>(y) * w] = line[static_cast<size_t>(y)];
        }
    }
    // Colour channels are written as zero, a premultiplied black with the computed alpha; a radius
    // of 0 just turns the image black.
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = static_cast<quint32>(alpha[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]) << 24;
    }
}

void colorize(QImage &image, const QColor &color)
{
    if (image.isNull())
        return;
    QPainter painter(&image);
    // SourceIn keeps the target's alpha and replaces its colour, so each pixel becomes the colour
    // scaled by that alpha.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
}

void colorControls(QImage &image, double hue, double saturation, double brightness, double contrast)
{
    if (image.isNull())
        return;
    // The loop divides by alpha, so it needs premultiplied values.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Hue rotation about the grey axis, keeping luminance (the usual colour-matrix form).
    const double c = std::cos(hue);
    const double s = std::sin(hue);
    // With hue 0, c is 1 and s is 0, and the matrix is the identity: the first row is 0.213 +
    // 0.787, 0.715 - 0.715, 0.072 - 0.072.
    const double m[3][3] = {{0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715, 0.072 - c * 0.072 + s * 0.928},
                            {0.213 - c * 0.213 + s * 0.143, 0.715 + c * 0.285 + s * 0.140, 0.072 - c * 0.072 - s * 0.283},
                            {0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715, 0.072 + c * 0.928 + s * 0.072}};
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(line[x]);
            // Skipping transparent pixels also keeps the division below from dividing by zero.
            if (a == 0)
                continue;
            const double in[3] = {qRed(line[x]) / double(a), qGreen(line[x]) / double(a), qBlue(line[x]) / double(a)};
            double out[3];
            for (int i = 0; i < 3; ++i)
                out[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2];
            const double luma = 0.2125 * out[0] + 0.7154 * out[1] + 0.0721 * out[2];
            int v[3];
            for (int i = 0; i < 3; ++i) {
                // Saturation scales the distance from the luma (0 gives grey); contrast then
                // scales about 0.5, so with contrast 2 a value of 0.75 becomes (0.75 - 0.5) * 2 +
                // 0.5 = 1.
                double value = luma + saturation * (out[i] - luma);
                value = (value + brightness - 0.5) * contrast + 0.5;
                // Clamping before multiplying by alpha re-premultiplies and keeps each channel
                // within the alpha.
                v[i] = static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * a));
            }
            line[x] = qRgba(v[0], v[1], v[2], a);
        }
    }
}

namespace {

constexpr int kMaxKernelReduction = 16;

double lanczos3(double x)
{
    x = std::abs(x);
    // The formula is 0 / 0 at x = 0, where its limit is 1.
    if (x < 1e-9)
        return 1;
    if (x >= 3)
        return 0;
    const double px = std::numbers::pi * x;
    // This is sinc(x) * sinc(x / 3) written out, zero at each nonzero whole x below 3.
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// The source pixels one output pixel of a line reduced from `from` to `to` pixels takes, and
// their weights (summing to 1). Pixels beyond the ends count as the end pixels.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Taps> lanczosTaps(int from, int to)
{
    // scale is at least 1 because reduced() never enlarges, and the support widens with it.
    // Example: 8 to 4 gives scale 2 and support 6; result pixel 0 centres at 1.0 with taps from -5
    // to 7, the negative ones folded onto pixel 0.
    const double scale = double(from) / to;
    const double support = 3 * scale;
    std::vector<Taps> taps(static_cast<size_t>(to));
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * scale;
        const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
        const int hi = std::min(from - 1, static_cast<int>(std::ceil(centre + support)));
        Taps &t = taps[static_cast<size_t>(i)];
        t.first = lo;
        std::vector<double> weights(static_cast<size_t>(hi - lo + 1), 0.0);
        double sum = 0;
        for (int j = static_cast<int>(std::floor(centre - support)); j <= static_cast<int>(std::ceil(centre + support)); ++j) {
            // Source pixel j centres at j + 0.5, and the distance is measured in result pixels; at
            // scale 1 these are whole numbers, so a side that keeps its size passes through nearly
            // unchanged.
            const double w = lanczos3((j + 0.5 - centre) / scale);
            // Taps beyond the ends are added onto the end pixel's weight, so the weights near an
            // edge still cover the whole kernel.
            weights[static_cast<size_t>(std::clamp(j, lo, hi) - lo)] += w;
            sum += w;
        }
        // Dividing by the sum makes the weights add to 1, so a flat area keeps its value; a zero
        // sum gives zero weights.
        for (double w : weights)
            t.weights.push_back(static_cast<float>(sum != 0 ? w / sum : 0));
    }
    return taps;
}

quint8 toByte(float v, float max)
{
    return static_cast<quint8>(std::lround(std::clamp(v, 0.0f, max)));
}

} // namespace

QImage reduced(const QImage &image, QSize size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    // Bounding keeps the reduction from enlarging; a side asked larger than the image keeps the
    // image's size.
    size = size.boundedTo(image.size());
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The kernel reaches three pixels of the result to either side, as many source pixels as the
    // reduction times that; beyond a reduction of kMaxKernelReduction, averaging areas first keeps
    // the work bounded.
    const QSize averaged(std::min(image.width(), kMaxKernelReduction * size.width()),
                         std::min(image.height(), kMaxKernelReduction * size.height()));
    // Example: 4000 pixels wide reduced to 100 is first scaled smoothly to 1600, so the Lanczos
    // pass reduces by 16.
    if (averaged != source.size())
        source = source.scaled(averaged, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // With no reduction left, as when the bounded size is the image's own, the converted copy is
    // returned.
    if (source.size() == size)
        return source;
    const int w = size.width();
    const int sw = source.width();
    const int sh = source.height();
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    // A null result means its pixels could not be allocated.
    if (result.isNull())
        return result;
    result.setDotsPerMeterX(image.dotsPerMeterX());
    result.setDotsPerMeterY(image.dotsPerMeterY());
    // Lines are filtered across as the filter down needs them, four channels a pixel, and kept
    // while later lines of the result still weigh them.
    const std::vector<Taps> across = lanczosTaps(sw, w);
    const std::vector<Taps> down = lanczosTaps(sh, size.height());
    // window is the most source rows any result row weighs; that many filtered lines are kept.
    size_t window = 1;
    for (const Taps &t : down)
        window = std::max(window, t.weights.size());
    const size_t lineFloats = static_cast<size_t>(w) * 4;
    std::vector<float> lines(window * lineFloats);
    std::vector<int> held(window, -1);
    std::vector<float> sourceLine(static_cast<size_t>(sw) * 4);
    const auto filteredLine = [&](int y) -> const float * {
        // Row y lives in slot y modulo window. The rows one result row weighs are consecutive and
        // at most window in number, so they never share a slot. Because the first tap never moves
        // back, rows shared with the previous result row are still held. Example: with window 13,
        // rows 10 to 22 take slots 10, 11, 12, then 0 to 9.
        const size_t slot = static_cast<size_t>(y) % window;
        float *out = lines.data() + slot * lineFloats;
        if (held[slot] == y)
            return out;
        held[slot] = y;
        const auto *line = reinterpret_cast<const quint32 *>(source.constScanLine(y));
        for (int x = 0; x < sw; ++x) {
            const quint32 p = line[x];
            float *channels = sourceLine.data() + 4 * static_cast<size_t>(x);
            channels[0] = float(p >> 24);
            channels[1] = float((p >> 16) & 0xff);
            channels[2] = float((p >> 8) & 0xff);
            channels[3] = float(p & 0xff);
        }
        for (int x = 0; x < w; ++x) {
            const Taps &t = across[static_cast<size_t>(x)];
            const float *in = sourceLine.data() + 4 * static_cast<size_t>(t.first);
            float acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const float wk = t.weights[k];
                for (int c = 0; c < 4; ++c)
                    acc[c] += wk * in[4 * k + static_cast<size_t>(c)];
            }
            for (int c = 0; c < 4; ++c)
                out[4 * x + c] = acc[c];
        }
        return out;
    };
    std::vector<float> sum(lineFloats);
    for (int y = 0; y < size.height(); ++y) {
        const Taps &t = down[static_cast<size_t>(y)];
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (size_t k = 0; k < t.weights.size(); ++k) {
            // Source rows are asked for in rising order; only rows not already held are filtered
            // across.
            const float *line = filteredLine(t.first + static_cast<int>(k));
            const float wk = t.weights[k];
            for (size_t i = 0; i < lineFloats; ++i)
                sum[i] += wk * line[i];
        }
        auto *out = reinterpret_cast<quint32 *>(result.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The kernel overshoots at edges; colours stay within the pixel's alpha.
            const auto channel = [&](int c, float max) { return toByte(sum[static_cast<size_t>(4 * x + c)], max); };
            // Alpha is clamped to 0 to 255 first, then each colour to that alpha, so the result
            // stays validly premultiplied despite the kernel's negative lobes.
            const quint8 a = channel(0, 255);
            out[x] = (quint32(a) << 24) | (quint32(channel(1, a)) << 16) | (quint32(channel(2, a)) << 8) | channel(3, a);
        }
    }
    return result;
}

} // namespace host::effects
