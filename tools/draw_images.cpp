// Draws the program's built-in images and writes them as PNG files.
//
//   zorvik-draw-images OUTDIR [--sheet FILE] [--icon DIR]
//
// Every image is drawn from code so that the artwork can be regenerated and
// reviewed like any other source; the PNGs in resources/images are the output
// of this program. Nothing here is random: running it twice gives
// byte-identical files, so a regenerated image only shows up in a diff when a
// drawing really changed.
//
// --sheet additionally writes a contact sheet (every image enlarged on the
// window colour, with its name, plus the three big main-window images at the
// half size the main window shows them) for checking the artwork by eye.
//
// --icon also writes the program's desktop icon, as zorvik-icon.png
// (256x256) and zorvik-icon.svg, into DIR (resources/icons).

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRadialGradient>
#include <QString>
#include <QtMath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Window background of the main window; transparent images are drawn so they
// read well on it.
const QColor kWindowColour(0xf0, 0xf0, 0xf0);

QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void smooth(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

QFont sansFont(double pixelSize, QFont::Weight weight)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    f.setStyleStrategy(QFont::PreferAntialias);
    // Unhinted outlines keep the letter shapes identical to the design
    // instead of snapping them to whatever hinting the host's FreeType does.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QPen roundPen(const QColor& c, double width)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A straight stroke with rounded ends, as a fillable outline, so that shapes
// built from several of them can be merged and outlined once.
QPainterPath capsule(QPointF a, QPointF b, double width)
{
    QPainterPath line(a);
    line.lineTo(b);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line).simplified();
}

// Separable box blur on a premultiplied image, repeated a few times so that
// it approaches a gaussian. Integer arithmetic keeps it reproducible.
QImage blurred(const QImage& src, int radius, int passes)
{
    QImage img = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = img.width();
    const int h = img.height();
    const int span = 2 * radius + 1;
    std::vector<int> a(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = (static_cast<size_t>(y) * w + x) * 4;
            a[i] = qAlpha(line[x]);
            a[i + 1] = qRed(line[x]);
            a[i + 2] = qGreen(line[x]);
            a[i + 3] = qBlue(line[x]);
        }
    }
    std::vector<int> b(a.size());
    auto at = [w](int x, int y, int c) { return (static_cast<size_t>(y) * w + x) * 4 + c; };
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    int sum = 0;
                    for (int k = x - radius; k <= x + radius; ++k)
                        if (k >= 0 && k < w)
                            sum += a[at(k, y, c)];
                    b[at(x, y, c)] = (sum + span / 2) / span;
                }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    int sum = 0;
                    for (int k = y - radius; k <= y + radius; ++k)
                        if (k >= 0 && k < h)
                            sum += b[at(x, k, c)];
                    a[at(x, y, c)] = (sum + span / 2) / span;
                }
    }
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = (static_cast<size_t>(y) * w + x) * 4;
            const int alpha = a[i];
            line[x] = qRgba(std::min(a[i + 1], alpha), std::min(a[i + 2], alpha), std::min(a[i + 3], alpha), alpha);
        }
    }
    return img;
}

// A soft shadow of `shape`: the shape filled with `colour`, blurred.
QImage softShadow(QSize size, const QPainterPath& shape, const QColor& colour, int radius)
{
    QImage img = canvas(size.width(), size.height());
    {
        QPainter p(&img);
        smooth(p);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(shape);
    }
    return blurred(img, radius, 3);
}

// ---------------------------------------------------------------------------
// Hand-drawn strokes

// Repeatable wobble along a stroke: a few sines of unrelated wavelengths
// look irregular enough to pass for a hand line without any random numbers.
double wobble(double s, int seed)
{
    const double ph = seed * 1.91;
    return 0.55 * std::sin(s * 0.047 + ph) + 0.30 * std::sin(s * 0.113 + ph * 2.3)
        + 0.15 * std::sin(s * 0.29 + ph * 0.7);
}

// Arc-length walk around a closed polygon.
class ClosedOutline {
public:
    explicit ClosedOutline(QPolygonF poly) : m_poly(std::move(poly))
    {
        if (m_poly.size() > 1 && m_poly.first() == m_poly.last())
            m_poly.removeLast();
        m_cumulative.push_back(0.0);
        for (qsizetype i = 0; i < m_poly.size(); ++i) {
            const QPointF d = m_poly[(i + 1) % m_poly.size()] - m_poly[i];
            m_cumulative.push_back(m_cumulative.back() + std::hypot(d.x(), d.y()));
        }
    }

    double length() const { return m_cumulative.back(); }

    QPointF pointAt(double s) const
    {
        const double len = length();
        s = std::fmod(s, len);
        if (s < 0)
            s += len;
        const auto it = std::upper_bound(m_cumulative.begin(), m_cumulative.end(), s);
        const qsizetype i = std::clamp<qsizetype>(it - m_cumulative.begin() - 1, 0, m_poly.size() - 1);
        const double segLen = m_cumulative[i + 1] - m_cumulative[i];
        const double t = segLen > 0 ? (s - m_cumulative[i]) / segLen : 0.0;
        const QPointF a = m_poly[i];
        const QPointF b = m_poly[(i + 1) % m_poly.size()];
        return a + (b - a) * t;
    }

    QPointF normalAt(double s) const
    {
        const QPointF d = pointAt(s + 1.5) - pointAt(s - 1.5);
        const double n = std::hypot(d.x(), d.y());
        return n > 0 ? QPointF(d.y() / n, -d.x() / n) : QPointF(0, 0);
    }

private:
    QPolygonF m_poly;
    std::vector<double> m_cumulative;
};

