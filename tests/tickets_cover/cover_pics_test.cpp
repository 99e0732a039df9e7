/*
 * Tests the window that edits the two pictures on the back of the tickets, one for the normal
 * state and one for the active state, together with the cover_page HTML its preview shows. The
 * fixture makes a temporary bank and two small PNG files of different colours with their expected
 * tags. It also scripts every prompt and records each page the preview loads. Tests drive the
 * window through its click handlers, then check its picture fields, the recorded page, the boxes
 * shown, and row 1 of the cover table read straight through SQL. Loading changes only the window
 * until save; cancel or a refused write leaves the table as it was; reset writes at once and keeps
 * the window open.
 */
#include "app/make_question.h"
#include "core/picture_tag.h"
#include "store/bank.h"
#include "tickets/cover_pics.h"
#include "tickets/logic/cover.h"
#include "support/fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QPushButton>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// The window's title, also used as the title of each warning box it raises (see warning below).
const QString title = QStringLiteral("Roro Zorvik - Редагування малюнків зворотньої сторони білетів");
// What the scripted prompts record for each open-file dialog: the kind, an empty title, and a
// filter text whose entries are split by newlines and whose patterns are split by semicolons.
const Box file_dialog{QStringLiteral("open_file"), QString(),
                      QStringLiteral("PNG файли|*.png\nJPG файли|*.jpg;*.jpeg\nбудь які файли|*.*")};

// Expected warning box: kind "warning" under the window title, with the given text.
Box warning(const QString& text)
{
    return {QStringLiteral("warning"), title, text};
}

// Encodes a 3x2 RGB32 image of one colour as PNG bytes in memory, so no file is needed until the
// fixture writes one. White and yellow give different bytes, and so different tags.
QByteArray png_of(const QColor& colour)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    // QBuffer writes into bytes and must be opened for writing before save; without that, save
    // fails and bytes stays empty.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Members are built in declaration order, which this fixture relies on: dir before bank and the
// files, bytes before the files and tags.
class Cover : public ::testing::Test {
protected:
    ScriptedPrompts prompts;
    UseRecordingViews views;
    BankDir dir;
    // A fresh bank whose cover row 1 holds img_cover() as the active picture and img_cover_a() as
    // the normal one, as the later row checks show.
    QString bank = dir.new_bank();
    // Two small pictures of different colours; their bytes become the tags
    // unchanged (a file that is no picture asks first: see the picture-file
    // questions).
    QByteArray normal_bytes = png_of(Qt::white);
    QByteArray active_bytes = png_of(Qt::yellow);
    QString normal_file = dir.write_file(QStringLiteral("normal.png"), normal_bytes);
    QString active_file = dir.write_file(QStringLiteral("active.png"), active_bytes);
    // The tag a load of normal_file must leave in the window and, after save, in the table.
    QString normal_tag = picture_tag(normal_bytes);
    QString active_tag = picture_tag(active_bytes);

    // Closes every CoverPics a test left open, then settles, so the windows are gone before dir
    // and the bank are destroyed.
    ~Cover() override
    {
        for (CoverPics* c : open_windows<CoverPics>())
            c->close();
        settle();
    }

    // The window gets the bank path and no parent. The QPointer turns null once the window is
    // deleted, so tests can still hold it after the window closes.
    QPointer<CoverPics> open_cover()
    {
        auto* c = new CoverPics(bank);
        return c;
    }

    // The preview is a RecordingHtmlView while the views member is alive; page() is the last HTML
    // loaded into it.
    QString page(const CoverPics* c) const { return static_cast<RecordingHtmlView*>(c->preview)->page(); }

    // Row 1 as "active|normal", the texts shortened to tell them apart.
    QList<QVariant> row() const
    {
        // One string per cover row as "uid|active|normal". ifnull is needed because || with a NULL
        // picture would make the whole string NULL; with it, an empty cell reads as the word null.
        return query_column(
            bank,
            QStringLiteral("select uid||'|'||ifnull(pic_active,'null')||'|'||ifnull(pic_normal,'null') from cover"));
    }
    QVariant row_of(const QString& active, const QString& normal) const
    {
        // Expected string for row 1; for example, active "A" and normal "N" give "1|A|N".
        return QStringLiteral("1|") + active + u'|' + normal;
    }
};

}  // namespace

