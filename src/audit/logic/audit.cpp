#include "audit/logic/audit.h"

#include "core/markup_check.h"

#include "core/file_replace.h"
#include "core/text_rules.h"
#include "store/bank.h"
#include "store/schema.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <map>
#include <sqlite3.h>
#include <vector>

namespace zorvik::audit {

namespace {

// The editor, the tickets, the trial and the examination all work with
// discipline 1, whatever code the bank was created with.
constexpr qint64 editor_discipline = 1;

// Where the teacher does each thing, as the menus name it.
const QString menu_text = QStringLiteral("(«Керування питанням» → «Задати текст питання»)");
const QString menu_pic = QStringLiteral("(«Керування питанням» → «Задати малюнок»)");
const QString menu_variants = QStringLiteral("(«Керування питанням» → «Задати варіанти відповіді»)");
const QString menu_bingo = QStringLiteral("(«Керування питанням» → «задати вірну відповідь»)");
const QString menu_new_question = QStringLiteral("(«Керування питанням» → «створити нове питання»)");
const QString menu_manual = QStringLiteral("(«Керування білетами» → «Ручне формування білетів»)");
const QString menu_tickets =
    QStringLiteral("(«Керування білетами» → «Автоматичне формування білетів» або «Ручне формування білетів»)");
const QString menu_console = QStringLiteral("у консолі SQL («Файл» → «Виконати скріпт»)");

QString quoted(const QString& s)
{
    return QStringLiteral("«") + s + QStringLiteral("»");
}

// A stored value as the pages write it; NULL as the word for "empty".
QString shown(const SqlValue& v)
{
    return v.is_null() ? QStringLiteral("порожньо") : page_text(v);
}

// Ukrainian nouns after a number: 1 білет, 2 білети, 5 білетів.
QString plural(qint64 n, const char* one, const char* few, const char* many)
{
    const qint64 a = n < 0 ? -n : n;
    const qint64 last = a % 10;
    const qint64 last_two = a % 100;
    if (last == 1 && last_two != 11)
        return QString::fromUtf8(one);
    if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14))
        return QString::fromUtf8(few);
    return QString::fromUtf8(many);
}

QString percent_range(const PercentRange& r)
{
    if (r.from == r.to)
        return QStringLiteral("%1 %").arg(r.from);
    return QStringLiteral("%1–%2 %").arg(r.from).arg(r.to);
}

// "1, 2, 3" for a short list, "1, 2, …, 12" for a long one.
QString expected_numbering(qsizetype n)
{
    QStringList parts;
    if (n <= 5) {
        for (qsizetype i = 1; i <= n; ++i)
            parts << QString::number(i);
    } else {
        parts << QStringLiteral("1") << QStringLiteral("2") << QStringLiteral("…") << QString::number(n);
    }
    return parts.join(QStringLiteral(", "));
}

// Numbers stored anywhere may be of any storage class; these two tell the
// ones SQLite matches against an integer parameter.
bool is_code(const SqlValue& v, qint64 code)
{
    return v.is_integer() && v.as_integer() == code;
}

// Ascending as SQLite orders mixed values: NULL, numbers, texts.
bool value_less(const SqlValue& a, const SqlValue& b)
{
    auto rank = [](const SqlValue& v) { return v.is_null() ? 0 : v.is_text() ? 2 : 1; };
    auto number = [](const SqlValue& v) { return v.is_integer() ? double(v.as_integer()) : v.as_real(); };
    if (rank(a) != rank(b))
        return rank(a) < rank(b);
    if (rank(a) == 1)
        return number(a) < number(b);
    if (rank(a) == 2)
        return a.as_text() < b.as_text();
    return false;
}

QString codes_text(const QList<SqlValue>& codes)
{
    QStringList parts;
    for (const SqlValue& c : codes)
        parts << shown(c);
    return parts.join(QStringLiteral(", "));
}

// The codes other than the editor's under which a table keeps rows, in the
// order they first appear.
QList<SqlValue> other_codes(const QList<SqlValue>& disciplines)
{
    QList<SqlValue> out;
    for (const SqlValue& d : disciplines)
        if (!is_code(d, editor_discipline) && !out.contains(d))
            out.append(d);
    return out;
}

// Addresses the examination runner would have to fetch: files of the
// teacher's computer and network addresses, where a page fetches them, in
// a markup attribute or a style's url(...). The same words in the text are
// only words: a question about "https://" fetches nothing.
const QRegularExpression& tag_pattern()
{
    static const QRegularExpression re(QStringLiteral("<[^<>]*>"));
    return re;
}

