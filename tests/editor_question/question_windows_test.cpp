/*
 * Tests for the question editor's windows opened from a `Make_Question` main window over a
 * temporary bank. The windows cover the question text, the picture, the question list and new
 * question numbers, plus keyboard use and a check for text the page would hide. Each test calls
 * `open_bank` first, opens a window through a main-window button and finds it with `only_window`.
 * It then drives the window's buttons and checks three things: the boxes read back with
 * `prompts.take()`, whether the window closed, and the rows read straight from the bank. Answers
 * to file dialogs and yes/no boxes must be queued with `answer_file` or `answer_yes` before the
 * click that asks.
 */
#include "core/picture_tag.h"
#include "widgets/clipboard_image.h"
#include "app/make_question.h"
#include "editor/ask_new_question.h"
#include "editor/new_or_edit_variant.h"
#include "editor/question_picture.h"
#include "editor/question_text.h"
#include "editor/select_questions.h"
#include "editor/select_variant.h"
#include "support/fixtures.h"
#include "trial/bilet_choice.h"
#include "trial/test.h"

#include <QBuffer>
#include <QImageReader>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Main-window title with no question shown; the duplicate-number warning carries it, and a
// question's number is appended to it.
const QString base = QStringLiteral("Roro Zorvik - Редактор питань (Схема 1)");
const QString text_title = QStringLiteral("Roro Zorvik - Редагування головного питання");
const QString picture_title = QStringLiteral("Roro Zorvik - Редагування головного кмалюнка");
const QString select_title = QStringLiteral("Roro Zorvik - Вибір питання для редагування");
// The box recorded for the open-file dialog: an empty title and a filter string of PNG, JPG and
// any files.
const Box picture_dialog{QStringLiteral("open_file"), QString(),
                         QStringLiteral("PNG файлы|*.png\nJPG файлы|*.jpg;*.jpeg\nЛюбые файлы|*.*")};

// Builds the expected `Box` for a warning in the order kind, title, text, matching how the
// recorded boxes compare.
Box warning(const QString& title, const QString& text)
{
    return {QStringLiteral("warning"), title, text};
}

// Encodes a solid-colour image as PNG in memory, giving a real picture whose exact bytes the tests
// can compare against what is stored.
QByteArray png_bytes(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The clipboard as a test sets it: a picture, or none.
class FakeClipboard : public ClipboardImage {
public:
    // Installs itself as the clipboard source and keeps the one it replaced; the destructor puts
    // that one back, so the fake acts only while the object is in scope.
    FakeClipboard() : previous_(set_clipboard_image(this)) { }
    ~FakeClipboard() override { set_clipboard_image(previous_); }
    // A default-constructed `QImage` is null, which stands for a clipboard holding no picture.
    QImage image() override { return picture; }
    QImage picture;

private:
    ClipboardImage* previous_;
};

// Members are built in declaration order, so the prompts, recording views and bank folder exist
// before the main window `w` is made; they are destroyed in reverse, window first.
class QuestionWindows : public ::testing::Test {
protected:
    ScriptedPrompts prompts;
    UseRecordingViews views;
    BankDir dir;
    Make_Question w;
    // Path of the bank file; set by `open_bank`, empty before it.
    QString bank;

    // Opens a bank holding the given question numbers; the first is current.
    void open_bank(const QList<qint64>& numbers)
    {
        // A fatal assertion here returns only from this helper, so a test whose bank fails to open
        // goes on running with a failure recorded.
        bank = dir.bank_with(numbers);
        ASSERT_TRUE(w.open_and_check(bank).first);
        // Question numbers of discipline 1, the one every bank here is built for; index 0 is made
        // current.
        w.quest_nums = w.get_question_numbers(1);
        w.cur_quest = 0;
        // With no questions there is no current number, so nothing is drawn.
        if (!numbers.isEmpty())
            w.draw_question(w.current_number());
    }

    // Expects exactly one open window of type `W`; `value(0)` yields nullptr when there is none,
    // which is why callers follow with `ASSERT_TRUE`.
    template <class W> W* only_window()
    {
        const QList<W*> windows = open_windows<W>();
        EXPECT_EQ(windows.size(), 1);
        return windows.value(0);
    }

    // Rows come back as "id|text" in insertion order, so stored line breaks appear as they are and
    // a first insert shows up as a new last row.
    QList<QVariant> texts() const
    {
        return query_column(bank, QStringLiteral("select id||'|'||question_text from main_question order by rowid"));
    }
};

}  // namespace