// cover_page takes the normal picture first and the active one second, and the page shows them in
// that order. The uneven "</td>      </tr>" after the first picture belongs to the expected text.
TEST(CoverPage, GoldenWithBothPicturesAndWithNone)
{
    const QString both = cover_page(QStringLiteral("<img src=\"N\"/>"), QStringLiteral("<img src=\"A\"/>"));
    EXPECT_EQ(both,
              QStringLiteral("<html>\n"
                             "  <body>\n"
                             "    <table>\n"
                             "      <tr>\n"
                             "        <td>\n"
                             "          зворотня сторона білету в нормальному стані\n"
                             "        </td>\n"
                             "      </tr>\n"
                             "      <tr>\n"
                             "        <td>\n"
                             "<img src=\"N\"/>\n"
                             "        </td>      </tr>\n"
                             "      <tr>\n"
                             "        <td>\n"
                             "          зворотня сторона білету в активному стані\n"
                             "        </td>\n"
                             "      </tr>\n"
                             "      <tr>\n"
                             "        <td>\n"
                             "<img src=\"A\"/>\n"
                             "        </td>\n"
                             "      </tr>\n"
                             "    </table>\n"
                             "  </body>\n"
                             "</html>\n"));
    // An absent picture puts "&nbsp" in its cell in place of the image markup.
    const QString none = cover_page(std::nullopt, std::nullopt);
    EXPECT_EQ(none,
              QStringLiteral("<html>\n"
                             "  <body>\n"
                             "    <table>\n"
                             "      <tr>\n"
                             "        <td>\n"
                             "          зворотня сторона білету в нормальному стані\n"
                             "        </td>\n"
                             "      </tr>\n"
                             "      <tr>\n"
                             "        <td>\n"
                             "&nbsp\n"
                             "        </td>      </tr>\n"
                             "      <tr>\n"
                             "        <td>\n"
                             "          зворотня сторона білету в активному стані\n"
                             "        </td>\n"
                             "      </tr>\n"
                             "      <tr>\n"
                             "        <td>\n"
                             "&nbsp\n"
                             "        </td>\n"
                             "      </tr>\n"
                             "    </table>\n"
                             "  </body>\n"
                             "</html>\n"));
}

TEST_F(Cover, OpensFromTheMainWindowWithTheBanksPictures)
{
    Make_Question w;
    // The scripted file dialog answers with the bank path; take() then drops the boxes recorded
    // while opening.
    prompts.answer_file(bank);
    w.menu_open_click();
    prompts.take();
    // The action is found by its menu text, so this also checks that the menu entry exists.
    w.find_action(QStringLiteral("Редагувати малюнки білетів"))->trigger();
    const QList<CoverPics*> windows = open_windows<CoverPics>();
    ASSERT_EQ(windows.size(), 1);
    CoverPics* c = windows[0];
    // The bank path alone: no opener.
    EXPECT_EQ(c->parentWidget(), nullptr);
    EXPECT_EQ(c->dbfile, bank);
    EXPECT_EQ(c->windowTitle(), title);
    EXPECT_EQ(c->size(), QSize(600, 400));
    QStringList texts;
    for (QPushButton* b : {c->btnLoadN, c->btnLoadA, c->btnSave, c->btnCancel, c->btnStandard})
        texts << b->text();
    EXPECT_EQ(texts,
              (QStringList{"Завантажити норму", "Завантажити активну", "Зберегти та вийти", "Відмовитись",
                           "Встановити стандарні"}));
    // A new bank: active is the white sheet, normal the cream one.
    EXPECT_EQ(c->picActive, img_cover());
    // The fields cross over: picNorma holds img_cover_a() while picActive holds img_cover(),
    // matching row 1 of a new bank.
    EXPECT_EQ(c->picNorma, img_cover_a());
    // get_Pics reads row 1 again and returns true when the read succeeds.
    EXPECT_TRUE(c->get_Pics());
    // The preview order is cover_page(picNorma, picActive).
    EXPECT_EQ(page(c), cover_page(img_cover_a(), img_cover()));
    // Opening draws exactly one page.
    EXPECT_EQ(static_cast<RecordingHtmlView*>(c->preview)->loads, 1);
    EXPECT_TRUE(prompts.take().isEmpty());
}