// One pen stroke traced around `outline`, starting at `start` and running for
// `runLength` (more than the length overshoots, like a quick hand stroke
// that does not quite meet itself), pushed sideways by up to `amplitude`.
QPainterPath sketchStroke(const ClosedOutline& outline, double start, double runLength, double amplitude, int seed)
{
    QPainterPath path;
    const double step = 2.0;
    for (double s = 0; s <= runLength; s += step) {
        // The wobble runs on past one lap, so where an overshooting stroke
        // comes round again it lies beside its own start, not on it.
        const double at = start + s;
        const QPointF pt = outline.pointAt(at) + outline.normalAt(at) * (amplitude * wobble(at, seed));
        if (s == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    return path;
}

// ---------------------------------------------------------------------------
// Main window images

QImage drawMainQuestion()
{
    const int w = 273, h = 149;
    QImage img = canvas(w, h);

    const QPointF centre(140, 61);
    const double rx = 126, ry = 54;
    QPainterPath body;
    body.addEllipse(centre, rx, ry);

    auto onEllipse = [&](double degrees) {
        const double a = degrees * kPi / 180.0;
        return QPointF(centre.x() + rx * std::cos(a), centre.y() + ry * std::sin(a));
    };
    // Tail leaves the lower left of the bubble and ends near the corner.
    const QPointF tip(12, 143);
    const QPointF baseA = onEllipse(118);
    const QPointF baseB = onEllipse(148);
    QPainterPath tail(baseA);
    tail.quadTo(QPointF(60, 122), tip);
    tail.quadTo(QPointF(50, 118), baseB);
    tail.lineTo(centre);
    tail.closeSubpath();
    const QPainterPath bubble = body.united(tail).simplified();

    QPainter p(&img);
    smooth(p);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf8, 0xf8, 0xf6));
    p.drawPath(bubble);

    // Hatching along the inside of the left and right walls, as a pen sketch
    // would shade the rounded sides.
    {
        // A narrower but taller ellipse leaves two crescents that taper off
        // towards the top and bottom, like shading done by hand.
        QPainterPath inner;
        inner.addEllipse(centre, rx - 24, ry + 14);
        const QPainterPath hatchArea = bubble.subtracted(inner);
        p.save();
        p.setClipPath(hatchArea);
        p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.4, Qt::SolidLine, Qt::FlatCap));
        for (double x = -h; x < w + h; x += 5.5)
            p.drawLine(QPointF(x, h + 2), QPointF(x + h * 0.75, -2));
        p.restore();
    }

    // Two overlapping passes of a broad pen around the outline.
    const QList<QPolygonF> polys = bubble.toSubpathPolygons();
    for (const QPolygonF& poly : polys) {
        ClosedOutline outline(poly);
        const double len = outline.length();
        p.setBrush(Qt::NoBrush);
        p.setPen(roundPen(Qt::black, 4.6));
        p.drawPath(sketchStroke(outline, 0, len * 1.02, 1.6, 3));
        p.setPen(roundPen(Qt::black, 2.4));
        p.drawPath(sketchStroke(outline, len * 0.37, len * 1.04, 3.2, 11));
    }

    // Regular letters thickened by a thin outline: plain to look at, but
    // with stems that survive the main window's halving.
    const QFont font = sansFont(30, QFont::Normal);
    const QFontMetricsF fm(font);
    auto centredLine = [&](const QString& s, double baseline) {
        QPainterPath text;
        text.addText(QPointF(centre.x() - fm.horizontalAdvance(s) / 2, baseline), font, s);
        return text;
    };
    QPainterPath words = centredLine(QStringLiteral("текст"), 49);
    words.addPath(centredLine(QStringLiteral("питання"), 87));
    p.setPen(roundPen(Qt::black, 1.0));
    p.setBrush(Qt::black);
    p.drawPath(words);
    return img;
}

QImage drawPicture()
{
    QImage img = canvas(266, 193);
    QPainter p(&img);
    smooth(p);
    const double pen = 12;
    const QRectF frame(pen / 2 + 1, pen / 2 + 1, 266 - pen - 2, 193 - pen - 2);

    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(Qt::black, pen));

    // The mountains run from wall to wall; clip to the frame so their feet
    // tuck under the frame line instead of sticking out past its corners.
    QPainterPath inside;
    inside.addRoundedRect(frame, 24, 24);
    p.save();
    p.setClipPath(inside);
    QPainterPath ridge(QPointF(frame.left() - 4, 168));
    ridge.lineTo(88, 74);
    ridge.lineTo(144, 136);
    ridge.lineTo(176, 102);
    ridge.lineTo(frame.right() + 4, 186);
    p.drawPath(ridge);
    p.restore();

    p.drawEllipse(QPointF(198, 58), 19, 19);
    p.drawRoundedRect(frame, 24, 24);
    return img;
}

QImage drawQuestions()
{
    const int w = 257, h = 205;
    QImage img = canvas(w, h);
    QPainter p(&img);
    smooth(p);

    // Two pixels wide so that the frame survives the main window's
    // every-second-pixel halving on both axes.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(0, 0, w, 2);
    p.drawRect(0, h - 2, w, 2);
    p.drawRect(0, 0, 2, h);
    p.drawRect(w - 2, 0, 2, h);
    p.setRenderHint(QPainter::Antialiasing, true);

    // Bold, because this list is mostly seen at half size.
    const QFont font = sansFont(27, QFont::Bold);
    p.setFont(font);
    p.setPen(Qt::black);
    const double rowH = 48;
    const double top = 6;
    const double numX = 16, textX = 60;
    auto row = [&](int i) { return QRectF(0, top + i * rowH, w, rowH); };

    auto put = [&](double x, int i, const QString& s) {
        QRectF r = row(i);
        r.setLeft(x);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, s);
    };
    put(numX, 0, QStringLiteral("1."));
    put(textX, 0, QStringLiteral("Варіант 1"));
    put(numX, 1, QStringLiteral("2."));
    put(textX, 1, QStringLiteral("Варіант 2"));

    // The ellipsis as drawn dots, larger and further apart than the font's
    // full stops, so that they stay three separate dots after halving.
    {
        const QFontMetricsF fm(font);
        const QRectF r = row(2);
        const double baseline = r.center().y() + (fm.ascent() - fm.descent()) / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (int k = 0; k < 3; ++k)
            p.drawEllipse(QPointF(numX + 4 + k * 11, baseline - 3), 3.2, 3.2);
        p.setPen(Qt::black);
    }

    put(numX, 3, QStringLiteral("±"));
    put(textX, 3, QStringLiteral("варіант"));
    return img;
}