// The cases share one bank and run in order, so each expected row list includes what earlier cases
// saved.
TEST_F(QuestionWindows, TextIsStoredWithTheBoxsTrailingLineBreak)
{
    open_bank({1, 2, 3});
    // Questions 1 and 2 already have text; question 3 has none, so its first save must insert
    // rather than update.
    exec_sql(bank, QStringLiteral("insert into main_question values (1, 'abc\n'), (2, 'old\n')"));
    const struct {
        int index;
        const char* typed;
        QList<QVariant> rows;
    } cases[] = {
        // Saved unchanged: the box's own line break comes on top of the stored one.
        {0, nullptr, {"1|abc\n\n", "2|old\n"}},
        {0, nullptr, {"1|abc\n\n\n", "2|old\n"}},
        // An update of an existing row, with every line break kept.
        {1, "перший\nдругий", {"1|abc\n\n\n", "2|перший\nдругий\n"}},
        // The first save of a question inserts; an empty box stores one line break.
        {2, "", {"1|abc\n\n\n", "2|перший\nдругий\n", "3|\n"}},
        {2, "  x  ", {"1|abc\n\n\n", "2|перший\nдругий\n", "3|  x  \n"}},
        // A non-breaking space is kept as typed, not turned into a plain one.
        {2, "10\u00a0кг", {"1|abc\n\n\n", "2|перший\nдругий\n", "3|10\u00a0кг\n"}},
    };
    // Each unchanged save adds one more line break: "abc\n" becomes "abc\n\n", then "abc\n\n\n".
    for (const auto& c : cases) {
        // The window must edit the question at the current index, checked through `num_question`.
        w.cur_quest = c.index;
        w.btnMainQ_Click();
        QPointer<QuestionText> t = only_window<QuestionText>();
        ASSERT_TRUE(t);
        EXPECT_EQ(t->windowTitle(), text_title);
        EXPECT_EQ(t->num_question, w.quest_nums[c.index]);
        // A null `typed` leaves the box as loaded from the bank.
        if (c.typed)
            t->txtQuestion->setPlainText(QString::fromUtf8(c.typed));
        t->btnSave_Click();
        EXPECT_TRUE(closed(t));
        EXPECT_EQ(texts(), c.rows);
        // The main window shows what was saved.
        EXPECT_EQ(w.main_question, w.get_main_question(w.quest_nums[c.index]));
    }
    EXPECT_TRUE(prompts.take().isEmpty());
}

// Clearing and then cancelling leave the stored text untouched; a failed save keeps the window
// open.
TEST_F(QuestionWindows, TextCancelClearAndAFailedSave)
{
    open_bank({1});
    exec_sql(bank, QStringLiteral("insert into main_question values (1, 'abc\n')"));
    w.btnMainQ_Click();
    QPointer<QuestionText> t = only_window<QuestionText>();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->txtQuestion->toPlainText(), QStringLiteral("abc\n"));
    t->btnClear_Click();
    EXPECT_TRUE(t->txtQuestion->toPlainText().isEmpty());
    t->txtQuestion->setPlainText(QStringLiteral("змінено"));
    t->btnCancel_Click();
    EXPECT_TRUE(closed(t));
    EXPECT_EQ(texts(), QList<QVariant>{"1|abc\n"});

    // A bank that refuses the write: told in the window, which keeps the text.
    w.btnMainQ_Click();
    t = only_window<QuestionText>();
    t->txtQuestion->setPlainText(QStringLiteral("нове"));
    // The table is dropped after the window has loaded its text, so only the save fails; the
    // warning puts the SQLite message after the generic line.
    exec_sql(bank, QStringLiteral("drop table main_question"));
    t->btnSave_Click();
    EXPECT_EQ(prompts.take(),
              QList<Box>{warning(text_title, QStringLiteral("Щось пішло не так...\nno such table: main_question"))});
    EXPECT_FALSE(closed(t));
    EXPECT_EQ(t->txtQuestion->toPlainText(), QStringLiteral("нове"));
    t->btnCancel_Click();
}