const QRegularExpression& attribute_url_pattern()
{
    static const QRegularExpression re(QStringLiteral("=\\s*[\"']?\\s*((?:file|https?)://[^\\s\"'<>]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& style_url_pattern()
{
    static const QRegularExpression re(
        QStringLiteral("url\\(\\s*[\"']?\\s*((?:file|https?)://[^\\s\"'()<>]*)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

QStringList urls_in(const QString& text)
{
    QStringList out;
    if (!text.contains(QStringLiteral("://")))
        return out;
    // In document order: the attributes of each tag and the url(...) of a
    // style anywhere (a <style> element's text lies outside every tag).
    QList<std::pair<qsizetype, QString>> found;
    auto tags = tag_pattern().globalMatch(text);
    while (tags.hasNext()) {
        const QRegularExpressionMatch tag = tags.next();
        auto it = attribute_url_pattern().globalMatch(tag.captured(0));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            found.append({tag.capturedStart(0) + m.capturedStart(1), m.captured(1)});
        }
    }
    auto styles = style_url_pattern().globalMatch(text);
    while (styles.hasNext()) {
        const QRegularExpressionMatch m = styles.next();
        const bool seen = std::any_of(found.cbegin(), found.cend(),
                                      [&](const auto& f) { return f.first == m.capturedStart(1); });
        if (!seen)
            found.append({m.capturedStart(1), m.captured(1)});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& f : found)
        out << f.second;
    return out;
}

// A key equal for two values exactly when SqlValue's == holds, for hashing.
QString value_key(const SqlValue& v)
{
    if (v.is_null())
        return QStringLiteral("n");
    if (v.is_integer())
        return QStringLiteral("i") + QString::number(v.as_integer());
    if (v.is_real())
        return QStringLiteral("r") + QString::number(v.as_real(), 'g', 17);
    return QStringLiteral("t") + v.as_text();
}

QString url_shown(const QString& url)
{
    return quoted(url.size() > 80 ? url.left(79) + QStringLiteral("…") : url);
}

// ---- What the audit reads ----

struct PictureRow {
    bool present = false;  // a row holding something other than NULL
    PictureCheck check;
};

struct TicketRow {
    SqlValue number;
    SqlValue discipline;
    SqlValue question;
};

struct CodedValue {
    SqlValue discipline;
    SqlValue value;
};

struct CodedRule {
    SqlValue discipline;
    trial::EvalRule rule;
};

struct Snapshot {
    QSet<QString> tables;
    QSet<QString> views;
    QList<std::pair<SqlValue, SqlValue>> numbers;  // uid, discipline
    QHash<qint64, std::optional<QString>> texts;
    QHash<qint64, PictureRow> pictures;
    QHash<qint64, QList<Variant>> variants;
    QHash<qint64, SqlValue> bingos;
    QList<TicketRow> bilets;
    QList<CodedRule> rules;
    QList<CodedValue> durations;
    QList<CodedValue> disciplines;  // uid, name

    bool has(const char* table) const { return tables.contains(QString::fromLatin1(table)); }
};

std::optional<QString> opt_text(const SQLite::Column& c)
{
    if (c.isNull())
        return std::nullopt;
    return QString::fromUtf8(static_cast<const char*>(c.getBlob()), c.getBytes());
}

template <class F>
void for_each_row(SQLite::Database& db, const char* sql, F&& f)
{
    SQLite::Statement st(db, sql);
    while (st.executeStep())
        f(st);
}

Snapshot read_snapshot(const QString& path)
{
    SQLite::Database db(sqlite_file_name(path), SQLite::OPEN_READONLY, Bank::busy_timeout_ms);
    // One read transaction: every table is seen as of one moment, even while
    // the editor writes to the bank.
    db.exec("begin");
    std::optional<QString> not_bank;
    try {
        SQLite::Statement st(db, "select version from identify");
        if (!st.executeStep())
            not_bank = QStringLiteral("БД не вдалося відкрити...");
    } catch (const std::exception& e) {
        not_bank = QStringLiteral("Не виходить відкрити бд: ") + error_text(e);
    }
    if (not_bank)
        throw BankError(*not_bank);

    Snapshot s;
    // A table that is gone is a finding of its own, not a reason to stop:
    // the rest of the bank is still worth auditing.
    // A view under a table's name is never read: it may be anything, an
    // endless recursion too.
    for_each_row(db, "select name, type from sqlite_master where type in ('table', 'view')", [&](SQLite::Statement& st) {
        const QString name = QString::fromStdString(st.getColumn(0).getString());
        (st.getColumn(1).getString() == "view" ? s.views : s.tables).insert(name);
    });
    if (s.has("questions_numbers"))
        for_each_row(db, "select uid, discipline from questions_numbers", [&](SQLite::Statement& st) {
            s.numbers.append({column_value(st.getColumn(0)), column_value(st.getColumn(1))});
        });
    // Rows of questions are kept only under numbers stored as integers: the
    // only ones the editor's readers and the trial can name.
    if (s.has("main_question"))
        for_each_row(db, "select id, question_text from main_question", [&](SQLite::Statement& st) {
            if (st.getColumn(0).getType() == SQLITE_INTEGER)
                s.texts.insert(st.getColumn(0).getInt64(), opt_text(st.getColumn(1)));
        });
    if (s.has("main_picture"))
        for_each_row(db, "select id, pic from main_picture", [&](SQLite::Statement& st) {
            if (st.getColumn(0).getType() != SQLITE_INTEGER)
                return;
            const SQLite::Column pic = st.getColumn(1);
            PictureRow row;
            if (!pic.isNull()) {
                row.present = true;
                // Straight from SQLite's buffer: a picture is judged, never copied.
                row.check = check_picture(QByteArrayView(static_cast<const char*>(pic.getBlob()), pic.getBytes()));
            }
            s.pictures.insert(st.getColumn(0).getInt64(), row);
        });
    if (s.has("main_variants"))
        // The order the editor's reader and the trial give them in.
        for_each_row(db, "select id, variant, number from main_variants order by rowid", [&](SQLite::Statement& st) {
            if (st.getColumn(0).getType() == SQLITE_INTEGER)
                s.variants[st.getColumn(0).getInt64()].append(
                    {opt_text(st.getColumn(1)), column_value(st.getColumn(2))});
        });
    if (s.has("main_bingo"))
        for_each_row(db, "select id, bingo from main_bingo", [&](SQLite::Statement& st) {
            if (st.getColumn(0).getType() == SQLITE_INTEGER)
                s.bingos.insert(st.getColumn(0).getInt64(), column_value(st.getColumn(1)));
        });
    if (s.has("bilets"))
        for_each_row(db, "select number, discipline, num_quest from bilets order by rowid", [&](SQLite::Statement& st) {
            s.bilets.append({column_value(st.getColumn(0)), column_value(st.getColumn(1)),
                             column_value(st.getColumn(2))});
        });
    if (s.has("evaluations"))
        for_each_row(db, "select discipline, eval_name, min_value, max_value, passed from evaluations",
                     [&](SQLite::Statement& st) {
                         s.rules.append({column_value(st.getColumn(0)),
                                         {column_value(st.getColumn(1)), column_value(st.getColumn(2)),
                                          column_value(st.getColumn(3)), column_value(st.getColumn(4))}});
                     });
    if (s.has("duration"))
        for_each_row(db, "select discipline, duration_in_seconds from duration", [&](SQLite::Statement& st) {
            s.durations.append({column_value(st.getColumn(0)), column_value(st.getColumn(1))});
        });
    if (s.has("disciplines"))
        for_each_row(db, "select uid, name from disciplines", [&](SQLite::Statement& st) {
            s.disciplines.append({column_value(st.getColumn(0)), column_value(st.getColumn(1))});
        });
    db.exec("commit");
    return s;
}

// ---- The checks ----

class Checker {
public:
    explicit Checker(const Snapshot& s) : s_(s)
    {
        for (const auto& [uid, discipline] : s_.numbers)
            if (uid.is_integer() && is_code(discipline, editor_discipline))
                questions_.append(uid.as_integer());
        std::sort(questions_.begin(), questions_.end());
        in_bank_ = QSet<qint64>(questions_.begin(), questions_.end());
    }

    Audit run()
    {
        Audit a;
        check_tables();
        check_discipline();
        check_duration();
        check_rules();
        a.tickets = check_tickets();
        check_questions();
        check_other_questions();
        a.questions = questions_.size();
        a.findings = std::move(out_);
        return a;
    }

private:
    void blocking(const QString& text) { out_.append({Severity::Blocking, text}); }
    void warning(const QString& text) { out_.append({Severity::Warning, text}); }
    void note(const QString& text) { out_.append({Severity::Note, text}); }

    void check_tables()
    {
        const struct { const char* name; const char* create; } tables[] = {
            {"questions_numbers", schema::questions_numbers}, {"main_question", schema::main_question},
            {"main_picture", schema::main_picture},           {"main_variants", schema::main_variants},
            {"main_bingo", schema::main_bingo},               {"bilets", schema::bilets},
            {"evaluations", schema::evaluations},             {"duration", schema::duration},
            {"disciplines", schema::disciplines},
        };
        for (const auto& t : tables)
            if (s_.views.contains(QString::fromLatin1(t.name)))
                blocking(QStringLiteral("на місці таблиці %1 у банку стоїть подання (view), а не таблиця, тож "
                                        "редактор, пробний тест і експорт не зможуть у нього записати. Замініть його "
                                        "таблицею %2: drop view %1; %3")
                             .arg(QString::fromLatin1(t.name), menu_console, QString::fromLatin1(t.create)));
            else if (!s_.has(t.name))
                blocking(QStringLiteral("у банку немає таблиці %1, тож редактор, пробний тест і експорт на ній "
                                        "зупиняться. Створіть її %2: %3")
                             .arg(QString::fromLatin1(t.name), menu_console, QString::fromLatin1(t.create)));
    }

    void check_discipline()
    {
        if (!s_.has("disciplines"))
            return;
        QList<SqlValue> codes;
        for (const CodedValue& d : s_.disciplines) {
            if (is_code(d.discipline, editor_discipline))
                return;
            codes.append(d.discipline);
        }
        // The only discipline's name stands for discipline 1.
        if (codes.size() == 1 && codes.first().is_integer())
            return;
        const QList<SqlValue> others = other_codes(codes);
        if (others.isEmpty())
            warning(QStringLiteral("у таблиці дисциплін немає дисципліни 1, тож вікно тесту покаже порожню назву "
                                   "дисципліни. Додайте її %1: insert into disciplines (uid, name, description) "
                                   "values (1, 'Назва дисципліни', '');")
                        .arg(menu_console));
        else
            warning(QStringLiteral("дисципліна записана під кодом %1, а не 1, з яким працюють редактор, пробний "
                                   "тест та іспит, тож вікно тесту покаже порожню назву дисципліни. Перенесіть її %2: "
                                   "update disciplines set uid=1 where uid=%3;")
                        .arg(codes_text(others), menu_console, shown(others.first())));
    }

    // The code whose rows of a setting the trial test and the runner read:
    // 1 when 1 has rows of it, else the bank's only discipline when it has
    // them (a bank made for another code keeps its settings there).
    qint64 settings_code(const QList<SqlValue>& codes) const
    {
        for (const SqlValue& c : codes)
            if (is_code(c, editor_discipline))
                return editor_discipline;
        if (s_.disciplines.size() == 1 && s_.disciplines.first().discipline.is_integer()) {
            const qint64 only = s_.disciplines.first().discipline.as_integer();
            for (const SqlValue& c : codes)
                if (is_code(c, only))
                    return only;
        }
        return editor_discipline;
    }

    // Blocking text for a table whose rows sit under other codes only;
    // what: the subject with its verb, it: the pronoun that stands for it.
    void only_elsewhere(const QString& what, const QString& it, const QList<SqlValue>& others, const char* table)
    {
        blocking(QStringLiteral("%1 лише під дисципліною %2, а пробний тест та іспит читають дисципліну 1, тож тест "
                                "не запуститься. Перенесіть %3 %4: update %5 set discipline=1 where discipline=%6;")
                     .arg(what, codes_text(others), it, menu_console, QString::fromLatin1(table),
                          shown(others.first())));
    }

    void check_duration()
    {
        if (!s_.has("duration"))
            return;
        QList<SqlValue> mine;
        QList<SqlValue> codes;
        for (const CodedValue& d : s_.durations)
            codes.append(d.discipline);
        const qint64 code = settings_code(codes);
        for (const CodedValue& d : s_.durations)
            if (is_code(d.discipline, code))
                mine.append(d.value);
        if (mine.isEmpty()) {
            const QList<SqlValue> others = other_codes(codes);
            if (others.isEmpty())
                blocking(QStringLiteral("тривалість тесту не задана, тож пробний тест не запуститься. Задайте її %1: "
                                        "insert into duration (discipline, duration_in_seconds) values (1, 1200);")
                             .arg(menu_console));
            else
                only_elsewhere(QStringLiteral("тривалість тесту записана"), QStringLiteral("її"), others, "duration");
            return;
        }
        // The trial, like the examination, takes the first row.
        const std::optional<double> seconds = trial::duration_seconds(mine.first());
        const QString fix =
            QStringLiteral("update duration set duration_in_seconds=1200 where discipline=%1;").arg(code);
        if (mine.first().is_null()) {
            blocking(QStringLiteral("тривалість тесту порожня, тож пробний тест не запуститься. Задайте її %1: %2")
                         .arg(menu_console, fix));
        } else if (!seconds) {
            blocking(QStringLiteral("тривалість тесту %1 не є числом секунд, тож пробний тест не запуститься. "
                                    "Виправте її %2: %3")
                         .arg(quoted(shown(mine.first())), menu_console, fix));
        } else if (!trial::readiness(seconds, true).first) {
            blocking(QStringLiteral("тривалість тесту %1 с — менше 60 с, тож пробний тест не запуститься. "
                                    "Збільшіть її %2: %3")
                         .arg(*seconds)
                         .arg(menu_console, fix));
        } else if (const qint64 runs = trial::seconds_for_solving(seconds); runs != *seconds) {
            warning(QStringLiteral("тривалість тесту %1 с, але за такої тривалості пробний тест іде %2 с (%3 хв). "
                                   "Задайте більше 60 с, щоб тест ішов стільки, скільки задано.")
                        .arg(*seconds)
                        .arg(runs)
                        .arg(runs / 60));
        }
        if (mine.size() > 1) {
            QStringList all;
            for (const SqlValue& v : mine)
                all << shown(v) + QStringLiteral(" с");
            warning(QStringLiteral("для дисципліни %5 записано %1 тривалості (%2); тест бере першу (%3). Залиште "
                                   "одну %4.")
                        .arg(mine.size())
                        .arg(all.join(QStringLiteral(", ")), all.first(), menu_console, QString::number(code)));
        }
    }

    static QString rule_name(int index, const trial::EvalRule& r)
    {
        return QStringLiteral("№ %1 %2 (%3–%4 %)")
            .arg(index + 1)
            .arg(quoted(page_text(r.eval_name)), shown(r.min_value), shown(r.max_value));
    }

    void check_rules()
    {
        if (!s_.has("evaluations"))
            return;
        QList<trial::EvalRule> mine;
        QList<SqlValue> codes;
        for (const CodedRule& r : s_.rules)
            codes.append(r.discipline);
        const qint64 code = settings_code(codes);
        for (const CodedRule& r : s_.rules)
            if (is_code(r.discipline, code))
                mine.append(r.rule);
        if (mine.isEmpty()) {
            const QList<SqlValue> others = other_codes(codes);
            if (others.isEmpty())
                blocking(QStringLiteral("правила оцінювання не задані, тож пробний тест не запуститься. Додайте їх "
                                        "%1: insert into evaluations (discipline, eval_name, min_value, max_value, "
                                        "passed) values (1, 'Тест здан', 60, 100, 1), (1, 'Тест нездан', 0, 59, 0);")
                             .arg(menu_console));
            else
                only_elsewhere(QStringLiteral("правила оцінювання записані"), QStringLiteral("їх"), others, "evaluations");
            return;
        }
        for (int i = 0; i < mine.size(); ++i) {
            const trial::EvalRule& r = mine[i];
            const QString name = QStringLiteral("правило ") + rule_name(i, r);
            if (!r.min_value.number() || !r.max_value.number()) {
                const SqlValue& bad = r.min_value.number() ? r.max_value : r.min_value;
                blocking(QStringLiteral("%1: межа %2 не є числом відсотків, тож правило ніколи не спрацює. "
                                        "Виправте межі %3.")
                             .arg(name, quoted(shown(bad)), menu_console));
            } else if (*r.min_value.number() > *r.max_value.number()) {
                blocking(QStringLiteral("%1: нижня межа більша за верхню, тож правило ніколи не спрацює. Поміняйте "
                                        "межі місцями %2.")
                             .arg(name, menu_console));
            }
            if (!(is_code(r.passed, 0) || is_code(r.passed, 1)))
                warning(QStringLiteral("%1: статус %2 замість 1 (тест зданий) або 0 (не зданий), тож результат тесту "
                                       "не скаже, чи склав студент. Виправте статус %3.")
                            .arg(name, quoted(shown(r.passed)), menu_console));
        }
        const Coverage c = rules_coverage(mine);
        for (const PercentRange& gap : c.gaps)
            blocking(QStringLiteral("жодне правило оцінювання не охоплює %1, тож студент з таким результатом лишиться "
                                    "без оцінки («%2»). Розширте межі правил %3, щоб вони без пропусків покривали "
                                    "0–100 %.")
                         .arg(percent_range(gap), trial::no_rule_text, menu_console));
        for (const RuleOverlap& o : c.overlaps) {
            QStringList names;
            for (int i : o.rules)
                names << rule_name(i, mine[i]);
            const QString list = names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" і ") +
                                 names.back();
            warning(QStringLiteral("правила %1 разом охоплюють %2; діє записане пізніше — %3. Змініть межі %4, щоб "
                                   "правила не перетиналися.")
                        .arg(list, percent_range(o.range),
                             QStringLiteral("№ %1 %2").arg(o.winner() + 1).arg(quoted(page_text(mine[o.winner()].eval_name))),
                             menu_console));
        }
    }

    // Returns how many tickets discipline 1 has.
    qint64 check_tickets()
    {
        if (!s_.has("bilets"))
            return 0;
        QList<SqlValue> numbers;                      // discipline 1's tickets, ascending
        QHash<int, QList<SqlValue>> rows_of;          // position in numbers -> its questions
        QHash<QString, int> position;                 // a ticket's number -> its position in numbers
        QList<SqlValue> codes;
        QSet<QString> code_keys;
        for (const TicketRow& r : s_.bilets) {
            if (!code_keys.contains(value_key(r.discipline))) {
                code_keys.insert(value_key(r.discipline));
                codes.append(r.discipline);
            }
            if (!is_code(r.discipline, editor_discipline))
                continue;
            const QString key = value_key(r.number);
            auto at = position.find(key);
            if (at == position.end()) {
                at = position.insert(key, int(numbers.size()));
                numbers.append(r.number);
            }
            rows_of[*at].append(r.question);
        }
        if (numbers.isEmpty()) {
            const QList<SqlValue> others = other_codes(codes);
            if (others.isEmpty())
                blocking(QStringLiteral("у банку немає жодного білета, тож пробному тесту та іспиту нема з чого "
                                        "обирати. Сформуйте білети %1.")
                             .arg(menu_tickets));
            else
                only_elsewhere(QStringLiteral("білети записані"), QStringLiteral("їх"), others, "bilets");
            return 0;
        }
        QList<int> order(numbers.size());
        for (int i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return value_less(numbers[a], numbers[b]); });

        QSet<qint64> in_tickets;
        QList<std::pair<QString, qsizetype>> sizes;
        for (int at : order) {
            const QString ticket = QStringLiteral("білет № ") + shown(numbers[at]);
            const QList<SqlValue>& rows = rows_of[at];
            sizes.append({ticket, rows.size()});
            QList<qint64> missing;
            QStringList odd;
            QHash<qint64, int> seen;  // a question -> how many rows name it
            QList<qint64> twice;
            bool any_in_bank = false;
            for (const SqlValue& q : rows) {
                if (!q.is_integer()) {
                    odd << (q.is_null() ? QString() : quoted(page_text(q)));
                    continue;
                }
                const qint64 n = q.as_integer();
                in_tickets.insert(n);
                int& times = seen[n];
                if (in_bank_.contains(n))
                    any_in_bank = true;
                else if (times == 0)
                    missing.append(n);
                if (++times == 2)
                    twice.append(n);
            }
            const QString missing_named = QStringLiteral("%1: питання № %2 немає в банку")
                                              .arg(ticket, missing.size() == 1 ? QString::number(missing.first())
                                                                               : number_ranges(missing));
            if (!any_in_bank) {
                if (missing.isEmpty())
                    blocking(QStringLiteral("%1: не містить жодного питання з банку, тож студент отримає видалені або "
                                            "порожні питання. Видаліть білет або додайте до нього питання %2.")
                                 .arg(ticket, menu_manual));
                else
                    blocking(missing_named +
                             QStringLiteral(", а інших питань з банку в білеті немає, тож студент отримає видалені "
                                            "або порожні питання. Видаліть білет або додайте до нього питання %1.")
                                 .arg(menu_manual));
                continue;
            }
            if (missing.size() == 1)
                blocking(missing_named + QStringLiteral(", тож студент отримає видалене або порожнє питання. Приберіть "
                                                        "його з білета %1 або створіть питання № %2 знову.")
                                             .arg(menu_manual)
                                             .arg(missing.first()));
            else if (missing.size() > 1)
                blocking(missing_named + QStringLiteral(", тож студент отримає видалені або порожні питання. Приберіть "
                                                        "їх з білета %1 або створіть ці питання знову.")
                                             .arg(menu_manual));
            if (odd.size() == 1)
                blocking(QStringLiteral("%1: має %2 замість номера питання, тож на його місці студент отримає "
                                        "порожню сторінку. Видаліть білет і складіть його заново %3.")
                             .arg(ticket,
                                  odd.first().isEmpty() ? QStringLiteral("порожній запис")
                                                        : QStringLiteral("запис ") + odd.first(),
                                  menu_manual));
            else if (odd.size() > 1) {
                for (QString& o : odd)
                    if (o.isEmpty())
                        o = QStringLiteral("порожній");
                blocking(QStringLiteral("%1: має %2 %3 замість номерів питань (%4), тож на їхньому місці студент "
                                        "отримає порожні сторінки. Видаліть білет і складіть його заново %5.")
                             .arg(ticket)
                             .arg(odd.size())
                             .arg(plural(odd.size(), "запис", "записи", "записів"),
                                  odd.join(QStringLiteral(", ")), menu_manual));
            }
            for (qint64 n : twice)
                warning(QStringLiteral("%1: питання № %2 записане в ньому %3 %4, тож студент побачить його кілька "
                                       "разів і воно важитиме більше за інші. Приберіть його з білета й додайте один "
                                       "раз знову %5.")
                            .arg(ticket)
                            .arg(n)
                            .arg(seen.value(n))
                            .arg(plural(seen.value(n), "раз", "рази", "разів"), menu_manual));
        }
        check_sizes(sizes);

        QList<qint64> outside;
        for (qint64 n : questions_)
            if (!in_tickets.contains(n))
                outside.append(n);
        if (outside.size() == 1)
            note(QStringLiteral("питання № %1 не входить до жодного білета, тож на іспиті його не буде. Додайте його "
                                "до білета %2, якщо воно потрібне.")
                     .arg(outside.first())
                     .arg(menu_manual));
        else if (outside.size() > 1)
            note(QStringLiteral("питання № %1 не входять до жодного білета, тож на іспиті їх не буде. Додайте їх до "
                                "білетів %2, якщо вони потрібні.")
                     .arg(number_ranges(outside), menu_manual));
        return numbers.size();
    }

    // A ticket much smaller or larger than the usual one gives its student a
    // different exam: each question weighs more or less in the grade.
    void check_sizes(const QList<std::pair<QString, qsizetype>>& sizes)
    {
        if (sizes.size() < 2)
            return;
        std::map<qsizetype, int> counts;
        for (const auto& s : sizes)
            ++counts[s.second];
        qsizetype usual = 0;
        int best = 0;
        for (const auto& [size, count] : counts)
            if (count >= best) {  // ascending sizes: a tie goes to the larger
                usual = size;
                best = count;
            }
        for (const auto& [ticket, size] : sizes) {
            const qsizetype lo = std::min(size, usual);
            const qsizetype hi = std::max(size, usual);
            if (4 * lo >= 3 * hi)
                continue;
            warning(QStringLiteral("%1: %2 %3, а в більшості білетів — по %4, тож студенти отримають нерівні "
                                   "завдання. Вирівняйте білети %5.")
                        .arg(ticket)
                        .arg(size)
                        .arg(plural(size, "питання", "питання", "питань"))
                        .arg(usual)
                        .arg(menu_tickets));
        }
    }

    void check_questions()
    {
        if (s_.has("questions_numbers") && questions_.isEmpty())
            blocking(QStringLiteral("у банку немає жодного питання дисципліни 1, з якою працюють редактор і тест. "
                                    "Створіть питання %1.")
                         .arg(menu_new_question));
        for (qint64 n : questions_)
            check_question(n);
    }

    void check_question(qint64 n)
    {
        const QString q = QStringLiteral("питання № %1: ").arg(n);
        const std::optional<QString> text = s_.texts.value(n);
        const PictureRow pic = s_.pictures.value(n);
        const QList<Variant> variants = s_.variants.value(n);

        if (s_.has("main_question") && s_.has("main_picture")) {
            const bool text_shows = text && !strip(*text).isEmpty();
            const bool pic_shows = pic.present && !pic.check.problem;
            if (!text_shows && !pic_shows) {
                QString what;
                if (!text && !pic.present)
                    what = QStringLiteral("немає ні тексту питання, ні малюнка");
                else
                    what = (text ? QStringLiteral("текст питання порожній") : QStringLiteral("немає тексту питання")) +
                           (pic.present ? QStringLiteral(", а малюнок не показується")
                                        : QStringLiteral(", а малюнка немає"));
                blocking(q + what + QStringLiteral(", тож студент побачить лише варіанти відповіді. Задайте текст %1 "
                                                   "або малюнок %2.")
                                        .arg(menu_text, menu_pic));
            }
        }
        if (s_.has("main_variants")) {
            if (variants.isEmpty())
                blocking(q + QStringLiteral("немає жодного варіанта відповіді, тож студентові нема з чого обрати. "
                                            "Додайте варіанти %1.")
                                 .arg(menu_variants));
            else
                check_numbering(q, variants, s_.bingos.value(n));
        }
        if (s_.has("main_bingo"))
            check_bingo(q, s_.bingos.value(n), s_.has("main_variants") ? variants.size() : -1);
        if (text)
            if (const QStringList urls = urls_in(*text); !urls.isEmpty())
                warning(q + link_text(QStringLiteral("текст питання"), urls));
        if (text)
            if (const auto piece = swallowed_markup(*text))
                warning(q + swallowed_text(QStringLiteral("текст питання"), *piece, menu_text));
        for (int i = 0; i < variants.size(); ++i)
            if (variants[i].text)
                if (const auto piece = swallowed_markup(*variants[i].text))
                    warning(q + swallowed_text(QStringLiteral("варіант на місці %1").arg(i + 1), *piece, menu_variants));
        QList<int> empty;
        for (int i = 0; i < variants.size(); ++i) {
            if (!variants[i].text || strip(*variants[i].text).isEmpty())
                empty.append(i + 1);
            else if (const QStringList urls = urls_in(*variants[i].text); !urls.isEmpty())
                warning(q + link_text(QStringLiteral("варіант на місці %1").arg(i + 1), urls));
        }
        if (!empty.isEmpty()) {
            QStringList places;
            for (int p : empty)
                places << QString::number(p);
            warning(q + (empty.size() == 1
                             ? QStringLiteral("порожній варіант на місці %1, тож у списку відповідей тесту студент "
                                              "побачить лише його номер. Задайте йому текст або видаліть його %2.")
                             : QStringLiteral("порожній варіант на місцях %1, тож у списку відповідей тесту студент "
                                              "побачить лише їхні номери. Задайте їм текст або видаліть їх %2."))
                            .arg(places.join(QStringLiteral(", ")), menu_variants));
        }
        if (pic.present) {
            if (pic.check.problem)
                warning(q + QStringLiteral("малюнок не вдасться показати: %1. Завантажте малюнок заново %2.")
                                .arg(*pic.check.problem, menu_pic));
            else if (pic.check.bytes > large_picture_bytes)
                note(q + QStringLiteral("малюнок займає %1 МБ, а його несуть робоча БД і кожна сторінка з цим "
                                        "питанням. Зменшіть малюнок, якщо якість дозволяє.")
                             .arg(QString::number(double(pic.check.bytes) / (1024.0 * 1024.0), 'f', 1)
                                      .replace(u'.', u',')));
        }
    }

    // A text whose part the page reads as a tag and so never shows.
    static QString swallowed_text(const QString& where, const QString& piece, const QString& menu)
    {
        return QStringLiteral("%1 містить «%2», що сторінка читає як розмітку HTML, тож частини тексту студент не "
                              "побачить. Напишіть &lt; замість < або закрийте тег %3.")
            .arg(where, piece, menu);
    }

    // Only the first address of a text is named; the rest are counted.
    static QString link_text(const QString& where, const QStringList& urls)
    {
        QString extra;
        if (urls.size() > 1)
            extra = QStringLiteral(" (і ще %1)").arg(urls.size() - 1);
        return QStringLiteral("%1 посилається на %2%3, а програма іспиту може не дістатися до нього (інший "
                              "комп'ютер, немає мережі). Вбудуйте потрібне в саме питання (малюнок — через «Керування питанням» → "
                              "«Задати малюнок») замість посилання.")
            .arg(where, url_shown(urls.first()), extra);
    }

    void check_numbering(const QString& q, const QList<Variant>& variants, const SqlValue& bingo)
    {
        QList<int> unnumbered;
        std::vector<bool> is_unnumbered(variants.size(), false);
        for (int i = 0; i < variants.size(); ++i) {
            const SqlValue& v = variants[i].number;
            if (v.is_null() || (v.is_text() && strip(v.as_text()).isEmpty())) {
                unnumbered.append(i + 1);
                is_unnumbered[i] = true;
            }
        }
        if (unnumbered.size() == variants.size()) {
            warning(q + QStringLiteral("жоден варіант не має номера, тож у списку відповідей тесту всі пункти "
                                       "виглядають однаково («варіант № »). Пронумеруйте варіанти за порядком: %1 %2.")
                            .arg(expected_numbering(variants.size()), menu_variants));
            return;
        }
        if (!unnumbered.isEmpty()) {
            QStringList places;
            for (int p : unnumbered)
                places << QString::number(p);
            warning(q + (unnumbered.size() == 1
                             ? QStringLiteral("варіант на місці %1 не має номера, хоча інші мають, тож у списку "
                                              "відповідей тесту він стоїть як «варіант № ». Задайте йому номер %2.")
                             : QStringLiteral("варіанти на місцях %1 не мають номера, хоча інші мають, тож у списку "
                                              "відповідей тесту вони стоять як «варіант № ». Задайте їм номери %2."))
                            .arg(places.join(QStringLiteral(", ")), menu_variants));
        }
        // Places by number in one pass: a question may have a great many variants.
        QHash<QString, QStringList> places_of;
        for (int i = 0; i < variants.size(); ++i)
            if (!is_unnumbered[i])
                places_of[value_key(variants[i].number)] << QString::number(i + 1);
        QList<SqlValue> repeated;
        QSet<QString> told;
        for (int i = 0; i < variants.size(); ++i) {
            const SqlValue& v = variants[i].number;
            if (is_unnumbered[i])
                continue;
            const QString key = value_key(v);
            const QStringList& places = places_of[key];
            if (places.size() < 2 || told.contains(key))
                continue;
            told.insert(key);
            repeated.append(v);
            warning(q + QStringLiteral("номер %1 мають кілька варіантів (на місцях %2), тож студент не розрізнить їх "
                                       "за номером. Дайте варіантам різні номери %3.")
                            .arg(page_text(v), places.join(QStringLiteral(", ")), menu_variants));
        }
        if (!unnumbered.isEmpty() || !repeated.isEmpty())
            return;
        bool in_order = true;
        QStringList numbers;
        for (int i = 0; i < variants.size(); ++i) {
            numbers << page_text(variants[i].number);
            if (!is_code(variants[i].number, i + 1))
                in_order = false;
        }
        if (in_order)
            return;
        // What the stored answer picks when judged by place, when that is
        // not the variant bearing its number.
        QString consequence;
        if (bingo.is_integer() && bingo.as_integer() >= 1 && bingo.as_integer() <= variants.size()) {
            const qint64 k = bingo.as_integer();
            if (!is_code(variants[k - 1].number, k))
                consequence = QStringLiteral(", тож вірна відповідь %1 означає варіант з номером %2")
                                  .arg(k)
                                  .arg(page_text(variants[k - 1].number));
        }
        warning(q + QStringLiteral("варіанти пронумеровано %1, а не %2 за порядком, а тест зараховує відповідь за "
                                   "місцем варіанта, не за номером%3. Перенумеруйте варіанти за порядком %4 і "
                                   "перевірте вірну відповідь.")
                        .arg(numbers.join(QStringLiteral(", ")), expected_numbering(variants.size()),
                             consequence, menu_variants));
    }

    // count: the question's variants, or -1 when the bank has no variant table.
    void check_bingo(const QString& q, const SqlValue& bingo, qsizetype count)
    {
        if (bingo.is_null()) {
            blocking(q + QStringLiteral("не задана вірна відповідь, тож жодна відповідь не буде зарахована. Задайте "
                                        "її %1.")
                             .arg(menu_bingo));
            return;
        }
        if (count <= 0)
            return;
        const QString fix = (count == 1 ? QStringLiteral("Задайте вірну відповідь 1 %1.")
                                        : QStringLiteral("Задайте вірну відповідь від 1 до %2 %1."))
                                .arg(menu_bingo)
                                .arg(count);
        if (!bingo.is_integer()) {
            blocking(q + QStringLiteral("вірна відповідь %1 не є цілим числом, тож жодна відповідь не буде "
                                        "зарахована. ")
                             .arg(quoted(page_text(bingo))) +
                     fix);
            return;
        }
        const qint64 k = bingo.as_integer();
        if (k > count) {
            blocking(q + QStringLiteral("вірна відповідь %1, а %2 лише %3, тож жодна відповідь не буде зарахована. ")
                             .arg(k)
                             .arg(count == 1 ? QStringLiteral("варіант") : QStringLiteral("варіантів"))
                             .arg(count) +
                     fix);
        } else if (k < 1) {
            // The trial compares the answer's position as it is, so 0 and -1
            // do match something: the placeholder picked again, no answer.
            const QString matched =
                k == 0 ? QStringLiteral("а пробний тест зарахує її тому, хто повернеться до рядка «Оберіть варіант "
                                        "відповіді»")
                : k == -1 ? QStringLiteral("а пробний тест зарахує її тому, хто не відповість зовсім")
                          : QStringLiteral("тож жодна відповідь не буде зарахована");
            blocking(q + QStringLiteral("вірна відповідь %1 не вказує на жоден варіант (варіанти рахуються з 1), %2. ")
                             .arg(k)
                             .arg(matched) +
                     fix);
        }
    }

    void check_other_questions()
    {
        QList<SqlValue> codes;
        QHash<int, QList<qint64>> by_code;
        for (const auto& [uid, discipline] : s_.numbers) {
            if (is_code(discipline, editor_discipline) || !uid.is_integer())
                continue;
            qsizetype at = codes.indexOf(discipline);
            if (at < 0) {
                at = codes.size();
                codes.append(discipline);
            }
            by_code[int(at)].append(uid.as_integer());
        }
        for (int i = 0; i < codes.size(); ++i) {
            const QList<qint64>& list = by_code[i];
            note(QStringLiteral("питання № %1 %2 під дисципліною %3, тож редактор, білети й пробний тест %4 не "
                                "бачать. Якщо %5 потрібн%6, перенесіть %4 %7: update questions_numbers set "
                                "discipline=1 where discipline=%3;")
                     .arg(number_ranges(list),
                          list.size() == 1 ? QStringLiteral("записане") : QStringLiteral("записані"),
                          shown(codes[i]), list.size() == 1 ? QStringLiteral("його") : QStringLiteral("їх"),
                          list.size() == 1 ? QStringLiteral("воно") : QStringLiteral("вони"),
                          list.size() == 1 ? QStringLiteral("е") : QStringLiteral("і"), menu_console));
        }
    }

    const Snapshot& s_;
    QList<qint64> questions_;
    QSet<qint64> in_bank_;
    QList<Finding> out_;
};

}  // namespace

bool Audit::blocking() const
{
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return f.severity == Severity::Blocking; });
}