// Rounded square outline shared by the square main-window buttons.
void drawButtonFrame(QPainter& p, QSize size)
{
    const double pen = 3.2;
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(Qt::black, pen));
    p.drawRoundedRect(QRectF(pen / 2 + 0.5, pen / 2 + 0.5, size.width() - pen - 1, size.height() - pen - 1), 13, 13);
}

// A cartoon glove seen from the back, pinching: the thumb and the index
// finger reach towards -x and close on whatever lies along the x axis at
// the origin; the cuff is at +x.
void drawGlove(QPainter& p)
{
    const QColor ink(0x10, 0x10, 0x10);
    const double fw = 7.0;

    QPainterPath indexLine(QPointF(15, -9));
    indexLine.cubicTo(QPointF(9, -11.5), QPointF(3, -10.5), QPointF(1.5, -6.8));
    QPainterPathStroker stroker;
    stroker.setWidth(fw);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    const QPainterPath index = stroker.createStroke(indexLine).simplified();

    QPainterPath thumbLine(QPointF(16, 7));
    thumbLine.cubicTo(QPointF(10, 9), QPointF(4, 9.5), QPointF(1.5, 6.8));
    const QPainterPath thumb = stroker.createStroke(thumbLine).simplified();

    QPainterPath fist;
    fist.addRoundedRect(QRectF(9, -12.5, 20, 23), 9, 9);

    QPainterPath cuff;
    cuff.moveTo(27, -11);
    cuff.lineTo(35, -14);
    cuff.quadTo(37.5, 0, 35, 14);
    cuff.lineTo(27, 11);
    cuff.quadTo(28.5, 0, 27, -11);
    cuff.closeSubpath();

    p.setPen(roundPen(ink, 2.0));
    p.setBrush(Qt::white);
    p.drawPath(cuff);
    p.drawPath(fist.united(thumb).united(index).simplified());

    // The curled fingers show as knuckle creases on the front of the fist,
    // the stitching as three seams on the back.
    p.setPen(roundPen(ink, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(8.5, -5.5, 8, 5.5), 100 * 16, 160 * 16);
    p.drawArc(QRectF(8.5, -0.5, 8, 5.5), 100 * 16, 160 * 16);
    p.drawLine(QPointF(19, -5), QPointF(25, -5));
    p.drawLine(QPointF(19, -0.5), QPointF(25, -0.5));
    p.drawLine(QPointF(19, 4), QPointF(25, 4));
}

QImage drawOk()
{
    QImage img = canvas(80, 81);
    QPainter p(&img);
    smooth(p);
    drawButtonFrame(p, img.size());

    // The tick sits low on the left; the glove lifts it by the end of its
    // long arm, reaching in from the right.
    const QPointF a(10, 50), b(22, 63), c(38, 43);
    const QColor green(0x1f, 0xa0, 0x2e);
    QPainterPath check(a);
    check.lineTo(b);
    check.lineTo(c);
    p.setPen(roundPen(green.darker(140), 10));
    p.setBrush(Qt::NoBrush);
    p.drawPath(check);
    p.setPen(roundPen(green, 7.5));
    p.drawPath(check);

    // The grip is turned a little flatter than the tick's arm so that the
    // cuff stays clear of the frame's corner.
    const QPointF along = c - b;
    const QPointF unit = along / std::hypot(along.x(), along.y());
    p.save();
    p.translate(c - unit * 3.0);
    p.rotate(-31);
    drawGlove(p);
    p.restore();
    return img;
}

QImage drawDotLine()
{
    // 30 dashes of 6 px with 4 px gaps; pixel-aligned so every dash is
    // identical and crisp.
    QImage img = canvas(300, 10);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int x = 2; x < 300; x += 10)
        p.drawRect(x, 4, 6, 2);
    return img;
}

QImage drawPrev()
{
    QImage img = canvas(70, 77);
    QPainter p(&img);
    smooth(p);
    QPainterPath head(QPointF(3, 38.5));
    head.quadTo(QPointF(36, 19), QPointF(67, 3));
    head.quadTo(QPointF(50, 21), QPointF(42, 38.5));
    head.quadTo(QPointF(50, 56), QPointF(67, 74));
    head.quadTo(QPointF(36, 58), QPointF(3, 38.5));
    head.closeSubpath();
    p.setPen(roundPen(Qt::black, 1.5));
    p.setBrush(Qt::black);
    p.drawPath(head);
    return img;
}

QImage drawList()
{
    QImage img = canvas(80, 81);
    QPainter p(&img);
    smooth(p);
    drawButtonFrame(p, img.size());
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int i = 0; i < 3; ++i) {
        const double y = 23.5 + i * 17;
        p.drawEllipse(QPointF(21, y), 5.5, 5.5);
        p.drawRoundedRect(QRectF(32, y - 3.5, 30, 7), 3.5, 3.5);
    }
    return img;
}

// ---------------------------------------------------------------------------
// Toolbar icons, 30 x 30