// The size limit is strictly greater than 1 MiB: `exact` (1048576 bytes) is taken silently, while
// `big` (1048577 bytes) is asked about and shown as "1.0 МБ".
TEST_F(QuestionWindows, APictureThatIsLargeOrNoImageIsTakenOnlyWhenTheTeacherSaysSo)
{
    open_bank({1});
    const QByteArray png = png_bytes(QSize(12, 9));
    // PNG readers stop at the image's end: the padding only makes the file large.
    const QByteArray big = png + QByteArray(1024 * 1024 + 1 - png.size(), '\0');
    const QByteArray exact = png + QByteArray(1024 * 1024 - png.size(), '\0');
    const QByteArray text = "це не малюнок\n";
    const QString not_image = QStringLiteral("Файл \"%1\" не є малюнком, який програма може показати.\n"
                                             "Все одно взяти його як малюнок?");
    const QString large = QStringLiteral("Малюнок \"%1\" займає 1.0 МБ (більше 1 МБ): сторінки з ним "
                                         "відкриватимуться повільно.\nВсе одно взяти його?");
    // Answered no here: the smaller picture has a test of its own.
    const QString smaller = QStringLiteral("Малюнок \"%1\" займає 1.0 МБ (більше 1 МБ): сторінки з ним "
                                           "відкриватимуться повільно.\nЗменшити його до 1600 пікселів по більшій "
                                           "стороні (фото — JPEG, рисунок — PNG)?");
    // For each file: what it is named and holds, the question expected after the file dialog, and
    // the answer to it.
    struct Case {
        const char* name;
        QByteArray bytes;
        QString question;  // none: taken without asking
        bool yes;
    };
    const Case cases[] = {
        {"small.png", png, QString(), false},  {"exact.png", exact, QString(), false},
        {"big.png", big, large, false},        {"big2.png", big, large, true},
        {"notes.txt", text, not_image, false}, {"notes2.txt", text, not_image, true},
    };
    w.btnPic_Click();
    QPointer<QuestionPicture> p = only_window<QuestionPicture>();
    ASSERT_TRUE(p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset so each case starts without a picture; a refused file then shows as `nullopt` and
        // not as the previous case's picture.
        p->main_pic.reset();
        const QString name = QString::fromLatin1(c.name);
        prompts.answer_file(dir.write_file(name, c.bytes));
        // Only an over-limit picture is first offered a reduction; answering no there leads to the
        // large-picture question. That no is queued first because it is asked first.
        const bool offered = c.question == large;
        if (offered)
            prompts.answer_yes(false);
        if (!c.question.isEmpty())
            prompts.answer_yes(c.yes);
        p->btnLoad_Click();
        QList<Box> expected{picture_dialog};
        if (offered)
            expected.append({QStringLiteral("yes_no"), picture_title, smaller.arg(name)});
        if (!c.question.isEmpty())
            expected.append({QStringLiteral("yes_no"), picture_title, c.question.arg(name)});
        EXPECT_EQ(prompts.take(), expected);
        // A taken file is stored as the tag of its raw bytes, padding included.
        if (c.question.isEmpty() || c.yes)
            EXPECT_EQ(p->main_pic, picture_tag(c.bytes));
        else
            EXPECT_EQ(p->main_pic, std::nullopt);
    }
    using P = Prompts::Preset;
    // Six yes/no boxes were shown: reduce, large, reduce, large, not-image, not-image. One preset
    // is recorded per box, so reduce is preset Yes and the other two No.
    EXPECT_EQ(prompts.presets, (QList<P>{P::Yes, P::No, P::Yes, P::No, P::No, P::No}));
    p->btnCancel_Click();
}

