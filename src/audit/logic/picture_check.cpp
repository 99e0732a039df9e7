/*
 * Judges one stored picture tag without decoding it whole. It requires an inline data address
 * marked base64 and validates the base64 text up to the attribute's closing quote in a single
 * pass. It then estimates the decoded size and decodes only the first few characters to recognise
 * a known image format. The result carries a problem text when a test fails, and the byte estimate
 * once the base64 is valid.
 */
#include "audit/logic/audit.h"

#include "audit/logic/audit_words.h"

#include <QByteArray>

namespace zorvik::audit {

namespace {

// The alphabet of standard base64, and -1 for every other byte.
struct Base64Table {
    signed char v[256];
    // v() initialises every element, as the constexpr constructor needs, before the two loops
    // assign them.
    constexpr Base64Table() : v()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = -1;
        const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            v[static_cast<unsigned char>(a[i])] = static_cast<signed char>(i);
    }
};
constexpr Base64Table base64_table;

bool ascii_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The formats a browser shows from a data address whatever media type the
// tag declares, told by their first bytes.
bool looks_like_image(const QByteArray& head)
{
    auto at = [&](qsizetype offset, QByteArrayView magic) { return head.mid(offset).startsWith(magic); };
    return at(0, "\x89PNG\r\n\x1a\n") || at(0, "\xff\xd8\xff") || at(0, "GIF87a") || at(0, "GIF89a") || at(0, "BM")
        || (at(0, "RIFF") && at(8, "WEBP")) || at(0, QByteArrayView("\0\0\1\0", 4)) || at(4, "ftypavif")
        || at(4, "ftypavis");
}

}  // namespace

PictureCheck check_picture(QByteArrayView tag)
{
    PictureCheck r;
    // An empty or whitespace-only tag is reported before any search.
    if (tag.trimmed().isEmpty()) {
        r.problem = QStringLiteral("запис малюнка порожній");
        return r;
    }
    const qsizetype data = tag.indexOf(QByteArrayView("data:"));
    if (data < 0) {
        // Without a data address, only the first 4096 bytes at most are scanned for an address to
        // name in the message.
        const QStringList urls = urls_in(QString::fromUtf8(tag.first(std::min<qsizetype>(tag.size(), 4096))));
        r.problem = urls.isEmpty() ? QStringLiteral("запис не містить вбудованого малюнка")
                                   : QStringLiteral("малюнок береться за посиланням %1, а не зберігається в банку")
                                         .arg(url_shown(urls.first()));
        return r;
    }
    // The marker is searched from the data address onward, so a ';base64,' earlier in the tag is
    // ignored.
    const qsizetype marker = tag.indexOf(QByteArrayView(";base64,"), data);
    if (marker < 0) {
        r.problem = QStringLiteral("малюнок записаний не в base64");
        return r;
    }
    // The data runs to the closing quote of the attribute; a browser skips
    // white space in it and does without the '=' padding.
    const qsizetype begin = marker + 8;
    qsizetype end = tag.indexOf('"', begin);
    if (end < 0)
        end = tag.size();
    qint64 chars = 0;
    int padding = 0;
    bool broken = false;
    QByteArray head;
    const auto* p = reinterpret_cast<const unsigned char*>(tag.data()) + begin;
    const auto* const stop = reinterpret_cast<const unsigned char*>(tag.data()) + end;
    while (p < stop && !broken) {
        // Nearly all of a picture is one unbroken run of the alphabet.
        const auto* run = p;
        while (p < stop && base64_table.v[*p] >= 0)
            ++p;
        if (p > run) {
            // Alphabet characters after any '=' mean padding sits in mid-data.
            if (padding > 0)
                broken = true;
            // Up to 24 alphabet characters are kept, joined across white space; they decode to 18
            // bytes, enough for every signature looks_like_image tests.
            if (head.size() < 24)
                head.append(reinterpret_cast<const char*>(run), std::min<qsizetype>(p - run, 24 - head.size()));
            chars += p - run;
        }
        if (p == stop || broken)
            break;
        if (*p == '=')
            ++padding;
        else if (!ascii_space(char(*p)))
            broken = true;
        ++p;
    }
    // At most two '=' are allowed, padding must complete a multiple of four, and one leftover
    // character cannot carry a byte. So 'QUI=' passes (3 + 1), while 'QUI==' and a lone 'Q' fail.
    if (!broken && (padding > 2 || (padding > 0 && (chars + padding) % 4 != 0) || chars % 4 == 1))
        broken = true;
    if (broken) {
        r.problem = QStringLiteral("дані малюнка пошкоджені (помилка в base64)");
        return r;
    }
    if (chars == 0) {
        r.problem = QStringLiteral("малюнок порожній");
        return r;
    }
    // Three bytes per four characters, rounded down: 6 characters give 4 bytes. The size is set
    // even when the format test below fails.
    r.bytes = chars * 3 / 4;
    if (!looks_like_image(QByteArray::fromBase64(head)))
        r.problem = QStringLiteral("дані не схожі на зображення (PNG, JPEG, GIF, BMP, WebP)");
    return r;
}

}  // namespace zorvik::audit