TEST_F(Cover, LoadingReplacesOnlyTheWindowsPictureUntilSaved)
{
    QPointer<CoverPics> c = open_cover();
    prompts.answer_file(normal_file);
    c->btnLoadN_Click();
    EXPECT_EQ(c->picNorma, normal_tag);
    EXPECT_EQ(page(c), cover_page(normal_tag, img_cover()));
    prompts.answer_file(active_file);
    c->btnLoadA_Click();
    EXPECT_EQ(c->picActive, active_tag);
    EXPECT_EQ(page(c), cover_page(normal_tag, active_tag));
    // A cancelled dialog keeps the picture and redraws.
    prompts.answer_file(QString());
    c->btnLoadA_Click();
    EXPECT_EQ(c->picActive, active_tag);
    // Four loads: one on opening and one per load click, the cancelled one included.
    EXPECT_EQ(static_cast<RecordingHtmlView*>(c->preview)->loads, 4);
    // Three load clicks, three file dialogs and nothing else.
    EXPECT_EQ(prompts.take(), QList<Box>(3, file_dialog));
    // Before save the table still holds the new-bank pair.
    EXPECT_EQ(row(), QList<QVariant>{row_of(img_cover(), img_cover_a())});
    c->btnSave_Click();
    EXPECT_TRUE(closed(c));
    // Save writes both fields to row 1 and closes the window.
    EXPECT_EQ(row(), QList<QVariant>{row_of(active_tag, normal_tag)});
}

TEST_F(Cover, CancelLeavesRowOne)
{
    QPointer<CoverPics> c = open_cover();
    prompts.answer_file(active_file);
    c->btnLoadA_Click();
    c->btnCancel_Click();
    EXPECT_TRUE(closed(c));
    // Cancel discards the loaded active picture; row 1 keeps the new-bank pair.
    EXPECT_EQ(row(), QList<QVariant>{row_of(img_cover(), img_cover_a())});
}

TEST_F(Cover, ResetSwapsThePairOfANewBankAtOnce)
{
    QPointer<CoverPics> c = open_cover();
    prompts.answer_file(normal_file);
    c->btnLoadN_Click();
    // Reset writes to row 1 without a save, drops the loaded normal picture, and leaves the window
    // open.
    c->btnStandard_Click();
    EXPECT_FALSE(closed(c));
    // The row after reset holds img_cover_a() as active and img_cover() as normal, the reverse of
    // what a new bank stores.
    EXPECT_EQ(row(), QList<QVariant>{row_of(img_cover_a(), img_cover())});
    EXPECT_EQ(c->picActive, img_cover_a());
    EXPECT_EQ(c->picNorma, img_cover());
    EXPECT_EQ(page(c), cover_page(img_cover(), img_cover_a()));
    prompts.take();
}

TEST_F(Cover, WithoutBothPicturesOrRowOneNothingIsStored)
{
    // Each case first changes the same bank with its SQL, then opens a window, loads the flagged
    // pictures and saves. rows is the expected cover contents, and an empty string means no row at
    // all.
    const struct {
        const char* sql;
        bool load_normal;
        bool load_active;
        const char* rows;
    } cases[] = {
        // Row 1 with no pictures: loading one of them and saving stores nothing.
        {"update cover set pic_active = null, pic_normal = null", true, false, "1|null|null"},
        {"update cover set pic_active = null, pic_normal = null", false, true, "1|null|null"},
        // No row 1: both cells empty; loading both and saving creates no row.
        {"delete from cover", true, true, ""},
    };
    for (const auto& k : cases) {
        exec_sql(bank, QString::fromUtf8(k.sql));
        QPointer<CoverPics> c = open_cover();
        // An absent picture tests false, so both fields start empty in every case.
        EXPECT_FALSE(c->picActive);
        EXPECT_FALSE(c->picNorma);
        EXPECT_EQ(page(c), cover_page(std::nullopt, std::nullopt));
        if (k.load_normal) {
            prompts.answer_file(normal_file);
            c->btnLoadN_Click();
        }
        if (k.load_active) {
            prompts.answer_file(active_file);
            c->btnLoadA_Click();
        }
        c->btnSave_Click();
        EXPECT_TRUE(closed(c)) << k.sql;
        const QString rows = QString::fromUtf8(k.rows);
        // An empty expected string compares against an empty result list, not against a list
        // holding one empty string.
        EXPECT_EQ(row(), rows.isEmpty() ? QList<QVariant>{} : QList<QVariant>{rows}) << k.sql;
        // In every case the only boxes are file dialogs; saving with a missing picture or a
        // missing row raises no warning.
        for (const Box& b : prompts.take())
            EXPECT_EQ(b, file_dialog);
    }
}