// "Зменшити" stores a large picture scaled to fit 1600 pixels: a photograph
// as JPEG, a drawing as PNG.
TEST_F(QuestionWindows, ALargePictureCanBeMadeSmaller)
{
    // Scaling keeps the aspect ratio with the larger side at 1600: 2400x1200 becomes 1600x800 and
    // 3200x1000 becomes 1600x500.
    open_bank({1});
    QImage photo(2400, 1200, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            // A linear congruential generator fills the photo with noise; `seed >> 8` keeps the
            // top 24 bits as the pixel colour. Noise compresses poorly, so the JPEG stays large.
            seed = seed * 1664525u + 1013904223u;
            photo.setPixel(x, y, seed >> 8);
        }
    QByteArray photo_bytes;
    {
        QBuffer b(&photo_bytes);
        b.open(QIODevice::WriteOnly);
        ASSERT_TRUE(photo.save(&b, "JPEG", 95));
    }
    // The encoded photo already exceeds 1 MiB before any padding.
    ASSERT_GT(photo_bytes.size(), 1024 * 1024);
    // A white image crossed by thin blue lines every 100 pixels; it compresses well as PNG, like a
    // plan or drawing.
    QImage drawing(3200, 1000, QImage::Format_RGB32);
    drawing.fill(Qt::white);
    for (int x = 0; x < drawing.width(); x += 100)
        for (int y = 0; y < drawing.height(); ++y)
            drawing.setPixel(x, y, qRgb(0, 0, 160));
    QByteArray drawing_bytes;
    {
        QBuffer b(&drawing_bytes);
        b.open(QIODevice::WriteOnly);
        ASSERT_TRUE(drawing.save(&b, "PNG"));
    }
    // Padded to sizes of their own, as a camera's and a scanner's files have
    // them; readers stop at the image's end.
    const qint64 photo_size = 11219763;   // 10.7 MB
    // 11219763 / 1048576 is about 10.70, shown as "10.7". 1100000 / 1048576 is about 1.05, shown
    // as "1.0" yet still over 1048576 bytes, so it is still asked about.
    const qint64 drawing_size = 1100000;  // 1.0 MB, yet over the limit
    // The padding is a positive byte count only while the encoded data is smaller than the target
    // size.
    ASSERT_LT(photo_bytes.size(), photo_size);
    ASSERT_LT(drawing_bytes.size(), drawing_size);
    photo_bytes.append(QByteArray(photo_size - photo_bytes.size(), '\0'));
    drawing_bytes.append(QByteArray(drawing_size - drawing_bytes.size(), '\0'));

    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray format;
        QSize size;
        const char* megabytes;
    } cases[] = {
        {"photo.jpg", photo_bytes, "jpeg", QSize(1600, 800), "10.7"},
        {"plan.png", drawing_bytes, "png", QSize(1600, 500), "1.0"},
    };
    w.btnPic_Click();
    QPointer<QuestionPicture> p = only_window<QuestionPicture>();
    ASSERT_TRUE(p);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.answer_file(dir.write_file(QString::fromLatin1(c.name), c.bytes));
        // Yes to the reduce question; no large-picture question follows it.
        prompts.answer_yes(true);
        p->btnLoad_Click();
        EXPECT_EQ(prompts.take(),
                  (QList<Box>{picture_dialog,
                              {QStringLiteral("yes_no"), picture_title,
                               QStringLiteral("Малюнок \"%1\" займає %2 МБ (більше 1 МБ): сторінки з ним "
                                              "відкриватимуться повільно.\nЗменшити його до 1600 пікселів по "
                                              "більшій стороні (фото — JPEG, рисунок — PNG)?")
                                   .arg(QString::fromLatin1(c.name), QString::fromLatin1(c.megabytes))}}));
        // The reduce box carries a Yes preset, taken off the list so the next case checks its own.
        EXPECT_EQ(prompts.presets.takeLast(), Prompts::Preset::Yes);
        ASSERT_TRUE(p->main_pic);
        // The stored tag is an img element with a data URL; its base64 sits between the comma
        // after "base64" and the closing quote.
        const qsizetype comma = p->main_pic->indexOf(u',');
        const qsizetype quote = p->main_pic->indexOf(u'"', comma);
        const QByteArray stored = QByteArray::fromBase64(p->main_pic->mid(comma + 1, quote - comma - 1).toLatin1());
        EXPECT_LT(stored.size(), c.bytes.size());
        QBuffer b;
        b.setData(stored);
        // The reader sniffs the decoded bytes from memory, so the format shows what the reduced
        // picture was saved as: JPEG for the photo, PNG for the drawing.
        QImageReader reader(&b);
        EXPECT_EQ(reader.format(), c.format);
        EXPECT_EQ(reader.size(), c.size);
    }
    // Saving stores the picture from the last case; the window closes on success.
    p->btnSave_Click();
    EXPECT_TRUE(closed(p));
}

// The stored tag is the file's bytes in base64 under an image/jpg data URL even for a PNG, with no
// re-encoding.
TEST_F(QuestionWindows, PictureFromAFileIsStoredByteForByte)
{
    open_bank({1, 2});
    const QByteArray png = png_bytes(QSize(12, 9));
    const QString file = dir.write_file(QStringLiteral("p.png"), png);
    const QString tag = QStringLiteral("<img src=\"data:image/jpg;base64,") + QString::fromLatin1(png.toBase64())
        + QStringLiteral("\"/>");

    w.btnPic_Click();
    QPointer<QuestionPicture> p = only_window<QuestionPicture>();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->windowTitle(), picture_title);
    EXPECT_EQ(p->main_pic, std::nullopt);
    EXPECT_EQ(p->preview->page(), QString());

    // A cancelled dialog and an unreadable file change nothing.
    prompts.answer_file(QString());
    p->btnLoad_Click();
    EXPECT_EQ(prompts.take(), QList<Box>{picture_dialog});
    EXPECT_EQ(p->main_pic, std::nullopt);
    // A path that does not exist gets a warning whose second line is the system's error text.
    prompts.answer_file(dir.path(QStringLiteral("missing.png")));
    p->btnLoad_Click();
    EXPECT_EQ(prompts.take(),
              (QList<Box>{picture_dialog,
                          warning(picture_title,
                                  QStringLiteral("Не вдалося прочитати файл малюнка...\nNo such file or directory"))}));
    EXPECT_EQ(p->main_pic, std::nullopt);

    prompts.answer_file(file);
    p->btnLoad_Click();
    // Drops the recorded file-dialog box; only the stored picture matters here.
    prompts.take();
    EXPECT_EQ(p->main_pic, tag);
    EXPECT_EQ(p->preview->page(), tag);
    // Cancelling the dialog keeps the loaded picture.
    prompts.answer_file(QString());
    p->btnLoad_Click();
    prompts.take();
    EXPECT_EQ(p->main_pic, tag);
    p->btnSave_Click();
    EXPECT_TRUE(closed(p));
    // Only question 1 was current, so only its row exists.
    EXPECT_EQ(query_column(bank, QStringLiteral("select id from main_picture")), QList<QVariant>{1LL});
    EXPECT_EQ(query_column(bank, QStringLiteral("select pic from main_picture")), QList<QVariant>{tag});
    EXPECT_EQ(w.main_pic, tag);

    // Відмовитись forgets a picture that was loaded.
    w.btnPic_Click();
    p = only_window<QuestionPicture>();
    EXPECT_EQ(p->main_pic, tag);
    p->btnClear_Click();
    p->btnCancel_Click();
    EXPECT_TRUE(closed(p));
    EXPECT_EQ(query_column(bank, QStringLiteral("select pic from main_picture")), QList<QVariant>{tag});
    EXPECT_TRUE(prompts.take().isEmpty());
}