Audit audit_bank(const QString& path)
{
    Snapshot s;
    try {
        s = read_snapshot(path);
    } catch (const BankError&) {
        throw;
    } catch (const std::exception& e) {
        throw BankError(error_text(e));
    }
    return Checker(s).run();
}

Coverage rules_coverage(const QList<trial::EvalRule>& rules)
{
    Coverage c;
    QList<int> run;
    qint64 start = 0;
    auto close_run = [&](qint64 end) {
        if (run.isEmpty())
            c.gaps.append({start, end});
        else if (run.size() > 1)
            c.overlaps.append({{start, end}, run});
    };
    for (qint64 p = 0; p <= 100; ++p) {
        QList<int> matching;
        for (int i = 0; i < rules.size(); ++i)
            if (trial::rule_matches(rules[i], p))
                matching.append(i);
        if (p > 0 && matching != run) {
            close_run(p - 1);
            start = p;
        }
        run = matching;
    }
    close_run(100);
    return c;
}

namespace {

// The alphabet of standard base64, and -1 for every other byte.
struct Base64Table {
    signed char v[256];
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
    return at(0, "\x89PNG\r\n\x1a\n") || at(0, "\xff\xd8\xff") || at(0, "GIF87a") || at(0, "GIF89a") ||
           at(0, "BM") || (at(0, "RIFF") && at(8, "WEBP")) || at(0, QByteArrayView("\0\0\1\0", 4)) ||
           at(4, "ftypavif") || at(4, "ftypavis");
}

}  // namespace

