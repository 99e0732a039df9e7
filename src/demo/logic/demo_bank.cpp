/*
 * Builds a demonstration question bank and the PNG pictures stored in it. One seeded Dice drives
 * everything: make_question picks a fact and a lead, shuffles the wrong answers and puts the right
 * one at a random position. write_demo_bank then writes each question, its variants, its answer,
 * an optional picture and the ticket rows into a fresh bank file in one transaction, syncs that
 * file and moves it over the target. noise_png builds its PNG by hand from an uncompressed zlib
 * stream (zlib_stored) and CRC-checked chunks (crc32, append_chunk), so the file's size follows
 * the size asked for. The same seed gives the same bank only while every step draws from the dice
 * in the same order.
 */
#include "demo/logic/demo_bank.h"

#include "core/file_replace.h"
#include "core/picture_tag.h"
#include "editor/logic/new_bank.h"
#include "store/bank.h"
#include "store/connection.h"
#include "tickets/logic/generation.h"

#include <QList>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <array>
#include <cmath>
#include <random>

namespace zorvik {

namespace {

// Only the engine's raw output is used (its sequence is fixed by the C++
// standard); the library's distributions may differ from one library to the
// next, and so would the file.
class Dice {
public:
    explicit Dice(quint64 seed) : engine_(seed) { }
    quint64 next() { return engine_(); }
    // n must be positive, since a remainder by zero is undefined; the result lies in 0..n-1.
    qsizetype below(qsizetype n) { return static_cast<qsizetype>(engine_() % static_cast<quint64>(n)); }

private:
    std::mt19937_64 engine_;
};

// One question, its right answer and four wrong answers belonging to it.
struct Fact {
    const char* stem;
    const char* right;
    std::array<const char*, 4> wrong;
};

// Questions as a teacher of a first-year course writes them.
const Fact facts[] = {
    {"Який пристрій комп'ютера виконує арифметичні та логічні операції?",
     "Центральний процесор",
     {"Оперативна пам'ять", "Жорсткий диск", "Відеокарта", "Блок живлення"}},
    {"Скільки бітів містить один байт?", "8", {"2", "10", "16", "1024"}},
    {"Яка система числення використовує лише цифри 0 і 1?",
     "Двійкова",
     {"Вісімкова", "Десяткова", "Шістнадцяткова", "Римська"}},
    {"Яке число записано у двійковій системі як 1010?", "10", {"5", "8", "12", "1010"}},
    {"Яка мова використовується для запитів до реляційних баз даних?", "SQL", {"HTML", "CSS", "PNG", "TCP"}},
    {"Що зберігає оперативна пам'ять після вимкнення живлення?",
     "Нічого: її вміст втрачається",
     {"Усі відкриті файли", "Лише операційну систему", "Останній збережений документ", "Налаштування BIOS"}},
    {"Який протокол передає вебсторінки від сервера до браузера?", "HTTP", {"SMTP", "FTP", "SSH", "DNS"}},
    {"Як називається впорядкований набір дій для розв'язання задачі?",
     "Алгоритм",
     {"Інтерфейс", "Драйвер", "Компілятор", "Файл"}},
    {"Яка величина вимірюється в ньютонах?", "Сила", {"Маса", "Енергія", "Тиск", "Потужність"}},
    {"Чому дорівнює прискорення вільного падіння біля поверхні Землі (наближено)?",
     "9,8 м/с²",
     {"1 м/с²", "3,14 м/с²", "98 м/с²", "0,98 м/с²"}},
    {"Яка формула виражає закон Ома для ділянки кола?",
     "I = U / R",
     {"U = I / R", "P = U · I", "R = U · I", "I = R / U"}},
    {"У якому році було проголошено незалежність України?", "1991", {"1917", "1945", "1986", "1996"}},
    {"Яке місто є столицею України?", "Київ", {"Львів", "Харків", "Одеса", "Дніпро"}},
    {"Яка річка є найдовшою в Україні?", "Дніпро", {"Дністер", "Південний Буг", "Десна", "Сіверський Донець"}},
    {"Хто є автором збірки «Кобзар»?",
     "Тарас Шевченко",
     {"Іван Франко", "Леся Українка", "Григорій Сковорода", "Михайло Коцюбинський"}},
    {"Яка хімічна формула води?", "H₂O", {"CO₂", "O₂", "NaCl", "H₂SO₄"}},
    {"Який газ рослини поглинають під час фотосинтезу?", "Вуглекислий газ", {"Кисень", "Азот", "Водень", "Гелій"}},
    {"Скільки градусів становить сума кутів трикутника?", "180", {"90", "270", "360", "120"}},
    {"Чому дорівнює похідна функції x²?", "2x", {"x", "x³/3", "2", "x²"}},
    {"Яке з чисел є простим?", "17", {"21", "27", "33", "49"}},
    {"Як називається найменша одиниця зображення на екрані?", "Піксель", {"Біт", "Байт", "Дюйм", "Кадр"}},
    {"Яке розширення мають файли зображень формату PNG?", ".png", {".txt", ".exe", ".docx", ".mp3"}},
    {"Що робить команда «Зберегти як» у текстовому редакторі?",
     "Записує документ у новий файл",
     {"Друкує документ", "Закриває програму", "Видаляє документ", "Скасовує останню дію"}},
    {"Яка частина вебадреси вказує на протокол?", "https://", {"www", ".ua", "/index.html", "?page=2"}},
};

// A prefix put before the stem; the empty first entry lets some questions start straight at the
// stem.
const char* const leads[] = {
    "",
    "Оберіть одну правильну відповідь. ",
    "Уважно прочитайте питання. ",
    "Питання для самоперевірки. ",
    "Дайте відповідь на питання. ",
};

// Added to a fact's four wrong answers, giving seven distinct wrong texts before any numbered
// filler is needed.
const char* const general_wrong[] = {
    "Жодна з наведених відповідей не є правильною",
    "Усі наведені відповіді правильні",
    "Визначити неможливо без додаткових даних",
};

// A stored deflate stream (no compression) in a zlib wrapper.
QByteArray zlib_stored(const QByteArray& raw)
{
    QByteArray out;
    // Two header bytes, five bytes per stored block and four checksum bytes on top of the data;
    // the extra 16 covers the rounding of the block count.
    out.reserve(raw.size() + raw.size() / 65535 * 5 + 16);
    // The zlib header: 0x78 means deflate with a 32 KB window, and 0x7801 is a multiple of 31, as
    // the header check requires.
    out.append('\x78').append('\x01');
    qsizetype at = 0;
    // A do-while, so an empty input still gets one final empty block and the stream stays valid.
    do {
        // 65535 is the largest length a stored block's 16-bit field can hold.
        const qsizetype len = std::min<qsizetype>(65535, raw.size() - at);
        const bool last = at + len >= raw.size();
        // The BFINAL bit is set only on the last block; BTYPE 00 means stored, and the rest of
        // this byte is the padding up to the byte boundary.
        out.append(last ? '\x01' : '\x00');
        // LEN in little-endian order, then NLEN, its one's complement, which a reader checks
        // against it.
        out.append(char(len & 0xff)).append(char(len >> 8));
        out.append(char(~len & 0xff)).append(char((~len >> 8) & 0xff));
        out.append(raw.constData() + at, len);
        at += len;
    } while (at < raw.size());
    // Adler-32 of the uncompressed bytes, modulo the prime 65521, appended big-endian after the
    // last block.
    quint32 a = 1, b = 0;
    for (const char c : raw) {
        a = (a + static_cast<quint8>(c)) % 65521;
        b = (b + a) % 65521;
    }
    const quint32 adler = (b << 16) | a;
    for (int shift : {24, 16, 8, 0})
        out.append(char((adler >> shift) & 0xff));
    return out;
}

// The CRC-32 that PNG chunks carry, using the reflected polynomial 0xedb88320 and a 256-entry
// table built once, on the first call.
quint32 crc32(const QByteArray& bytes)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Starts at all ones and inverts at the end, as the PNG CRC is defined.
    quint32 c = 0xffffffffu;
    for (const char ch : bytes)
        c = table[(c ^ static_cast<quint8>(ch)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void append_be32(QByteArray& out, quint32 v)
{
    for (int shift : {24, 16, 8, 0})
        out.append(char((v >> shift) & 0xff));
}

// A PNG chunk: the length counts the data only, and the CRC covers the four type bytes plus the
// data.
void append_chunk(QByteArray& out, const char* type, const QByteArray& data)
{
    append_be32(out, static_cast<quint32>(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    out.append(typed);
    append_be32(out, crc32(typed));
}

// answer is the 1-based position of the right text among variants, or 0 when there are no
// variants.
struct Question {
    QString text;
    QList<QString> variants;
    qint64 answer = 1;
};

// Draws from the dice in a fixed order: the fact, the lead, the shuffle, then the answer's
// position.
Question make_question(Dice& dice, qint64 n, qint64 variants, bool with_picture)
{
    const Fact& fact = facts[dice.below(std::size(facts))];
    Question q;
    q.text = QString::fromUtf8(leads[dice.below(std::size(leads))]);
    if (with_picture)
        q.text += QStringLiteral("Розгляньте малюнок до питання %1. ").arg(n);
    q.text += QString::fromUtf8(fact.stem) + u'\n';

    QList<QString> wrong;
    for (const char* w : fact.wrong)
        wrong.append(QString::fromUtf8(w));
    for (const char* w : general_wrong)
        wrong.append(QString::fromUtf8(w));
    // A Fisher-Yates shuffle of the seven wrong texts, with each swap partner drawn from 0..i.
    for (qsizetype i = wrong.size() - 1; i > 0; --i)
        wrong.swapItemsAt(i, dice.below(i + 1));
    // Tops up with numbered fillers until at least `variants` wrong texts exist, so the indexing
    // below never runs past the list.
    for (qint64 extra = 1; wrong.size() < variants; ++extra)
        wrong.append(QStringLiteral("Інша відповідь (%1)").arg(extra));

    // With no variants, no draw is taken and answer stays 0, which also keeps the later draws on a
    // different sequence.
    q.answer = variants > 0 ? dice.below(variants) + 1 : 0;
    // w advances only when a wrong text is placed. With 4 variants and answer 3, the order is
    // wrong[0], wrong[1], the right text, wrong[2].
    for (qint64 v = 1, w = 0; v <= variants; ++v)
        q.variants.append((v == q.answer ? QString::fromUtf8(fact.right) : wrong[w++]) + u'\n');
    return q;
}

}  // namespace

QByteArray noise_png(qint64 bytes, quint64 seed)
{
    // Three bytes a pixel and one filter byte a row, after the signature,
    // the chunks' own bytes and five bytes for every stored block of 64 KB.
    const qint64 fixed = 63;
    // fixed = 8 signature + 25 IHDR + 12 IDAT framing + 6 zlib header and checksum + 12 IEND. For
    // 102400 bytes, two blocks are counted, so room = 102400 - 63 - 10 = 102327. The floor of 4 is
    // one filter byte plus one pixel.
    const qint64 room = std::max<qint64>(4, bytes - fixed - 5 * ((bytes + 65534) / 65535));
    // Close to 4:3, with the width whose rows leave the least of the room unused.
    const qint64 wide = std::max<qint64>(1, std::llround(std::sqrt(double(room) / 3.0 * 4.0 / 3.0)));
    qint64 width = wide;
    // Tries widths from `wide` down to three quarters of it. The strict < keeps the larger width
    // on ties.
    for (qint64 w = wide; w >= std::max<qint64>(1, wide * 3 / 4); --w)
        if (room % (1 + 3 * w) < room % (1 + 3 * width))
            width = w;
    // For example, width 213 makes 640-byte rows, and 102327 / 640 gives 159 rows.
    const qint64 height = std::max<qint64>(1, room / (1 + 3 * width));

    Dice dice(seed);
    QByteArray raw;
    raw.reserve(height * (1 + 3 * width));
    // Each 64-bit draw supplies eight grain bytes, one per colour channel in turn.
    quint64 noise = 0;
    int left = 0;
    for (qint64 y = 0; y < height; ++y) {
        // Filter type 0 (None) on each row, so the stored bytes are the pixel values themselves.
        raw.append('\0');
        for (qint64 x = 0; x < width; ++x) {
            // Red rises from 60 toward 210 across the picture, blue falls from 200 toward 80, and
            // green rises from 90 toward 190 down it.
            const int base[3] = {int(60 + 150 * x / width), int(90 + 100 * y / height), int(200 - 120 * x / width)};
            for (int c : base) {
                if (left == 0) {
                    noise = dice.next();
                    left = 8;
                }
                // The low seven bits give a grain of -64..63, and the clamp keeps each sum within
                // a byte.
                const int grain = int(noise & 0x7f) - 64;
                noise >>= 8;
                --left;
                raw.append(char(std::clamp(c + grain, 0, 255)));
            }
        }
    }

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    append_be32(header, static_cast<quint32>(width));
    append_be32(header, static_cast<quint32>(height));
    // Bit depth 8, colour type 2 (RGB), and zero for compression, filter and interlace.
    header.append('\x08').append('\x02').append('\0').append('\0').append('\0');  // 8-bit RGB
    append_chunk(png, "IHDR", header);
    // The whole zlib stream goes into a single IDAT chunk.
    append_chunk(png, "IDAT", zlib_stored(raw));
    append_chunk(png, "IEND", QByteArray());
    return png;
}

void write_demo_bank(const QString& target, const DemoOptions& o)
{
    const Target place = prepare_target(target, TargetUse::Database);
    // The bank is built in this file, and the target is touched only by the final move.
    const QString new_file = new_file_beside(place.path);
    try {
        const auto rules = read_evaluation_rules(RuleScale::PassFail, default_entries(RuleScale::PassFail));
        const auto [ok,
                    error] = create_bank({new_file, 1, QStringLiteral("Основи наук (демонстраційний банк)"),
                                          QStringLiteral("Питання для знайомства з редактором"), 1800, rules.rules});
        // create_bank reports failure as a value; throwing it lets the handlers below remove the
        // half-made file.
        if (!ok)
            throw BankError(error);

        SQLite::Database db = open_connection(new_file);
        // An uncommitted SQLiteCpp Transaction rolls back when it is destroyed, so a throw from
        // any insert leaves no rows behind.
        SQLite::Transaction transaction(db);
        SQLite::Statement number(db, "insert into questions_numbers (uid, discipline) values(?,?)");
        SQLite::Statement text(db, "insert into main_question (question_text,id) values(?,?)");
        SQLite::Statement pic(db, "insert into main_picture (pic,id) values(?,?)");
        SQLite::Statement variant(db, "insert into main_variants (id, variant, number) values(?,?,?)");
        SQLite::Statement bingo(db, "insert into main_bingo (bingo,id) values(?,?)");
        // reset after each exec lets the same prepared statement be bound again for the next row.
        auto run = [](SQLite::Statement& st) {
            st.exec();
            st.reset();
        };

        Dice dice(o.seed);
        QList<qint64> numbers;
        for (qint64 n = 1; n <= o.questions; ++n) {
            // The test for zero comes first, so picture_every 0 never reaches the modulo. With 5,
            // questions 5, 10, 15 and so on get pictures.
            const bool with_picture = o.picture_every > 0 && n % o.picture_every == 0;
            const Question q = make_question(dice, n, o.variants, with_picture);
            number.bind(1, static_cast<int64_t>(n));
            number.bind(2, 1);
            run(number);
            numbers.append(n);
            text.bind(1, q.text.toStdString());
            text.bind(2, static_cast<int64_t>(n));
            run(text);
            if (with_picture) {
                // The picture's seed is drawn from the same dice after make_question, so the
                // questions that follow depend on which questions have pictures.
                pic.bind(1, picture_tag(noise_png(o.picture_bytes, dice.next())).toStdString());
                pic.bind(2, static_cast<int64_t>(n));
                run(pic);
            }
            for (qint64 v = 1; v <= q.variants.size(); ++v) {
                // As the variant window writes it: the number as typed text,
                // which the column's integer affinity stores as an integer.
                variant.bind(1, static_cast<int64_t>(n));
                variant.bind(2, q.variants[v - 1].toStdString());
                variant.bind(3, std::to_string(v));
                run(variant);
            }
            // No answer row is written when there are no variants, matching answer 0.
            if (o.variants > 0) {
                bingo.bind(1, static_cast<int64_t>(q.answer));
                bingo.bind(2, static_cast<int64_t>(n));
                run(bingo);
            }
        }
        // One insert per row that cut_into_tickets returns for the question numbers in the order
        // they were written.
        if (o.ticket_size > 0) {
            SQLite::Statement ticket(db, "insert into bilets (number, discipline, num_quest) values(?,?,?)");
            for (const TicketRow& r : cut_into_tickets(numbers, o.ticket_size)) {
                ticket.bind(1, static_cast<int64_t>(r.ticket));
                ticket.bind(2, 1);
                ticket.bind(3, static_cast<int64_t>(r.question));
                run(ticket);
            }
        }
        // Until this commit, none of the rows are in the file.
        transaction.commit();
    } catch (const FileError&) {
        remove_new_file(new_file);
        throw;
    } catch (const BankError&) {
        remove_new_file(new_file);
        throw;
    } catch (const std::exception& e) {
        remove_new_file(new_file);
        throw BankError(error_text(e));
    }
    try {
        // Synced before the move, so the file that replaces the target is already complete on
        // disk.
        sync_file(new_file);
        move_into_place(new_file, place.path);
    } catch (...) {
        remove_new_file(new_file);
        throw;
    }
}

}  // namespace zorvik
