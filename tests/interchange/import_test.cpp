/*
 * Checks GIFT and Aiken import from raw bytes to stored rows. Each case decodes the bytes, parses
 * them in a chosen format and imports into an empty bank. It then compares both the report text
 * and a dump of the bank's tables, one line per question. Parse errors surface as a FormatError
 * carrying a line number, and the bank is left empty. Further tests cover telling the format from
 * the extension or the content, how new question numbers pass every number the bank still refers
 * to, and how a failing file or failing write imports nothing when run through the command line.
 */
#include "interchange/logic/interchange.h"
#include "interchange/logic/question_file.h"
#include "support/fixtures.h"

#include <QFile>

using namespace zorvik;
using namespace zorvik::test;

namespace {

QString shown(QString s)
{
    // Makes line breaks visible in a one-line dump: "a\nb\n" becomes "a¶b¶".
    return s.replace(u'\n', QStringLiteral("¶"));
}

// Every question of the bank on one line: number, text, variants as
// "number=text" in row order (a number stored as anything but an integer is
// quoted), the correct answer and the picture when there is one.
QString dump(const QString& bank)
{
    QString out;
    // Each uid in questions_numbers is one question, and the other tables are looked up by that
    // number. Rows left in them for numbers missing from questions_numbers never appear in the
    // dump.
    for (const QVariant& uid : query_column(bank, QStringLiteral("select uid from questions_numbers order by uid"))) {
        const qlonglong n = uid.toLongLong();
        // Runs a single-column query with the current number filled in for %1.
        const auto one = [&](const char* sql) { return query_column(bank, QString::fromLatin1(sql).arg(n)); };
        const auto discipline = one("select discipline from questions_numbers where uid=%1");
        const auto text = one("select question_text from main_question where id=%1");
        const auto pic = one("select pic from main_picture where id=%1");
        // Texts and numbers come from two queries in the same rowid order, so index i pairs a text
        // with its own number.
        const auto texts = one("select variant from main_variants where id=%1 order by rowid");
        const auto numbers = one("select number from main_variants where id=%1 order by rowid");
        const auto bingo = one("select bingo from main_bingo where id=%1");
        QStringList variants;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QVariant& v = numbers[i];
            // A number stored as text or real is shown quoted, so a variant stored as '1'=a
            // differs from 1=a and a change in stored types is caught.
            variants.append((v.typeId() == QMetaType::LongLong ? v.toString() : u'\'' + v.toString() + u'\'') + u'='
                            + shown(texts[i].toString()));
        }
        // A question outside discipline 1 gets the " d?" marker, and a missing text or answer is
        // shown as a placeholder. For example, question 1 with text "Q\n", variants a and b,
        // answer 2 and no picture dumps as "1: Q¶ | 1=a¶ / 2=b¶ | 2".
        out += QString::number(n) + (discipline.value(0).toLongLong() == 1 ? QString() : QStringLiteral(" d?"))
            + QStringLiteral(": ") + (text.isEmpty() ? QStringLiteral("(no text)") : shown(text[0].toString()))
            + QStringLiteral(" | ") + variants.join(QStringLiteral(" / ")) + QStringLiteral(" | ")
            + (bingo.isEmpty() ? QStringLiteral("(no answer)") : bingo[0].toString())
            + (pic.isEmpty() ? QString() : QStringLiteral(" | ") + pic[0].toString()) + u'\n';
    }
    return out;
}

QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    // Unlike the helper in the export tests, a failed open here does not name the path.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// One input file together with the rows it must leave in an empty bank and the text it must
// report.
struct ImportCase {
    const char* name;
    QByteArray file;
    QString rows;    // dump of an empty bank after the import
    QString report;  // or, for a file with an error, "line N: text"
};

// Each case gets its own folder and empty bank. When parsing throws, import is never reached, so
// an error case expects an empty dump. The dump is compared after either branch.
void check_cases(QuestionFormat format, const QList<ImportCase>& cases)
{
    for (const ImportCase& c : cases) {
        BankDir dir;
        const QString bank = dir.new_bank();
        try {
            const ParsedFile parsed = parse_question_file(format, decode_question_file(c.file));
            const ImportReport report = import_questions(bank, parsed);
            EXPECT_EQ(import_report_text(report), c.report) << c.name;
        } catch (const FormatError& e) {
            EXPECT_EQ(QStringLiteral("line %1: %2").arg(e.line()).arg(e.text()), c.report) << c.name;
        }
        EXPECT_EQ(dump(bank), c.rows) << c.name;
    }
}