PictureCheck check_picture(QByteArrayView tag)
{
    PictureCheck r;
    if (tag.trimmed().isEmpty()) {
        r.problem = QStringLiteral("запис малюнка порожній");
        return r;
    }
    const qsizetype data = tag.indexOf(QByteArrayView("data:"));
    if (data < 0) {
        const QStringList urls = urls_in(QString::fromUtf8(tag.first(std::min<qsizetype>(tag.size(), 4096))));
        r.problem = urls.isEmpty()
                        ? QStringLiteral("запис не містить вбудованого малюнка")
                        : QStringLiteral("малюнок береться за посиланням %1, а не зберігається в банку")
                              .arg(url_shown(urls.first()));
        return r;
    }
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
            if (padding > 0)
                broken = true;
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
    r.bytes = chars * 3 / 4;
    if (!looks_like_image(QByteArray::fromBase64(head)))
        r.problem = QStringLiteral("дані не схожі на зображення (PNG, JPEG, GIF, BMP, WebP)");
    return r;
}

QString number_ranges(QList<qint64> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QStringList parts;
    for (qsizetype i = 0; i < numbers.size();) {
        qsizetype j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        if (j - i >= 2) {
            parts << QStringLiteral("%1–%2").arg(numbers[i]).arg(numbers[j]);
        } else {
            for (qsizetype k = i; k <= j; ++k)
                parts << QString::number(numbers[k]);
        }
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace zorvik::audit