QImage drawDisc(const QColor& colour)
{
    QImage img = canvas(30, 30);
    QPainter p(&img);
    smooth(p);
    p.setPen(QPen(colour.darker(125), 1.0));
    p.setBrush(colour);
    p.drawEllipse(QPointF(15, 15), 14, 14);
    return img;
}

QImage drawPlus()
{
    QImage img = drawDisc(QColor(0x4a, 0x4a, 0x4a));
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(7, 13, 16, 4);
    p.drawRect(13, 7, 4, 16);
    return img;
}

QImage drawMinus()
{
    QImage img = drawDisc(QColor(0x4a, 0x4a, 0x4a));
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(7, 13, 16, 4);
    return img;
}

QImage drawDel()
{
    QImage img = drawDisc(QColor(0xd9, 0x22, 0x22));
    QPainter p(&img);
    smooth(p);
    p.setPen(QPen(Qt::white, 3.6, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(QPointF(10, 10), QPointF(20, 20));
    p.drawLine(QPointF(20, 10), QPointF(10, 20));
    return img;
}

QImage drawOpen()
{
    QImage img = canvas(30, 30);
    QPainter p(&img);
    smooth(p);
    const QColor ink(0x10, 0x10, 0x10);

    // Back of the folder with its tab.
    QPainterPath back(QPointF(3, 26));
    back.lineTo(3, 7);
    back.lineTo(10, 7);
    back.lineTo(12.5, 9.5);
    back.lineTo(24, 9.5);
    back.lineTo(24, 14);
    p.setPen(roundPen(ink, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(back);

    // The sheet stands up out of the folder, slightly tilted.
    p.save();
    p.translate(15.5, 11.5);
    p.rotate(8);
    p.setPen(roundPen(ink, 1.4));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(-6.5, -9, 13, 16));
    p.setPen(roundPen(ink, 1.1));
    p.drawLine(QPointF(-3.5, -5), QPointF(3.5, -5));
    p.drawLine(QPointF(-3.5, -2), QPointF(3.5, -2));
    p.drawLine(QPointF(-3.5, 1), QPointF(2, 1));
    p.restore();

    // Front flap, tipped forward as an open folder's is.
    QPainterPath front(QPointF(3, 26.5));
    front.lineTo(7.5, 15);
    front.lineTo(28.5, 15);
    front.lineTo(24, 26.5);
    front.closeSubpath();
    p.setPen(roundPen(ink, 1.2));
    p.setBrush(ink);
    p.drawPath(front);
    return img;
}

QImage drawSave()
{
    QImage img = canvas(30, 30);
    QPainter p(&img);
    smooth(p);
    const QColor ink(0x10, 0x10, 0x10);

    // Tray: a shallow box open at the top, with a lip on each side.
    QPainterPath tray(QPointF(3, 16));
    tray.lineTo(3, 26.5);
    tray.lineTo(27, 26.5);
    tray.lineTo(27, 16);
    p.setPen(roundPen(ink, 2.4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tray);
    p.setPen(roundPen(ink, 1.6));
    p.drawLine(QPointF(3, 21), QPointF(9, 21));
    p.drawLine(QPointF(21, 21), QPointF(27, 21));
    p.drawLine(QPointF(9, 21), QPointF(11, 23.5));
    p.drawLine(QPointF(21, 21), QPointF(19, 23.5));
    p.drawLine(QPointF(11, 23.5), QPointF(19, 23.5));

    // Arrow dropping into it.
    QPainterPath arrow(QPointF(12.5, 2));
    arrow.lineTo(17.5, 2);
    arrow.lineTo(17.5, 11);
    arrow.lineTo(22, 11);
    arrow.lineTo(15, 19);
    arrow.lineTo(8, 11);
    arrow.lineTo(12.5, 11);
    arrow.closeSubpath();
    p.setPen(roundPen(ink, 1.0));
    p.setBrush(ink);
    p.drawPath(arrow);
    return img;
}

QImage drawClear()
{
    // Opaque drawing; converted to a palette image at the end.
    QImage img(30, 30, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        smooth(p);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xd4, 0xd4, 0xd4));
        p.drawRect(27, 0, 3, 30);

        const QColor ink(0x10, 0x10, 0x10);
        // Handle, leaning to the right.
        p.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(22, 2), QPointF(12.5, 15));

        // Bristle head hanging from the binding, fanned out at the floor.
        p.save();
        p.translate(12, 16);
        p.rotate(36);
        QPainterPath head(QPointF(-3.5, 0));
        head.lineTo(3.5, 0);
        head.lineTo(7, 11);
        head.lineTo(-7, 11);
        head.closeSubpath();
        p.setPen(roundPen(ink, 1.0));
        p.setBrush(ink);
        p.drawPath(head);
        p.setBrush(ink);
        p.drawRect(QRectF(-4, -2.5, 8, 3));
        p.setPen(QPen(Qt::white, 0.9));
        for (double x = -3; x <= 3.01; x += 2)
            p.drawLine(QPointF(x * 0.55, 2), QPointF(x * 1.4, 11));
        p.restore();

        // Specks being swept away.
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(19.5, 25.5), 1.2, 1.2);
        p.drawEllipse(QPointF(23, 23), 1.0, 1.0);
        p.drawEllipse(QPointF(22.5, 27), 0.9, 0.9);
    }
    // Only greys are used, so an exact palette exists and no dithering
    // happens; the opaque source keeps every palette entry opaque.
    return img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
}