// Expected dump when nothing is stored.
const QString none;
// Report for a single question, which takes number 1 in an empty bank.
const QString one = QStringLiteral("імпортовано питань: 1 (№ 1)\n");

}  // namespace

TEST(GiftImport, EachFeatureAsStoredRowsOrSkipLine)
{
    // Text without a format, or marked [plain] or [moodle], is escaped for HTML; [html] is kept
    // and [markdown] is stored as typed. Every stored text and variant ends in a line break.
    // Weights of 100 and 0 act as = and ~, any other weight skips the question as partial credit,
    // and "%half%" stays text. A missing-word gap becomes "_____", and a picture tag ending the
    // text moves to the picture row. Kinds the bank cannot hold are skipped while others still
    // import, but a syntax error stores nothing.
    check_cases(
        QuestionFormat::Gift,
        {
            {"multiple choice, texts escaped for HTML without a format",
             "Who's <buried> in Grant's tomb?{~Grant ~Jefferson =no one & all}",
             "1: Who's &lt;buried&gt; in Grant's tomb?¶ | 1=Grant¶ / 2=Jefferson¶ / 3=no one &amp; all¶ | 3\n", one},
            {"comments, title dropped, answers on lines, feedback dropped",
             "// a comment\n::Q1:: What is 2+2? {\n  ~3 #too small\n// inside\n  =4 #right\n  ~5\n}\n",
             "1: What is 2+2?¶ | 1=3¶ / 2=4¶ / 3=5¶ | 2\n", one},
            {"html kept", "::t::[html]<b>Bold</b> &amp; so{=<i>yes</i> ~no}",
             "1: <b>Bold</b> &amp; so¶ | 1=<i>yes</i>¶ / 2=no¶ | 1\n", one},
            {"plain escaped", "[plain]2 < 3 & \"x\"{=<b> ~c}",
             "1: 2 &lt; 3 &amp; &quot;x&quot;¶ | 1=&lt;b&gt;¶ / 2=c¶ | 1\n", one},
            {"moodle escaped", "::m::[moodle]a<br>b{~x =y}", "1: a&lt;br&gt;b¶ | 1=x¶ / 2=y¶ | 2\n", one},
            {"markdown kept as text", "[markdown]**bold** <i>{=a ~b}", "1: **bold** <i>¶ | 1=a¶ / 2=b¶ | 1\n", one},
            {"escapes and line breaks",
             "[html]a\\~b \\= \\# \\{x\\} 1\\:2\\nnext \\\\ \\q{=\\~right\\: ~w\\#x\\=y #fb ~%50 off}",
             "1: a~b = # {x} 1:2¶next \\ \\q¶ | 1=~right:¶ / 2=w#x=y¶ / 3=%50 off¶ | 1\n", one},
            {"a text over several lines keeps its line breaks", "First line\nsecond line\n{=a ~b}",
             "1: First line¶second line¶ | 1=a¶ / 2=b¶ | 1\n", one},
            {"weights 100 and 0; a % that is no weight is text", "Q{~%100%a ~%0%b =%0%c ~%half%d}",
             "1: Q¶ | 1=a¶ / 2=b¶ / 3=c¶ / 4=%half%d¶ | 1\n", one},
            {"partial credit", "Q{~%50%a ~%50%b ~%-100%c}", none,
             "імпортовано питань: 0\nпропущено рядок 1: часткові бали (вага відповіді %50%); "
             "у банку в питання одна вірна відповідь\n"},
            {"true/false", "Grant is buried.{T}\n\nNot so.{FALSE#no#yes}", none,
             "імпортовано питань: 0\nпропущено рядок 1: питання «так чи ні»\nпропущено рядок 3: питання «так чи ні»\n"},
            {"short answer", "Who?{=no one =nobody}", none,
             "імпортовано питань: 0\nпропущено рядок 1: питання з короткою відповіддю\n"},
            {"numeric", "When?{#1822:5}", none, "імпортовано питань: 0\nпропущено рядок 1: числове питання\n"},
            {"matching", "Match:{=Canada -> Ottawa =Italy -> Rome}", none,
             "імпортовано питань: 0\nпропущено рядок 1: питання на відповідність\n"},
            {"essay", "Write an essay.{}", none, "імпортовано питань: 0\nпропущено рядок 1: питання-есе\n"},
            {"description", "::Intro::Just read this.", none,
             "імпортовано питань: 0\nпропущено рядок 1: опис без відповідей\n"},
            {"немає вірної відповіді", "Q{~a ~b}", none,
             "імпортовано питань: 0\nпропущено рядок 1: немає вірної відповіді\n"},
            {"більше однієї вірної відповіді", "Q{=a =b ~c}", none,
             "імпортовано питань: 0\nпропущено рядок 1: більше однієї вірної відповіді\n"},
            {"missing word", "Grant is {~buried =entombed ~living} in Grant's tomb.",
             "1: Grant is _____ in Grant's tomb.¶ | 1=buried¶ / 2=entombed¶ / 3=living¶ | 2\n", one},
            {"BOM and CR LF, Ukrainian",
             "\xEF\xBB\xBF"
             "Столиця України?\r\n{=Київ\r\n~Львів}\r\n",
             "1: Столиця України?¶ | 1=Київ¶ / 2=Львів¶ | 1\n", one},
            {"the bank's picture tag ends the text: it becomes the picture",
             "[html]Look<img src\\=\"data\\:image/jpg;base64,QUJD\\=\"/>{=a ~b}",
             "1: Look¶ | 1=a¶ / 2=b¶ | 1 | <img src=\"data:image/jpg;base64,QUJD=\"/>\n", one},
            {"a picture tag inside the text stays there",
             "[html]<img src\\=\"data\\:image/jpg;base64,QUJD\"/> and more{=a ~b}",
             "1: <img src=\"data:image/jpg;base64,QUJD\"/> and more¶ | 1=a¶ / 2=b¶ | 1\n", one},
            {"blank lines, categories and line numbers",
             "// header\n\n$CATEGORY: $course$/top\n\nQ1{=a ~b}\n\n\n::tf::Q2{T}\n\n::three::\nQ3\n{~x =y}\n",
             "1: Q1¶ | 1=a¶ / 2=b¶ | 1\n2: Q3¶ | 1=x¶ / 2=y¶ | 2\n",
             "імпортовано питань: 2 (№ 1 2)\nпропущено рядок 8: питання «так чи ні»\n"},
            // Errors: the line named and nothing stored.
            {"unclosed block", "Q1{=a ~b}\n\nQ2 {\n=a\n~b\n\n}", none,
             "line 3: блок відповідей, відкритий тут, не закрито"},
            {"stray brace", "Q1 =a} x", none, "line 1: } без відкривної {"},
            {"title without end", "\n::title\nQ{=a ~b}", none, "line 2: назву питання, відкриту тут, не закрито ::"},
            {"second block", "Q{=a ~b}\nand {=c ~d}", none, "line 2: другий блок відповідей в одному питанні"},
            {"brace inside a block", "Q{=a {~b}", none, "line 1: { усередині блоку відповідей"},
            {"empty answer", "Q{\n=a\n~ #only feedback\n}", none, "line 3: відповідь без тексту"},
            {"text before the answers", "Q{\nwhat\n=a ~b}", none, "line 2: текст перед першою відповіддю: what"},
            {"not UTF-8", "Q{=a ~b}\n\nQ2{=\xff ~b}", none, "line 3: файл не є текстом UTF-8"},
        });
}