// Only question 1 has a picture row at the start.
TEST_F(QuestionWindows, AClearedPictureIsStoredAsNull)
{
    open_bank({1, 2});
    exec_sql(bank, QStringLiteral("insert into main_picture values (1, '<img src=\"x\"/>')"));
    // Index 0 updates question 1's row to null; index 1 inserts a null row for question 2.
    for (int index : {0, 1}) {
        w.cur_quest = index;
        w.btnPic_Click();
        QPointer<QuestionPicture> p = only_window<QuestionPicture>();
        p->btnClear_Click();
        EXPECT_EQ(p->preview->page(), QString());
        p->btnSave_Click();
        EXPECT_TRUE(closed(p));
    }
    // Question 1's row updated, question 2 got a row of its own: never deleted.
    EXPECT_EQ(query_column(bank, QStringLiteral("select id||'|'||typeof(pic) from main_picture order by rowid")),
              (QList<QVariant>{"1|null", "2|null"}));
}

TEST_F(QuestionWindows, PictureFromTheClipboard)
{
    open_bank({1});
    // Created before the window opens, so the window reads this fake when the button is pressed.
    FakeClipboard clipboard;
    // Listing includes hidden entries, to show later that encoding wrote no file into the working
    // folder.
    const QString before = QDir::current().entryList(QDir::AllEntries | QDir::Hidden).join(u'\n');
    w.btnPic_Click();
    QPointer<QuestionPicture> p = only_window<QuestionPicture>();
    // The preview is a `RecordingHtmlView` because `UseRecordingViews` is in force; `loads` counts
    // pages put into it.
    auto* view = static_cast<RecordingHtmlView*>(p->preview);

    // Nothing on the clipboard: told, and the picture and preview stay.
    const int loads = view->loads;
    p->btnFromBuf_Click();
    EXPECT_EQ(prompts.take(),
              QList<Box>{warning(QStringLiteral("Roro Zorvik - малюнок з буферу обміна"),
                                 QStringLiteral("У буфері обміна немає малюнка."))});
    EXPECT_EQ(p->main_pic, std::nullopt);
    EXPECT_EQ(view->loads, loads);

    // A 31x17 picture; the stored PNG must decode back to the same size.
    clipboard.picture = QImage(QSize(31, 17), QImage::Format_RGB32);
    clipboard.picture.fill(Qt::red);
    p->btnFromBuf_Click();
    EXPECT_TRUE(prompts.take().isEmpty());
    ASSERT_TRUE(p->main_pic);
    const QString opening = QStringLiteral("<img src=\"data:image/jpg;base64,");
    ASSERT_TRUE(p->main_pic->startsWith(opening));
    ASSERT_TRUE(p->main_pic->endsWith(QStringLiteral("\"/>")));
    // `chopped(3)` removes the closing `"/>` and `mid` skips the opening, leaving only the base64.
    const QByteArray bytes = QByteArray::fromBase64(p->main_pic->mid(opening.size()).chopped(3).toLatin1());
    // The decoded bytes begin with the PNG file signature, so a clipboard picture is stored as PNG
    // despite the jpg data URL.
    EXPECT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(QImage::fromData(bytes, "PNG").size(), QSize(31, 17));
    EXPECT_EQ(view->page(), *p->main_pic);
    // Encoded in memory: the working folder is as it was.
    EXPECT_EQ(QDir::current().entryList(QDir::AllEntries | QDir::Hidden).join(u'\n'), before);

    // A bank that refuses the write: told in the window, which keeps the picture.
    const QString pic = *p->main_pic;
    // Dropped after loading, so only the save fails and the picture stays in the window.
    exec_sql(bank, QStringLiteral("drop table main_picture"));
    p->btnSave_Click();
    EXPECT_EQ(prompts.take(),
              QList<Box>{warning(picture_title, QStringLiteral("Щось пішло не так...\nno such table: main_picture"))});
    EXPECT_FALSE(closed(p));
    EXPECT_EQ(p->main_pic, pic);
    p->btnCancel_Click();
}