TEST_F(Cover, UnreadableCoverOrPictureWarnsAndWritesNothing)
{
    // The cover table cannot be read: the window opens with empty cells and says why.
    exec_sql(bank, QStringLiteral("alter table cover rename column pic_active to pic_a"));
    // Snapshot of the table under the renamed column, compared at the end to show that nothing was
    // written.
    const QList<QVariant> before = query_column(bank,
                                                QStringLiteral("select uid||'|'||pic_a||'|'||pic_normal from cover"));
    QPointer<CoverPics> c = open_cover();
    // The warning joins a lead line and the SQLite error text with a newline.
    EXPECT_EQ(
        prompts.take(),
        QList<Box>{warning(QStringLiteral("Не вдалося прочитати малюнки білетів...\nno such column: pic_active"))});
    EXPECT_FALSE(c->picActive);
    EXPECT_FALSE(c->picNorma);
    EXPECT_EQ(page(c), cover_page(std::nullopt, std::nullopt));
    // A picture file that cannot be read: told, the picture stays as it was.
    const QString missing = dir.path(QStringLiteral("gone.png"));
    QString file_error;
    // Takes the exact error text that pic_to_base64 throws for the missing file, so the expected
    // warning does not hard-code it.
    try {
        pic_to_base64(missing);
    } catch (const BankError& e) {
        file_error = e.text();
    }
    ASSERT_FALSE(file_error.isEmpty());
    prompts.answer_file(missing);
    c->btnLoadN_Click();
    EXPECT_EQ(
        prompts.take(),
        (QList<Box>{file_dialog, warning(QStringLiteral("Не вдалося прочитати файл малюнка...\n") + file_error)}));
    EXPECT_FALSE(c->picNorma);
    c->close();
    settle();
    // Closing without save leaves the table exactly as the snapshot.
    EXPECT_EQ(query_column(bank, QStringLiteral("select uid||'|'||pic_a||'|'||pic_normal from cover")), before);
}

TEST_F(Cover, AFailedSaveOrResetKeepsTheWindowAndItsPictures)
{
    // raise(abort) in a before-update trigger makes every UPDATE on cover fail with the message
    // "read-only medium".
    exec_sql(bank,
             QStringLiteral(
                 "create trigger refuse before update on cover begin select raise(abort, 'read-only medium'); end;"));
    QPointer<CoverPics> c = open_cover();
    prompts.answer_file(normal_file);
    c->btnLoadN_Click();
    prompts.answer_file(active_file);
    c->btnLoadA_Click();
    prompts.take();
    // Save and reset both report the refused write in the same box.
    const Box failed = warning(QStringLiteral("Щось пішло не так...\nread-only medium"));
    c->btnSave_Click();
    EXPECT_FALSE(closed(c));
    EXPECT_EQ(prompts.take(), QList<Box>{failed});
    c->btnStandard_Click();
    EXPECT_FALSE(closed(c));
    EXPECT_EQ(prompts.take(), QList<Box>{failed});
    EXPECT_EQ(c->picNorma, normal_tag);
    EXPECT_EQ(c->picActive, active_tag);
    EXPECT_EQ(page(c), cover_page(normal_tag, active_tag));
    // Neither failed write reached the table.
    EXPECT_EQ(row(), QList<QVariant>{row_of(img_cover(), img_cover_a())});
    // Once the bank takes writes again, the same pictures are saved.
    exec_sql(bank, QStringLiteral("drop trigger refuse"));
    c->btnSave_Click();
    EXPECT_TRUE(closed(c));
    // The same pictures held in the window are saved once the trigger is gone.
    EXPECT_EQ(row(), QList<QVariant>{row_of(active_tag, normal_tag)});
}