QImage drawRun()
{
    QImage img = canvas(30, 30);
    QPainter p(&img);
    smooth(p);
    const QColor green(0x0e, 0x6e, 0x1e);
    p.setPen(QPen(green, 2.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(15, 15), 12.8, 12.8);
    QPainterPath play(QPointF(11.5, 8.5));
    play.lineTo(22, 15);
    play.lineTo(11.5, 21.5);
    play.closeSubpath();
    p.setPen(roundPen(green, 1.4));
    p.setBrush(green);
    p.drawPath(play);
    return img;
}

QImage drawExit()
{
    QImage img = canvas(30, 30);
    QPainter p(&img);
    smooth(p);
    const QColor ink(0x10, 0x10, 0x10);
    QPainterPath frame(QPointF(17, 4));
    frame.lineTo(4, 4);
    frame.lineTo(4, 26);
    frame.lineTo(17, 26);
    p.setPen(QPen(ink, 2.6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);

    QPainterPath arrow(QPointF(9, 12.5));
    arrow.lineTo(19, 12.5);
    arrow.lineTo(19, 8);
    arrow.lineTo(28, 15);
    arrow.lineTo(19, 22);
    arrow.lineTo(19, 17.5);
    arrow.lineTo(9, 17.5);
    arrow.closeSubpath();
    p.setPen(roundPen(ink, 0.8));
    p.setBrush(ink);
    p.drawPath(arrow);
    return img;
}

// ---------------------------------------------------------------------------
// Glossy round buttons

struct ButtonColours {
    QColor rim;
    QColor deep;
    QColor light;
};

// Round button with a drop shadow, a lit lower half and a glassy highlight
// across the top, ready for a white symbol.
void drawGlossyButton(QPainter& p, QSize size, const QPointF& centre, double radius, const ButtonColours& c)
{
    QPainterPath disc;
    disc.addEllipse(centre, radius, radius);

    const QImage shadow = softShadow(size, disc.translated(0, 1.6), QColor(0, 0, 0, 110), 1);
    p.drawImage(0, 0, shadow);

    QRadialGradient body(centre + QPointF(0, radius * 0.55), radius * 1.45);
    body.setColorAt(0.0, c.light);
    body.setColorAt(0.55, c.deep);
    body.setColorAt(1.0, c.rim);
    p.setPen(QPen(c.rim.darker(115), 1.0));
    p.setBrush(body);
    p.drawPath(disc);

    QPainterPath gloss;
    gloss.addEllipse(QRectF(centre.x() - radius * 0.72, centre.y() - radius * 0.93, radius * 1.44, radius * 0.95));
    QLinearGradient shine(0, centre.y() - radius * 0.93, 0, centre.y() - radius * 0.02);
    shine.setColorAt(0.0, QColor(255, 255, 255, 200));
    shine.setColorAt(1.0, QColor(255, 255, 255, 12));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawPath(gloss);
}

// White symbol with a faint dark edge below it so it looks raised.
void drawRaisedSymbol(QPainter& p, const QPainterPath& symbol, const QColor& edge)
{
    p.setPen(Qt::NoPen);
    p.setBrush(edge);
    p.drawPath(symbol.translated(0, 1.2));
    p.setPen(QPen(edge, 0.8));
    p.setBrush(Qt::white);
    p.drawPath(symbol);
}

QImage drawArrowButton(bool pointLeft)
{
    const QSize size(67, 70);
    QImage img = canvas(size.width(), size.height());
    QPainter p(&img);
    smooth(p);
    const QPointF centre(33.5, 33.5);
    drawGlossyButton(p, size, centre, 31.5,
                     {QColor(0x12, 0x5e, 0x12), QColor(0x2a, 0x9a, 0x2a), QColor(0x8c, 0xe8, 0x6c)});

    // Block arrow drawn pointing left, mirrored about the centre for right.
    QPainterPath arrow(QPointF(-19, 0));
    arrow.lineTo(-3, -15);
    arrow.lineTo(-3, -6.5);
    arrow.lineTo(17, -6.5);
    arrow.lineTo(17, 6.5);
    arrow.lineTo(-3, 6.5);
    arrow.lineTo(-3, 15);
    arrow.closeSubpath();
    QTransform t;
    t.translate(centre.x(), centre.y() + 1);
    if (!pointLeft)
        t.scale(-1, 1);
    drawRaisedSymbol(p, t.map(arrow), QColor(0x0a, 0x40, 0x0a, 150));
    return img;
}

QImage drawStop()
{
    const QSize size(41, 41);
    QImage img = canvas(size.width(), size.height());
    QPainter p(&img);
    smooth(p);
    const QPointF centre(20.5, 19.8);
    drawGlossyButton(p, size, centre, 19.2,
                     {QColor(0x5e, 0x78, 0x00), QColor(0x9c, 0xc4, 0x10), QColor(0xe4, 0xf4, 0x70)});

    // Open hand, palm out, fingers fanned so the gaps between them show
    // even at this size: "stop".
    const double fw = 3.4;
    QPainterPath hand;
    hand.addRoundedRect(QRectF(-6.5, -2, 13, 12.5), 4.5, 4.5);
    hand = hand.united(capsule(QPointF(-4.6, 0), QPointF(-7.4, -10.2), fw));
    hand = hand.united(capsule(QPointF(-1.5, -1), QPointF(-2.2, -12.8), fw));
    hand = hand.united(capsule(QPointF(1.7, -1), QPointF(3.0, -12), fw));
    hand = hand.united(capsule(QPointF(4.6, 1), QPointF(7.8, -7.6), fw));
    hand = hand.united(capsule(QPointF(-4.5, 6.5), QPointF(-11.6, 0.8), fw + 0.3));
    hand = hand.simplified();
    drawRaisedSymbol(p, hand.translated(centre.x() + 0.8, centre.y() + 2.5), QColor(0x3c, 0x50, 0x00, 150));
    return img;
}

// ---------------------------------------------------------------------------
// Ticket backs

QImage drawCover(const QColor& paper)
{
    const QSize size(100, 74);
    QImage img = canvas(size.width(), size.height());
    const QRectF sheet(6, 4, 86, 60);

    // The sheet lies flat in the middle with its corners turned up a little,
    // so its sides sag inwards between the corners.
    const double sag = 1.3;
    QPainterPath page(sheet.topLeft());
    page.quadTo(QPointF(sheet.center().x(), sheet.top() + sag), sheet.topRight());
    page.quadTo(QPointF(sheet.right() - sag, sheet.center().y()), sheet.bottomRight());
    page.quadTo(QPointF(sheet.center().x(), sheet.bottom() - sag), sheet.bottomLeft());
    page.quadTo(QPointF(sheet.left() + sag, sheet.center().y()), sheet.topLeft());
    page.closeSubpath();

    // Raised corners throw their shadow further out than the middle does:
    // a strip under each lower corner, tilted so it shows only at the corner.
    auto cornerStrip = [&](bool left) {
        QPainterPath strip;
        strip.addRect(QRectF(-40, -9, 40, 9));
        QTransform t;
        if (left) {
            t.translate(sheet.left() + 1.5, sheet.bottom() + 3.5);
            t.rotate(-5);
            t.scale(-1, 1);
        } else {
            t.translate(sheet.right() - 0.5, sheet.bottom() + 3.5);
            t.rotate(5);
        }
        return t.map(strip);
    };
    QPainterPath strips = cornerStrip(true).united(cornerStrip(false));
    QPainterPath halo;
    halo.addRect(sheet.adjusted(0.5, 1.5, 1.5, 1.0));

    QPainter p(&img);
    smooth(p);
    p.drawImage(0, 0, softShadow(size, halo, QColor(0, 0, 0, 60), 1));
    p.drawImage(0, 0, softShadow(size, strips, QColor(0, 0, 0, 120), 2));

    p.setPen(QPen(paper.darker(125), 0.8));
    p.setBrush(paper);
    p.drawPath(page);

    p.save();
    p.setClipPath(page);
    p.setPen(Qt::NoPen);
    // Each corner bends up towards the light: a soft crease a few pixels in
    // from the corner, the tip beyond it catching a little light.
    struct Corner {
        QPointF at;
        QPointF inward;
    };
    const Corner corners[] = {{sheet.topLeft(), {1, 1}},
                              {sheet.topRight(), {-1, 1}},
                              {sheet.bottomLeft(), {1, -1}},
                              {sheet.bottomRight(), {-1, -1}}};
    for (const Corner& c : corners) {
        const double reach = 7.5;
        QLinearGradient g(c.at, c.at + c.inward * reach);
        g.setColorAt(0.0, QColor(255, 255, 255, 140));
        g.setColorAt(0.3, QColor(255, 255, 255, 0));
        g.setColorAt(0.6, QColor(0, 0, 0, 34));
        g.setColorAt(1.0, QColor(0, 0, 0, 0));
        p.setBrush(g);
        QPainterPath tri(c.at);
        tri.lineTo(c.at + QPointF(c.inward.x() * reach * 2, 0));
        tri.lineTo(c.at + QPointF(0, c.inward.y() * reach * 2));
        tri.closeSubpath();
        p.drawPath(tri);
    }
    p.restore();
    return img;
}

// ---------------------------------------------------------------------------
// Program icon
//
// The desktop shows the icon at many sizes, so it is made of plain filled
// and stroked shapes that can be written both as a 256x256 PNG and as an SVG
// from the very same geometry: the two forms cannot drift apart.

struct IconLayer {
    QPainterPath path;
    // Fill: a flat colour, or a vertical gradient from fill to fillBottom.
    QColor fill = Qt::transparent;
    QColor fillBottom = Qt::transparent;
    QColor stroke = Qt::transparent;
    double strokeWidth = 0;
};

constexpr int kIconSize = 256;

// A layer leaves out what it has no colour for ({} in the lists below).
bool paints(const QColor& c)
{
    return c.isValid() && c.alpha() > 0;
}

std::vector<IconLayer> iconLayers()
{
    std::vector<IconLayer> layers;
    auto rounded = [](const QRectF& r, double radius) {
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        return path;
    };
    auto circle = [](QPointF c, double r) {
        QPainterPath path;
        path.addEllipse(c, r, r);
        return path;
    };
    auto polyline = [](std::initializer_list<QPointF> pts) {
        QPainterPath path(*pts.begin());
        for (auto it = pts.begin() + 1; it != pts.end(); ++it)
            path.lineTo(*it);
        return path;
    };

    // A blue tile, so the white exam sheet stands out on light and dark panels.
    layers.push_back({rounded(QRectF(12, 12, 232, 232), 46), QColor(0x3a, 0x7b, 0xc8), QColor(0x1f, 0x4e, 0x8c)});
    // The sheet, with a hard shadow below and to the right.
    layers.push_back({rounded(QRectF(62, 38, 144, 190), 12), QColor(0x0b, 0x24, 0x45, 0x66)});
    layers.push_back({rounded(QRectF(54, 30, 144, 190), 12), QColor(0xfd, 0xfd, 0xfb)});
    // The question: a heading line and a shorter second line.
    layers.push_back({polyline({{78, 62}, {174, 62}}), {}, {}, QColor(0x2b, 0x3a, 0x4c), 11});
    layers.push_back({polyline({{78, 86}, {146, 86}}), {}, {}, QColor(0x2b, 0x3a, 0x4c), 11});
    // Three answer variants, each a round box and a line; the second is the
    // correct answer, ticked.
    const double rows[] = {126, 160, 194};
    for (int i = 0; i < 3; ++i) {
        const double y = rows[i];
        layers.push_back({polyline({{112, y}, {176, y}}), {}, {}, QColor(0xa9, 0xb6, 0xc6), 9});
        if (i == 1)
            layers.push_back({circle({86, y}, 13), QColor(0x2e, 0x9d, 0x57)});
        else
            layers.push_back({circle({86, y}, 11), {}, {}, QColor(0x6d, 0x7b, 0x8c), 4.5});
    }
    layers.push_back({polyline({{79, 160.5}, {84.5, 166}, {94, 154.5}}), {}, {}, Qt::white, 4.5});
    return layers;
}

QImage drawIcon()
{
    QImage img = canvas(kIconSize, kIconSize);
    QPainter p(&img);
    smooth(p);
    for (const IconLayer& l : iconLayers()) {
        if (paints(l.fill)) {
            if (paints(l.fillBottom)) {
                const QRectF box = l.path.boundingRect();
                QLinearGradient g(box.topLeft(), box.bottomLeft());
                g.setColorAt(0, l.fill);
                g.setColorAt(1, l.fillBottom);
                p.setBrush(g);
            } else {
                p.setBrush(l.fill);
            }
        } else {
            p.setBrush(Qt::NoBrush);
        }
        if (paints(l.stroke))
            p.setPen(roundPen(l.stroke, l.strokeWidth));
        else
            p.setPen(Qt::NoPen);
        p.drawPath(l.path);
    }
    return img;
}

QString svgNumber(double v)
{
    QString s = QString::number(v, 'f', 3);
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u'.'))
        s.chop(1);
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

QString svgColour(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

// Path data in absolute commands; a subpath that comes back to its start is
// closed, so that its stroke joins instead of ending in two caps.
QString svgPathData(const QPainterPath& path)
{
    QStringList out;
    QPointF start;
    auto pt = [](const QPainterPath::Element& e) { return svgNumber(e.x) + u' ' + svgNumber(e.y); };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            start = e;
            out << QStringLiteral("M") + pt(e);
            break;
        case QPainterPath::LineToElement:
            out << QStringLiteral("L") + pt(e);
            break;
        case QPainterPath::CurveToElement:
            out << QStringLiteral("C") + pt(e) + u' ' + pt(path.elementAt(i + 1)) + u' ' + pt(path.elementAt(i + 2));
            i += 2;
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
        const bool subpathEnds = i + 1 >= path.elementCount()
            || path.elementAt(i + 1).type == QPainterPath::MoveToElement;
        if (subpathEnds && e.type != QPainterPath::MoveToElement && QPointF(path.elementAt(i)) == start)
            out << QStringLiteral("Z");
    }
    return out.join(u' ');
}

QByteArray drawIconSvg()
{
    QString defs;
    QString body;
    int gradients = 0;
    for (const IconLayer& l : iconLayers()) {
        QString attrs;
        if (paints(l.fill) && paints(l.fillBottom)) {
            const QRectF box = l.path.boundingRect();
            const QString id = QStringLiteral("g%1").arg(gradients++);
            defs += QStringLiteral("    <linearGradient id=\"%1\" gradientUnits=\"userSpaceOnUse\" "
                                   "x1=\"%2\" y1=\"%3\" x2=\"%2\" y2=\"%4\">\n"
                                   "      <stop offset=\"0\" stop-color=\"%5\"/>\n"
                                   "      <stop offset=\"1\" stop-color=\"%6\"/>\n"
                                   "    </linearGradient>\n")
                        .arg(id, svgNumber(box.left()), svgNumber(box.top()), svgNumber(box.bottom()),
                             svgColour(l.fill), svgColour(l.fillBottom));
            attrs += QStringLiteral(" fill=\"url(#%1)\"").arg(id);
        } else if (paints(l.fill)) {
            attrs += QStringLiteral(" fill=\"%1\"").arg(svgColour(l.fill));
            if (l.fill.alpha() < 255)
                attrs += QStringLiteral(" fill-opacity=\"%1\"").arg(svgNumber(l.fill.alphaF()));
        } else {
            attrs += QStringLiteral(" fill=\"none\"");
        }
        if (paints(l.stroke))
            attrs += QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\" stroke-linecap=\"round\" "
                                    "stroke-linejoin=\"round\"")
                         .arg(svgColour(l.stroke), svgNumber(l.strokeWidth));
        body += QStringLiteral("  <path%1 d=\"%2\"/>\n").arg(attrs, svgPathData(l.path));
    }
    QString svg = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                                 "viewBox=\"0 0 %1 %1\">\n")
                      .arg(kIconSize);
    if (!defs.isEmpty())
        svg += QStringLiteral("  <defs>\n") + defs + QStringLiteral("  </defs>\n");
    svg += body + QStringLiteral("</svg>\n");
    return svg.toUtf8();
}