TEST_F(QuestionWindows, SelectingAQuestionFromTheList)
{
    // Numbers 2, 5 and 7 are at indices 0, 1 and 2 and are listed in that order.
    open_bank({2, 5, 7});
    w.menu_sel_list_click();
    QPointer<SelectQuestions> s = only_window<SelectQuestions>();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->windowTitle(), QStringLiteral("Roro Zorvik - Выбір питання для редагування"));
    QStringList items;
    for (int i = 0; i < s->lstQuestions->count(); ++i)
        items << s->lstQuestions->item(i)->text();
    EXPECT_EQ(items, (QStringList{"питання № 2", "питання № 5", "питання № 7"}));

    // With no row chosen the window warns and stays open.
    s->btnSelect_Click();
    EXPECT_EQ(prompts.take(), QList<Box>{warning(select_title, QStringLiteral("Потрібно обрати питання..."))});
    EXPECT_FALSE(closed(s));

    // Row 2 is number 7; the main window moves to index 2 and adds the number to its title.
    s->lstQuestions->setCurrentRow(2);
    s->btnSelect_Click();
    EXPECT_TRUE(closed(s));
    EXPECT_EQ(w.cur_quest, 2);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Roro Zorvik - Редактор питань (Схема 1) питання № 7"));
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(QuestionWindows, AnEmptyListIsTold)
{
    // An empty bank: no question is current.
    open_bank({});
    w.btnList->click();
    QPointer<SelectQuestions> s = only_window<SelectQuestions>();
    ASSERT_TRUE(s);
    // With no rows, Select gives a warning of its own instead of the one for no choice.
    EXPECT_EQ(s->lstQuestions->count(), 0);
    s->btnSelect_Click();
    EXPECT_EQ(prompts.take(), QList<Box>{warning(select_title, QStringLiteral("Список питаннь порожній..."))});
    EXPECT_FALSE(closed(s));
    s->btnCancel_Click();
    EXPECT_TRUE(closed(s));
    // The text and picture windows need a question.
    w.btnMainQ_Click();
    w.btnPic_Click();
    settle();
    EXPECT_TRUE(open_windows<QWidget>().isEmpty());
}

// The proposal is the largest number plus one: {1, 2, 7} gives 8, an empty list gives 1.
TEST_F(QuestionWindows, NewQuestionNumbers)
{
    // The proposal is one more than the largest number.
    const struct {
        QList<qint64> numbers;
        const char* proposed;
    } proposals[] = {{{1, 2, 7}, "8"}, {{}, "1"}};
    for (const auto& c : proposals) {
        // Each proposal opens a fresh bank, so the second loop leaves an empty bank for the cases
        // below.
        open_bank(c.numbers);
        w.menu_ask_new_question_click();
        QPointer<AskNewQuestion> a = only_window<AskNewQuestion>();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->windowTitle(), QStringLiteral("Roro Zorvik - Створення нового питання"));
        EXPECT_EQ(a->entId->text(), QString::fromUtf8(c.proposed));
        a->btnCancel_Click();
        EXPECT_TRUE(closed(a));
    }
    EXPECT_TRUE(w.quest_nums.isEmpty()) << "Отказаться creates nothing";

    const Box not_a_number = warning(QStringLiteral("Roro Zorvik - створення нового питання"),
                                     QStringLiteral("Щось не так с ID питання. Повинно бути число."));
    const Box duplicate = warning(
        base, QStringLiteral("Щось пішло не так...\nUNIQUE constraint failed: questions_numbers.uid"));
    // These cases share one bank in order. " 12 " is trimmed and taken, "-3" is taken and becomes
    // current, and "12a" and "" are refused with the window left open. A second 12 breaks the
    // unique key, closes the window and leaves the current question at -3.
    const struct {
        const char* entry;
        QList<Box> boxes;
        bool closes;
        QList<qint64> numbers;
        qint64 current;
    } cases[] = {
        {" 12 ", {}, true, {12}, 12},
        {"-3", {}, true, {-3, 12}, -3},
        {"12a", {not_a_number}, false, {-3, 12}, -3},
        {"", {not_a_number}, false, {-3, 12}, -3},
        {"12", {duplicate}, true, {-3, 12}, -3},
    };
    for (const auto& c : cases) {
        w.menu_ask_new_question_click();
        QPointer<AskNewQuestion> a = only_window<AskNewQuestion>();
        ASSERT_TRUE(a);
        // Numbers are kept in ascending order, so -3 comes before 12 although it was added later.
        a->entId->setText(QString::fromUtf8(c.entry));
        a->btnCreate_Click();
        EXPECT_EQ(prompts.take(), c.boxes) << c.entry;
        EXPECT_EQ(closed(a), c.closes) << c.entry;
        EXPECT_EQ(w.quest_nums, c.numbers) << c.entry;
        EXPECT_EQ(w.current_number(), c.current) << c.entry;
        EXPECT_EQ(w.windowTitle(), base + QStringLiteral(" питання № ") + QString::number(c.current)) << c.entry;
        // A refused entry leaves its window open; cancelling it keeps `only_window` finding
        // exactly one next time.
        if (a)
            a->btnCancel_Click();
        settle();
    }
    EXPECT_EQ(query_column(bank, QStringLiteral("select uid||'|'||discipline from questions_numbers order by uid")),
              (QList<QVariant>{"-3|1", "12|1"}));
}