// Options may be "A." or "A)" and must run A, B, C in order. ANSWER takes one letter in either
// case, with or without a space, and the next question may follow with no blank line. A question
// without ANSWER is skipped by its first line while later ones still import, and two letters skip
// the question. A letter past the options, an empty ANSWER, an option out of order, a stray line
// or trailing bare text is an error that stores nothing.
TEST(AikenImport, OptionStylesAnswersAndErrors)
{
    check_cases(
        QuestionFormat::Aiken,
        {
            {"A. options", "What is 2+2?\nA. 3\nB. 4\nC. 5\nANSWER: B\n", "1: What is 2+2?¶ | 1=3¶ / 2=4¶ / 3=5¶ | 2\n",
             one},
            {"A) options, plain text escaped, no blank line before the next question",
             "\xEF\xBB\xBFIs 1 < 2 & \"so\"?\r\nA) yes <b>\r\nB) no\r\nANSWER: A\r\nДруге питання\r\nA) так\r\nB) "
             "ні\r\nANSWER: b\r\n",
             "1: Is 1 &lt; 2 &amp; &quot;so&quot;?¶ | 1=yes &lt;b&gt;¶ / 2=no¶ | 1\n2: Друге питання¶ | 1=так¶ / 2=ні¶ "
             "| 2\n",
             "імпортовано питань: 2 (№ 1 2)\n"},
            {"a question over two lines", "First line\nsecond line\nA. x\nB. y\nANSWER:B",
             "1: First line¶second line¶ | 1=x¶ / 2=y¶ | 2\n", one},
            {"missing ANSWER line", "Q1\nA. x\nB. y\n\nQ2\nA. x\nB. y\nANSWER: A\n\nQ3\nA. z\nB. w\n",
             "1: Q2¶ | 1=x¶ / 2=y¶ | 1\n",
             "імпортовано питань: 1 (№ 1)\nпропущено рядок 1: немає вірної відповіді (немає рядка ANSWER)\n"
             "пропущено рядок 10: немає вірної відповіді (немає рядка ANSWER)\n"},
            {"more than one answer letter", "Q\nA. x\nB. y\nC. z\nANSWER: A, C\n", none,
             "імпортовано питань: 0\nпропущено рядок 1: більше однієї вірної відповіді\n"},
            {"letter beyond the options", "Q\nA. a\nB. b\nC. c\nD. d\nANSWER: E\n", none,
             "line 6: ANSWER: E не називає жодного варіанта; у питання варіанти від A до D"},
            {"answer without options", "Q1\nA. x\nANSWER: A\n\nQ2\nANSWER: A", none,
             "line 6: ANSWER: A не називає жодного варіанта; у питання їх немає"},
            {"options out of order", "Q\nA. x\nC. y\nANSWER: A\n", none, "line 3: варіант C там, де мав бути B"},
            {"a stray line among the options", "Q\nA. x\nsomething\nB. y\nANSWER: A\n", none,
             "line 3: ні варіант, ні рядок ANSWER: something"},
            {"питання без варіантів", "Q1\nA. x\nANSWER: A\n\nJust text\n", none, "line 5: питання без варіантів"},
            {"an empty ANSWER", "Q\nA. x\nANSWER:\n", none, "line 3: рядок ANSWER не називає жодного варіанта"},
        });
}