// Writes the program icon as DIR/zorvik-icon.png and DIR/zorvik-icon.svg.
bool writeIcon(const QString& dir)
{
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dir));
        return false;
    }
    const QString png = QDir(dir).filePath(QStringLiteral("zorvik-icon.png"));
    if (!drawIcon().convertToFormat(QImage::Format_ARGB32).save(png, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(png));
        return false;
    }
    const QString svg = QDir(dir).filePath(QStringLiteral("zorvik-icon.svg"));
    QFile f(svg);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(drawIconSvg()) < 0 || !f.flush()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(svg));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

struct Entry {
    const char* name;
    QSize size;
    std::function<QImage()> draw;
};

std::vector<Entry> allImages()
{
    return {
        {"img_main_question", {273, 149}, drawMainQuestion},
        {"img_picture", {266, 193}, drawPicture},
        {"img_questions", {257, 205}, drawQuestions},
        {"img_ok", {80, 81}, drawOk},
        {"img_dotline", {300, 10}, drawDotLine},
        {"img_prev", {70, 77}, drawPrev},
        {"img_list", {80, 81}, drawList},
        {"img_next", {70, 77}, [] { return drawPrev().mirrored(true, false); }},
        {"img_plus", {30, 30}, drawPlus},
        {"img_minus", {30, 30}, drawMinus},
        {"img_del", {30, 30}, drawDel},
        {"img_open", {30, 30}, drawOpen},
        {"img_save", {30, 30}, drawSave},
        {"img_clear", {30, 30}, drawClear},
        {"img_run", {30, 30}, drawRun},
        {"img_exit", {30, 30}, drawExit},
        {"img_left", {67, 70}, [] { return drawArrowButton(true); }},
        {"img_right", {67, 70}, [] { return drawArrowButton(false); }},
        {"img_stop", {41, 41}, drawStop},
        {"img_cover", {100, 74}, [] { return drawCover(Qt::white); }},
        {"img_cover_a", {100, 74}, [] { return drawCover(QColor(0xf7, 0xee, 0xcf)); }},
    };
}

