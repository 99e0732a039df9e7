/*
 * Checks the PNG images built into the program and the helpers around them. `png_header` reads
 * each resource's header chunk and notes any transparency chunk straight from the bytes. The tests
 * compare size, an 8-bit depth, the colour type, the absence of a transparency chunk and a
 * transparent corner, and also the pixmaps that `Make_Question` keeps. Further tests cover
 * `halve`, which keeps the even-indexed pixels, and the cover tags, whose base64 payload must
 * decode to the resource's exact bytes.
 */
#include "widgets/images.h"
#include "app/make_question.h"
#include "core/picture_tag.h"
#include "support/fixtures.h"

#include <QFile>
#include <QtEndian>

using namespace zorvik;
using namespace zorvik::test;

namespace {

struct PngHeader {
    // `colour_type` starts at -1, so a file without a header chunk fails every expected colour
    // type.
    int width = 0, height = 0, bit_depth = 0, colour_type = -1;
    bool has_trns = false;
};

// Reads the header chunk and notes a transparency chunk, straight from the bytes.
PngHeader png_header(const QByteArray& png)
{
    PngHeader h;
    // Bytes without the PNG signature return the defaults.
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
        return h;
    qsizetype pos = 8;
    // A chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, so the next chunk
    // starts 12 + length bytes further on. In the header chunk, width, height, bit depth and
    // colour type sit at data offsets 0, 4, 8 and 9.
    while (pos + 8 <= png.size()) {
        const quint32 len = qFromBigEndian<quint32>(png.constData() + pos);
        const QByteArray type = png.mid(pos + 4, 4);
        if (type == "IHDR") {
            h.width = static_cast<int>(qFromBigEndian<quint32>(png.constData() + pos + 8));
            h.height = static_cast<int>(qFromBigEndian<quint32>(png.constData() + pos + 12));
            h.bit_depth = static_cast<unsigned char>(png[pos + 16]);
            h.colour_type = static_cast<unsigned char>(png[pos + 17]);
        } else if (type == "tRNS") {
            h.has_trns = true;
        }
        pos += 12 + len;
    }
    return h;
}

QByteArray resource(const QString& name)
{
    // Resources are looked up as `:/images/<name>.png`.
    QFile f(QStringLiteral(":/images/") + name + QStringLiteral(".png"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

}  // namespace

TEST(BuiltinImages, EveryImageHasItsSizeAndFormat)
{
    Make_Question w;  // registers the pictures built into the program
    // PNG colour type 6 is RGBA with eight bits per channel, and 3 is a palette.
    constexpr int rgba = 6, palette = 3;
    const struct {
        const char* name;
        int width, height, colour_type;
    } images[] = {
        {"img_main_question", 273, 149, rgba},
        {"img_picture", 266, 193, rgba},
        {"img_questions", 257, 205, rgba},
        {"img_ok", 80, 81, rgba},
        {"img_dotline", 300, 10, rgba},
        {"img_prev", 70, 77, rgba},
        {"img_list", 80, 81, rgba},
        {"img_next", 70, 77, rgba},
        {"img_plus", 30, 30, rgba},
        {"img_minus", 30, 30, rgba},
        {"img_del", 30, 30, rgba},
        {"img_open", 30, 30, rgba},
        {"img_save", 30, 30, rgba},
        {"img_clear", 30, 30, palette},
        {"img_run", 30, 30, rgba},
        {"img_exit", 30, 30, rgba},
        {"img_left", 67, 70, rgba},
        {"img_right", 67, 70, rgba},
        {"img_stop", 41, 41, rgba},
        {"img_cover", 100, 74, rgba},
        {"img_cover_a", 100, 74, rgba},
    };
    for (const auto& im : images) {
        const QString name = QString::fromLatin1(im.name);
        const QByteArray bytes = resource(name);
        const PngHeader h = png_header(bytes);
        EXPECT_EQ(QSize(h.width, h.height), QSize(im.width, im.height)) << im.name;
        EXPECT_EQ(h.bit_depth, 8) << im.name;
        EXPECT_EQ(h.colour_type, im.colour_type) << im.name;
        EXPECT_FALSE(h.has_trns) << im.name;
        const QImage decoded = QImage::fromData(bytes, "PNG");
        EXPECT_EQ(decoded.size(), QSize(im.width, im.height)) << im.name;
        // Transparent backgrounds let the window colour show through (the
        // variant card's frame and the dashes reach the corner).
        const std::string_view n(im.name);
        // Palette images, the dotted line and the questions picture are not required to have a
        // transparent corner.
        if (im.colour_type == rgba && n != "img_dotline" && n != "img_questions") {
            EXPECT_EQ(qAlpha(decoded.pixel(0, 0)), 0) << im.name << ": the corner should be transparent";
        }
    }
    // The window keeps what it lends to other windows.
    const struct {
        const QPixmap& field;
        QSize size;
    } fields[] = {
        {w.iOk, {80, 81}},    {w.iDotline, {300, 10}}, {w.iPlus, {30, 30}},  {w.iMinus, {30, 30}}, {w.iDel, {30, 30}},
        {w.iOpen, {30, 30}},  {w.iSave, {30, 30}},     {w.iClear, {30, 30}}, {w.iRun, {30, 30}},   {w.iExit, {30, 30}},
        {w.iPrev2, {67, 70}}, {w.iNext2, {67, 70}},    {w.iStop2, {41, 41}},
    };
    for (const auto& f : fields)
        EXPECT_EQ(f.field.size(), f.size);
}

// On a 3×3 image, `halve` keeps the pixels at columns and rows 0 and 2.
TEST(BuiltinImages, HalvingKeepsTheEvenPixels)
{
    QImage img(3, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            img.setPixel(x, y, qRgba(10 * x, 10 * y, 100 + x + 3 * y, 255 - x));
    const QImage half = halve(img);
    ASSERT_EQ(half.size(), QSize(2, 2));
    EXPECT_EQ(half.pixel(0, 0), img.pixel(0, 0));
    EXPECT_EQ(half.pixel(1, 0), img.pixel(2, 0));
    EXPECT_EQ(half.pixel(0, 1), img.pixel(0, 2));
    EXPECT_EQ(half.pixel(1, 1), img.pixel(2, 2));
    const struct {
        QSize in, out;
    } sizes[] = {
        {{273, 149}, {137, 75}}, {{266, 193}, {133, 97}}, {{257, 205}, {129, 103}}, {{1, 1}, {1, 1}}, {{2, 4}, {1, 2}},
    };
    for (const auto& s : sizes)
        EXPECT_EQ(halve(QImage(s.in, QImage::Format_ARGB32)).size(), s.out);
}

// Each cover tag is the opening, a single-line base64 payload and the closing. The payload must
// decode without error to the resource file's exact bytes.
TEST(BuiltinImages, CoverTagsCarryTheTicketBacks)
{
    const QString opening = QStringLiteral("<img src=\"data:image/jpg;base64,");
    const QString closing = QStringLiteral("\"/>");
    const struct {
        QString tag;
        const char* resource;
    } covers[] = {
        {img_cover(), "img_cover"},
        {img_cover_a(), "img_cover_a"},
    };
    for (const auto& c : covers) {
        ASSERT_TRUE(c.tag.startsWith(opening));
        ASSERT_TRUE(c.tag.endsWith(closing));
        const QString b64 = c.tag.mid(opening.size(), c.tag.size() - opening.size() - closing.size());
        EXPECT_FALSE(b64.contains(u'\n'));
        const QByteArray bytes = QByteArray::fromBase64(b64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        EXPECT_EQ(bytes, resource(QString::fromLatin1(c.resource)));
        EXPECT_EQ(QImage::fromData(bytes, "PNG").size(), QSize(100, 74));
    }
    // The two covers must be different pictures.
    EXPECT_NE(img_cover(), img_cover_a());
}