// A .gift extension in any case wins even over Aiken content; otherwise the content decides. A
// brace block or a ::title:: means GIFT, and option and ANSWER lines mean Aiken. Content matching
// both, neither, or holding only an escaped brace gives no format.
TEST(QuestionFiles, FormatIsToldByExtensionOrContent)
{
    const struct {
        const char* name;
        const char* content;
        std::optional<QuestionFormat> format;
    } cases[] = {
        {"q.gift", "Q\nA. x\nANSWER: A\n", QuestionFormat::Gift},
        {"q.GIFT", "", QuestionFormat::Gift},
        {"q.txt", "Q\nA. x\nANSWER: A\n", QuestionFormat::Aiken},
        {"q.txt", "Q{=a ~b}", QuestionFormat::Gift},
        {"q", "::title::\nQ", QuestionFormat::Gift},
        {"q.txt", "Q{=a ~b}\n\nQ\nA. x\nANSWER: A\n", std::nullopt},
        {"q.txt", "Just text", std::nullopt},
        {"q.txt", "An escaped \\{ brace", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guess_format(QString::fromUtf8(c.name), QString::fromUtf8(c.content)), c.format)
            << c.name << " " << c.content;
}

// The bank holds questions 2 and 5, stray variants of 9, a ticket naming 12, and uids stored as
// the text 'x' and the real 20.5. The new numbers 13 and 14 pass 12, so the real 20.5 and the text
// 'x' do not push them higher.
TEST(QuestionImport, NumbersPassEveryNumberTheBankStillKnows)
{
    BankDir dir;
    const QString bank = dir.bank_with({2, 5});
    // A deleted question 9 keeps its variants and a ticket lists question 12:
    // a new question numbered 9 or 12 would bring them back.
    exec_sql(bank,
             QStringLiteral("insert into main_variants values (9, 'old\n', 1);"
                            "insert into bilets values (1, 1, 12);"
                            "insert into questions_numbers values ('x', 1), (20.5, 1);"));
    const QString file = dir.write_file(QStringLiteral("q.txt"), "Q1{=a ~b}\n\nQ2{~c =d}\n\nQ3{T}\n");
    const CliRun r = run_cli({QStringLiteral("import"), bank, file});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "імпортовано питань: 2 (№ 13 14)\nпропущено рядок 5: питання «так чи ні»\n");
    EXPECT_EQ(r.err, "");
    // Only integer uids of discipline 1 are compared, which leaves out 'x' and 20.5.
    EXPECT_EQ(query_column(bank,
                           QStringLiteral("select uid from questions_numbers where discipline=1 "
                                          "and typeof(uid)='integer' order by uid")),
              (QList<QVariant>{2LL, 5LL, 13LL, 14LL}));
    // In id order 13 gets answer 1 and 14 gets answer 2 from the =d mark. No other answer rows
    // exist.
    EXPECT_EQ(query_column(bank, QStringLiteral("select bingo from main_bingo order by id")),
              (QList<QVariant>{1LL, 2LL}));
    // Neither question in the file has a picture, so no picture row is stored.
    EXPECT_EQ(query_column(bank, QStringLiteral("select count(*) from main_picture")), (QList<QVariant>{0LL}));
}