// What the main window shows for its large images: every second pixel of
// every second row.
QImage halved(const QImage& src)
{
    const QImage s = src.convertToFormat(QImage::Format_ARGB32);
    QImage out((s.width() + 1) / 2, (s.height() + 1) / 2, QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            out.setPixel(x, y, s.pixel(2 * x, 2 * y));
    return out;
}

bool writeSheet(const QString& file, const std::vector<std::pair<QString, QImage>>& images)
{
    struct Cell {
        QString label;
        QImage image;
    };
    std::vector<Cell> cells;
    for (const auto& [name, image] : images) {
        const int longest = std::max(image.width(), image.height());
        const int factor = longest <= 41 ? 3 : (longest <= 100 && image.height() > 10 ? 2 : 1);
        cells.push_back({QStringLiteral("%1 %2x%3 (x%4)").arg(name).arg(image.width()).arg(image.height()).arg(factor),
                         image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation)});
    }
    for (const auto& [name, image] : images) {
        if (image.width() < 200 || image.height() < 100)
            continue;
        const QImage half = halved(image);
        cells.push_back({QStringLiteral("%1 halved %2x%3").arg(name).arg(half.width()).arg(half.height()), half});
        cells.push_back({QStringLiteral("%1 halved, x2").arg(name),
                         half.scaled(half.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation)});
    }

    const int sheetWidth = 1000;
    const int pad = 14;
    const int labelH = 18;
    const QFont labelFont = sansFont(11, QFont::Normal);
    const QFontMetricsF labelMetrics(labelFont);
    // Lay the cells out in rows first to know the height.
    std::vector<QPoint> pos;
    int x = pad, y = pad, rowH = 0;
    for (const Cell& c : cells) {
        const int cw = std::max(c.image.width(), qCeil(labelMetrics.horizontalAdvance(c.label)));
        if (x + cw > sheetWidth - pad && x > pad) {
            x = pad;
            y += rowH + pad;
            rowH = 0;
        }
        pos.emplace_back(x, y);
        x += cw + pad;
        rowH = std::max(rowH, c.image.height() + labelH);
    }
    QImage sheet(sheetWidth, y + rowH + pad, QImage::Format_RGB32);
    sheet.fill(kWindowColour);
    QPainter p(&sheet);
    p.setFont(labelFont);
    p.setPen(QColor(0x30, 0x30, 0x60));
    for (size_t i = 0; i < cells.size(); ++i) {
        p.drawImage(pos[i], cells[i].image);
        p.drawText(QPointF(pos[i].x(), pos[i].y() + cells[i].image.height() + 13), cells[i].label);
    }
    p.end();
    return sheet.save(file, "PNG");
}