// The keyboard alone: Ctrl+Enter saves a text, Tab reaches the picture
// buttons and Enter or Space presses them, the first Down in the question
// list selects its first row and Enter chooses it.
TEST_F(QuestionWindows, TheKeyboardSavesChoosesAndPresses)
{
    // Both Return and Enter with Ctrl are tried for every window; rows are deleted after each so
    // the next check sees a single row.
    open_bank({2, 5, 7});
    // Ctrl+Enter saves the text and the variant windows, from the field
    // being typed in.
    const struct {
        const char* name;
        std::function<QWidget*()> open;  // filled in, returns the field typed in
        const char* query;
        QList<QVariant> stored;
    } saves[] = {
        {"question text",
         [this]() -> QWidget* {
             w.btnMainQ_Click();
             QuestionText* t = only_window<QuestionText>();
             t->txtQuestion->setPlainText(QStringLiteral("Котра гора вища?"));
             return t->txtQuestion;
         },
         "select id||'|'||question_text from main_question",
         {QStringLiteral("2|Котра гора вища?\n")}},
        {"new variant",
         [this]() -> QWidget* {
             // Opened directly on question 2; the returned field is the one typed in, and its
             // window is the one expected to close.
             auto* v = new NewOrEditVariant(&w, 2, 0);
             v->txtNumber->setText(QStringLiteral("1"));
             v->txtVariant->setPlainText(QStringLiteral("Говерла"));
             return v->txtVariant;
         },
         "select id||'|'||number||'|'||variant from main_variants",
         {QStringLiteral("2|1|Говерла\n")}},
    };
    for (const auto& c : saves)
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(c.name);
            QWidget* field = c.open();
            ASSERT_TRUE(field);
            QPointer<QWidget> window = field->window();
            QTest::keyClick(field, key, Qt::ControlModifier);
            EXPECT_TRUE(closed(window));
            // The stored text gets a trailing line break, like the main question text.
            EXPECT_EQ(query_column(bank, QString::fromLatin1(c.query)), c.stored);
            exec_sql(bank, QStringLiteral("delete from main_question; delete from main_variants"));
        }
    EXPECT_TRUE(prompts.take().isEmpty());

    // Every tool button in the main window must accept focus from Tab.
    for (QToolButton* b : {w.btnMainQ, w.btnPic, w.btnQuest, w.btnBingo, w.btnPrev, w.btnList, w.btnNext})
        EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus);

    // In every picker the first Down, from whatever has the focus, selects
    // the first row, the next Down the second, and Enter chooses it.
    exec_sql(bank,
             QStringLiteral("insert into main_variants (id, variant, number) values (2, 'так\n', 1), "
                            "(2, 'ні\n', 2);"
                            "insert into bilets (number, discipline, num_quest) values (1, 1, 2), (2, 1, 5);"));
    const struct {
        const char* name;
        // The first Down is sent to this focused widget rather than the list, to show the list is
        // reached from wherever the focus sits.
        std::function<std::pair<QWidget*, QListWidget*>()> open;  // the focused widget and the list
        std::function<void()> chosen;
    } pickers[] = {
        {"question list",
         [this]() -> std::pair<QWidget*, QListWidget*> {
             QTest::keyClick(w.btnList, Qt::Key_Return);
             SelectQuestions* s = only_window<SelectQuestions>();
             return {s->btnSelect, s->lstQuestions};
         },
         [this] { EXPECT_EQ(w.current_number(), 5); }},
        {"variant to edit",
         [this]() -> std::pair<QWidget*, QListWidget*> {
             auto* s = new SelectVariant(&w, 2, 1);
             return {s->btnAction, s->lstVariants};
         },
         [this] {
             NewOrEditVariant* v = only_window<NewOrEditVariant>();
             ASSERT_TRUE(v);
             // Row 1 is variant number 2, whose text "ні\n" fills the edit window.
             EXPECT_EQ(v->txtNumber->text(), QStringLiteral("2"));
             EXPECT_EQ(v->txtVariant->toPlainText(), QStringLiteral("ні\n"));
             v->close();
         }},
        {"variant to delete",
         [this]() -> std::pair<QWidget*, QListWidget*> {
             auto* s = new SelectVariant(&w, 2, 2);
             return {s->btnAction, s->lstVariants};
         },
         [this] {
             // Deleting row 1 leaves only variant number 1.
             EXPECT_EQ(query_column(bank, QStringLiteral("select number from main_variants")), QList<QVariant>{1});
         }},
        {"ticket of the trial test",
         [this]() -> std::pair<QWidget*, QListWidget*> {
             auto* c = new Bilet_Choice(&w, bank);
             return {c->btnOk, c->lstBilets};
         },
         [this] {
             zorvik::Test* t = only_window<zorvik::Test>();
             ASSERT_TRUE(t);
             // Row 1 is ticket 2, whose only question is 5.
             EXPECT_EQ(t->bilet, SqlValue::integer(2));
             EXPECT_EQ(t->num_questions, (QList<std::optional<qint64>>{5}));
             delete t;
         }},
    };
    // Each picker starts with nothing selected: Down selects row 0, a second Down row 1, and
    // Return chooses it and closes the picker.
    for (const auto& c : pickers) {
        SCOPED_TRACE(c.name);
        const auto [focused, list] = c.open();
        ASSERT_TRUE(list);
        QPointer<QWidget> window = list->window();
        EXPECT_TRUE(list->selectedItems().isEmpty());
        QTest::keyClick(focused, Qt::Key_Down);
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_EQ(list->selectedItems().size(), 1);
        QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(list->currentRow(), 1);
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_TRUE(closed(window));
        c.chosen();
        settle();
    }
    // The question list picker left number 5 current, so Next moves to 7.
    QTest::keyClick(w.btnNext, Qt::Key_Space);
    EXPECT_EQ(w.current_number(), 7);
    EXPECT_TRUE(prompts.take().isEmpty());
}