TEST(QuestionImport, AFailingFileOrWriteImportsNothing)
{
    BankDir dir;
    const QString bank = dir.bank_with({1});
    exec_sql(bank,
             QStringLiteral("insert into main_question values (1, 'old\n');"
                            // Refuses the third new question, after two have been written.
                            "create trigger refuse before insert on main_bingo when new.id = 4 "
                            "begin select raise(abort, 'refused by the test'); end;"));
    // Every failing case below must leave these bytes unchanged. That includes the one that fails
    // after two questions are written, so those writes must not remain.
    const QByteArray before = file_bytes(bank);
    const QString bad = dir.write_file(QStringLiteral("bad.gift"), "Q1{=a ~b}\n\nQ2{=c ~d}\n\nQ3{=e ~f\n");
    // The bank holds 1, so this file's questions would get 2, 3 and 4, and the trigger stops the
    // write of 4.
    const QString good = dir.write_file(QStringLiteral("good.gift"), "Q1{=a ~b}\n\nQ2{=c ~d}\n\nQ3{=e ~f}\n");
    const struct {
        QStringList args;
        QByteArray err;
        int status;
    } cases[] = {
        {{QStringLiteral("import"), bank, bad},
         "zorvik: " + bad.toUtf8() + ", рядок 5: блок відповідей, відкритий тут, не закрито; нічого не імпортовано\n",
         1},
        {{QStringLiteral("import"), bank, good}, "zorvik: refused by the test; нічого не імпортовано\n", 1},
        {{QStringLiteral("import"), bank, dir.path(QStringLiteral("none.gift"))},
         "zorvik: " + dir.path(QStringLiteral("none.gift")).toUtf8() + ": No such file or directory\n",
         1},
        {{QStringLiteral("import"), bank, dir.write_file(QStringLiteral("plain.txt"), "Just text\n")},
         "zorvik: не вдається визначити, GIFT чи Aiken записано у " + dir.path(QStringLiteral("plain.txt")).toUtf8()
             + "; вкажіть --format gift або --format aiken\n",
         1},
        {{QStringLiteral("import"), bank, good, QStringLiteral("--format"), QStringLiteral("qti")},
         "zorvik: --format приймає gift або aiken, а не qti\n",
         2},
        {{QStringLiteral("import"), bank}, "zorvik: import потребує банк і файл з питаннями\n", 2},
    };
    for (const auto& c : cases) {
        const CliRun r = run_cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(u' ').toStdString();
        // A usage error, status 2, goes on with the help text after its message, so only the start
        // is compared. Other errors must match exactly.
        if (c.status == 2)
            EXPECT_TRUE(r.err.startsWith(c.err + "usage:")) << r.err.toStdString();
        else
            EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(file_bytes(bank), before) << c.args.join(u' ').toStdString();
    }
    // --format overrides the extension.
    const QString aiken = dir.write_file(QStringLiteral("aiken.gift"), "Q\nA. x\nB. y\nANSWER: B\n");
    exec_sql(bank, QStringLiteral("drop trigger refuse"));
    // A .gift name with Aiken content imports only because --format aiken overrides the extension.
    const CliRun r = run_cli(
        {QStringLiteral("import"), bank, aiken, QStringLiteral("--format"), QStringLiteral("aiken")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "імпортовано питань: 1 (№ 2)\n");
    // Question 1 keeps its old text with no variants or answer. The new question is 2, the next
    // number after 1.
    EXPECT_EQ(dump(bank), QStringLiteral("1: old¶ |  | (no answer)\n2: Q¶ | 1=x¶ / 2=y¶ | 2\n"));
}