int run(const QStringList& args)
{
    QString outDir;
    QString sheetFile;
    QString iconDir;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--sheet") && i + 1 < args.size())
            sheetFile = args[++i];
        else if (args[i] == QLatin1String("--icon") && i + 1 < args.size())
            iconDir = args[++i];
        else if (outDir.isEmpty() && !args[i].startsWith(QLatin1String("--")))
            outDir = args[i];
        else {
            std::fprintf(stderr, "usage: zorvik-draw-images OUTDIR [--sheet FILE] [--icon DIR]\n");
            return 2;
        }
    }
    if (outDir.isEmpty()) {
        std::fprintf(stderr, "usage: zorvik-draw-images OUTDIR [--sheet FILE] [--icon DIR]\n");
        return 2;
    }
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir));
        return 1;
    }

    std::vector<std::pair<QString, QImage>> written;
    for (const Entry& e : allImages()) {
        QImage img = e.draw();
        if (img.size() != e.size) {
            std::fprintf(stderr, "%s: drawn at %dx%d, expected %dx%d\n", e.name, img.width(), img.height(),
                         e.size.width(), e.size.height());
            return 1;
        }
        // Indexed images are saved as they are; everything else as straight
        // (non-premultiplied) RGBA, which is what PNG stores.
        if (img.format() != QImage::Format_Indexed8)
            img = img.convertToFormat(QImage::Format_ARGB32);
        const QString file = QDir(outDir).filePath(QString::fromLatin1(e.name) + QStringLiteral(".png"));
        if (!img.save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        written.emplace_back(QString::fromLatin1(e.name), QImage(file));
    }

    if (!sheetFile.isEmpty() && !writeSheet(sheetFile, written)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(sheetFile));
        return 1;
    }
    if (!iconDir.isEmpty() && !writeIcon(iconDir))
        return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Drawing needs fonts but no display; let it run on a headless builder.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = QGuiApplication::arguments();
    args.removeFirst();
    return run(args);
}