// A text whose part the page would swallow is asked about: yes keeps it as
// plain text, no as typed; a text the page shows whole is not asked about.
TEST_F(QuestionWindows, TextThePageWouldSwallowIsAskedAbout)
{
    open_bank({2});
    // "<h(" starts what the page reads as a tag, so everything from "<" on would be hidden.
    const QString typed = QStringLiteral("h(Петрос)<h(Говерла). Яка гора вища?");
    const Box question{QStringLiteral("yes_no"), text_title,
                       QStringLiteral("Сторінка не покаже частину цього тексту: «<h(Говерла). Яка гора вища?» "
                                      "читається як розмітка HTML (тег без кінця або тег, якого в HTML немає).\n"
                                      "Записати текст як звичайний, щоб його було видно весь (знак < запишеться як "
                                      "&lt;)? «Ні» запише його так, як набрано.")};
    const struct {
        const char* name;
        QString text;
        std::optional<bool> yes;
        QString stored;
    } cases[] = {
        {"plain text", typed, true, QStringLiteral("2|h(Петрос)&lt;h(Говерла). Яка гора вища?\n")},
        {"as typed", typed, false, QStringLiteral("2|") + typed + u'\n'},
        {"markup on purpose", QStringLiteral("<b>Яка</b> гора вища?"), std::nullopt,
         QStringLiteral("2|<b>Яка</b> гора вища?\n")},
    };
    // With yes the "<" is stored as "&lt;", with no the text is stored as typed, and known markup
    // such as b is saved with no question asked. Question 2 has no row at first, so the first save
    // inserts and the later ones update that single row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.btnMainQ_Click();
        QPointer<QuestionText> t = only_window<QuestionText>();
        ASSERT_TRUE(t);
        t->txtQuestion->setPlainText(c.text);
        if (c.yes)
            prompts.answer_yes(*c.yes);
        t->btnSave_Click();
        EXPECT_EQ(prompts.take(), c.yes ? QList<Box>{question} : QList<Box>{});
        EXPECT_TRUE(closed(t));
        EXPECT_EQ(texts(), QList<QVariant>{c.stored});
    }
}
