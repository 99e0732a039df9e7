/*
 * Serves the student's side of the exam as plain request and reply values. handle() matches the
 * path and method against a fixed route table, takes the token from the cookie and gives both to
 * the route's handler. Each API handler checks the JSON body, calls ExamCore, and passes the
 * Outcome to response(). response() turns the Outcome into a status, the student's text or a JSON
 * body, a Set-Cookie header and Retry-After. Every reply, whether page, picture, JSON or error,
 * goes through with_headers(), which adds the security headers.
 */
#include "exam/logic/exam_api.h"

#include "exam/logic/results_store.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <variant>

// Outside any namespace, as the resource macro needs.
static void init_exam_resources()
{
    // Both resource sets are registered together; resource() calls this once, on the first file it
    // serves.
    Q_INIT_RESOURCE(exam);
    Q_INIT_RESOURCE(purify);
}

namespace zorvik::exam {

namespace {

// The page may run only its own scripts; the questions' HTML, sanitized
// into it, may show its data: pictures and reach nothing else even where
// the sanitizer let something through.
const QByteArray page_policy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void add(ApiResponse& r, const QByteArray& name, const QByteArray& value)
{
    r.headers.append(qMakePair(name, value));
}

// Pages get no-cache and page_policy. API replies get no-store and a policy that allows nothing,
// because they are only data.
ApiResponse with_headers(ApiResponse r, bool page)
{
    add(r, "X-Content-Type-Options", "nosniff");
    add(r, "Referrer-Policy", "no-referrer");
    add(r, "X-Frame-Options", "DENY");
    add(r, "Cross-Origin-Opener-Policy", "same-origin");
    add(r, "Cross-Origin-Resource-Policy", "same-origin");
    add(r, "Cache-Control", page ? "no-cache" : "no-store");
    add(r, "Content-Security-Policy", page ? page_policy : QByteArray("default-src 'none'; frame-ancestors 'none'"));
    return r;
}

QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Every JSON reply, errors included, is built here, so each one carries the API headers from
// with_headers(r, false).
ApiResponse json_response(int status, const QByteArray& body)
{
    ApiResponse r;
    r.status = status;
    r.content_type = "application/json; charset=utf-8";
    r.body = body;
    return with_headers(r, false);
}

ApiResponse error_response(int status, const QString& text)
{
    return json_response(status, error_json(text));
}

// ---- the refusals: each one's status and the student's text, once ----

const QString sign_in_text = QStringLiteral("Увійдіть до іспиту.");
const QString ended_text = QStringLiteral("Іспит завершено.");
const QString no_question_text = QStringLiteral("Немає такого питання.");

struct RefusalText {
    int status;
    QString text;  // %1, %2: the outcome's particulars
};

// Maps each refusal to one status and its student text. Refusals that share a text, such as
// ExamEnded and AttemptOver, can still differ in status (410 against 409). A value that the switch
// does not list falls through to a generic 500.
RefusalText refusal_text(Refusal why)
{
    switch (why) {
    case Refusal::SignIn:
        return {401, sign_in_text};
    case Refusal::Voided:
        return {401, QStringLiteral("Цю спробу скасував викладач: увійдіть знову, щоб почати спочатку.")};
    case Refusal::ExamEnded:
        return {410, ended_text};
    case Refusal::TakenElsewhere:
        return {403, QStringLiteral("Викладач дозволив продовжити цю спробу на іншому пристрої.")};
    case Refusal::TicketTaken:
        return {409, QStringLiteral("Білет уже взято.")};
    case Refusal::NotStarted:
        return {409, QStringLiteral("Іспит ще не почався: зачекайте на викладача.")};
    case Refusal::NoSuchCard:
        return {400, QStringLiteral("Немає такої картки.")};
    case Refusal::DrawFirst:
        return {409, QStringLiteral("Спершу візьміть білет.")};
    case Refusal::AttemptOver:
        return {409, ended_text};
    case Refusal::NoSuchQuestion:
        return {404, no_question_text};
    case Refusal::AnswerClosed:
        return {409, QStringLiteral("Час вийшов або іспит завершено: відповідь не прийнято.")};
    case Refusal::AnswerToNoQuestion:
        return {400, no_question_text};
    case Refusal::NoSuchVariant:
        return {400, QStringLiteral("Такого варіанта немає.")};
    case Refusal::CodesBlocked:
        return {429, QStringLiteral("Забагато невірних кодів. Спробуйте через %1 с.")};
    case Refusal::NameMissing:
        return {400, QStringLiteral("Вкажіть ім'я та групу.")};
    case Refusal::NameForbidden:
        return {400, QStringLiteral("Ім'я або група задовгі чи містять недозволені знаки.")};
    case Refusal::NameInvisible:
        return {400, QStringLiteral("Ім'я та група мають містити літери або цифри.")};
    case Refusal::WrongCode:
        return {403, QStringLiteral("Невірний код іспиту.")};
    case Refusal::NotOnRoster:
        return {403, QStringLiteral("Вас немає у списку групи. Зверніться до викладача.")};
    case Refusal::DeviceHasAttempt:
        return {409,
                QStringLiteral("На цьому пристрої вже є спроба «%1» (%2): увійти під іншим іменем не можна. "
                               "Зверніться до викладача.")};
    case Refusal::AlreadyFinished:
        return {409, QStringLiteral("Ви вже завершили цей іспит.")};
    case Refusal::TooManyWaiting:
        return {429, QStringLiteral("З цього пристрою вже чекають на дозвіл викладача: зачекайте на його рішення.")};
    case Refusal::ResultsGone:
        return {503, QString::fromUtf8(results_gone_text)};
    case Refusal::NotSaved:
        return {500, QStringLiteral("Не вдалося зберегти: %1")};
    case Refusal::AnswerNotSaved:
        return {500, QStringLiteral("Відповідь не збережено, спробуйте ще раз: %1")};
    }
    // Reached only for a Refusal value that the switch does not name.
    return {500, QStringLiteral("Невідома відмова.")};
}

// ---- what a student may see, as JSON ----

QString stage_name(Stage s)
{
    switch (s) {
    case Stage::Wait:
        return QStringLiteral("wait");
    case Stage::Draw:
        return QStringLiteral("draw");
    case Stage::Answer:
        return QStringLiteral("answer");
    case Stage::Ending:
        return QStringLiteral("ending");
    case Stage::Finished:
        return QStringLiteral("finished");
    case Stage::Approval:
        return QStringLiteral("approval");
    }
    // An unknown stage becomes an empty string, which the page will not recognise.
    return {};
}

// A withheld result shows only a message, with no counts. Grade and passed appear only once the
// result is graded, and passed is JSON null when it has no value.
QJsonObject result_json(const ResultView& r)
{
    if (r.withheld)
        return {{QStringLiteral("message"), QStringLiteral("Результат буде після завершення іспиту.")}};
    QJsonObject o{
        {QStringLiteral("right"), r.right}, {QStringLiteral("total"), r.total}, {QStringLiteral("percent"), r.percent}};
    if (r.graded) {
        o.insert(QStringLiteral("grade"), r.grade);
        o.insert(QStringLiteral("passed"), r.passed ? QJsonValue(*r.passed) : QJsonValue(QJsonValue::Null));
    }
    return o;
}

// While the attempt awaits approval, only the state is shown, not even the name. Ticket and total
// appear together once a ticket is held. Seconds_left and the unanswered list also appear
// together.
QJsonObject view_json(const AttemptView& v)
{
    QJsonObject o{{QStringLiteral("state"), stage_name(v.stage)}};
    if (v.stage == Stage::Approval)
        return o;
    o.insert(QStringLiteral("name"), v.name);
    o.insert(QStringLiteral("group"), v.group);
    if (v.ticket) {
        o.insert(QStringLiteral("ticket"), *v.ticket);
        o.insert(QStringLiteral("total"), v.total);
    }
    if (v.seconds_left) {
        o.insert(QStringLiteral("seconds_left"), *v.seconds_left);
        QJsonArray unanswered;
        for (qint64 k : v.unanswered)
            unanswered.append(k);
        o.insert(QStringLiteral("unanswered"), unanswered);
    }
    if (v.result)
        o.insert(QStringLiteral("result"), result_json(*v.result));
    return o;
}

// Visitor for the Outcome's value: each alternative has its own JSON shape. The Refusal overload
// exists so that std::visit covers every alternative.
struct BodyOf {
    QJsonObject operator()(Refusal) const { return {}; }
    QJsonObject operator()(const AttemptView& v) const { return view_json(v); }
    QJsonObject operator()(const Cards& c) const { return {{QStringLiteral("cards"), c.count}}; }
    QJsonObject operator()(const Drawn& d) const
    {
        return {{QStringLiteral("ticket"), d.ticket},
                {QStringLiteral("total"), d.total},
                {QStringLiteral("seconds_left"), d.seconds_left}};
    }
    QJsonObject operator()(const QuestionView& q) const
    {
        return {{QStringLiteral("k"), q.k},
                {QStringLiteral("total"), q.total},
                {QStringLiteral("question"), q.question},
                {QStringLiteral("variants"), QJsonArray::fromStringList(q.variants)},
                {QStringLiteral("faces"), QJsonArray::fromStringList(q.faces)},
                {QStringLiteral("chosen"), q.chosen ? QJsonValue(*q.chosen) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("seconds_left"), q.seconds_left}};
    }
    QJsonObject operator()(const Answered& a) const
    {
        return {{QStringLiteral("k"), a.k}, {QStringLiteral("chosen"), a.chosen}};
    }
    QJsonObject operator()(const ResultView& r) const { return result_json(r); }
};

}  // namespace

// Refusals become error bodies with their texts filled in. Every other value is rendered by BodyOf
// with status 200. The cookie and Retry-After are added in both cases.
ApiResponse response(const Outcome& out)
{
    ApiResponse r;
    if (const Refusal* why = out.refusal()) {
        const RefusalText t = refusal_text(*why);
        QString text = t.text;
        // CodesBlocked fills %1 with the wait in seconds before any args are applied, so its text
        // needs no args.
        if (*why == Refusal::CodesBlocked)
            text = text.arg(out.retry_after);
        // In one call, so a name holding "%2" stays as typed.
        if (out.args.size() == 1)
            text = text.arg(out.args[0]);
        else if (out.args.size() >= 2)
            text = text.arg(out.args[0], out.args[1]);
        // error_response adds the API headers, so the cookie and Retry-After below are appended
        // after them.
        r = error_response(t.status, text);
    } else {
        r = json_response(200, json(std::visit(BodyOf{}, out.value)));
    }
    // An empty set_token sends no cookie at all; clearing the cookie is left to logout().
    if (!out.set_token.isEmpty())
        add(r, "Set-Cookie",
            QByteArray(cookie_name) + '=' + out.set_token
                + "; Path=/; Max-Age=" + QByteArray::number(out.cookie_seconds) + "; HttpOnly; SameSite=Strict");
    // Retry-After is sent only for a positive wait, and it can also be attached to a successful
    // reply.
    if (out.retry_after > 0)
        add(r, "Retry-After", QByteArray::number(out.retry_after));
    return r;
}

namespace {

// The static local makes the resource registration run once, even when several threads ask at the
// same time.
ApiResponse resource(const QString& name, const QByteArray& type)
{
    static const bool ready = (init_exam_resources(), true);
    (void)ready;
    QFile f(QStringLiteral(":/exam/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return error_response(500, QStringLiteral("Сторінку не вбудовано в програму."));
    ApiResponse r;
    r.content_type = type;
    r.body = f.readAll();
    return with_headers(r, true);
}

// Returns the value of the first cookie named cookie_name. For example, "a=1; zorvik_exam=XYZ"
// gives "XYZ". It returns empty when there is no such cookie, and eq > 0 skips parts that have no
// name before '='.
QByteArray token_of(const QByteArray& cookie_header)
{
    for (const QByteArray& part : cookie_header.split(';')) {
        const QByteArray p = part.trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq > 0 && p.left(eq) == cookie_name)
            return p.mid(eq + 1);
    }
    return {};
}

// The body as a JSON object, or the reply that refuses it.
std::optional<ApiResponse> parse_object(const QByteArray& body, QJsonObject& out)
{
    // The size is checked before parsing, so a large body is never handed to the JSON parser.
    if (body.size() > max_body)
        return too_large();
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    // Valid JSON that is an array or a scalar is refused as well, because every route expects an
    // object.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return error_response(400, QStringLiteral("Некоректний JSON."));
    out = doc.object();
    return std::nullopt;
}

// Accepts only JSON numbers that are whole and at most 1e15 in magnitude. For example, 3.0 gives
// 3, while 3.5, "3" and 1e16 all give nullopt. The bound keeps the value exact in a double and
// within qint64.
std::optional<qint64> integer_field(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isDouble())
        return std::nullopt;
    const double x = v.toDouble();
    if (x != std::floor(x) || std::fabs(x) > 1e15)
        return std::nullopt;
    return static_cast<qint64>(x);
}

// A missing field and a field of another JSON type both give nullopt.
std::optional<QString> text_field(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

}  // namespace

// Uses the same 413 text whether the server catches the size early or parse_object catches it.
ApiResponse too_large()
{
    return error_response(413, QStringLiteral("Запит завеликий."));
}

namespace {

// What a route's handler is given: the request and the cookie's token.
struct Call {
    ExamCore& core;
    const ApiRequest& rq;
    QByteArray token;
};

// The cover is served with page headers, and its content type comes from ExamCore::cover.
ApiResponse cover(const Call& c, bool active)
{
    ApiResponse r;
    r.body = c.core.cover(active, &r.content_type);
    return with_headers(r, true);
}

ApiResponse question(const Call& c)
{
    // Takes everything after the prefix, so "/api/question/12" gives "12" and "/api/question/1/2"
    // gives "1/2".
    const QByteArray k_text = c.rq.path.mid(static_cast<qsizetype>(std::strlen("/api/question/")));
    bool ok = false;
    const qint64 k = k_text.toLongLong(&ok);
    // Only plain ASCII digits pass, so "", "-1", "+5" and "1/2" become NoSuchQuestion before
    // reaching the core. A number too long for qint64 fails through ok.
    if (!ok || k_text.isEmpty()
        || !std::all_of(k_text.begin(), k_text.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return response(Outcome(Refusal::NoSuchQuestion));
    return response(c.core.question(c.token, k));
}

// Each of the three fields must be a JSON string; a missing one or a number is refused with one
// combined message.
ApiResponse join(const Call& c)
{
    QJsonObject o;
    if (auto refusal = parse_object(c.rq.body, o))
        return *refusal;
    const auto name = text_field(o, "name");
    const auto group = text_field(o, "group");
    const auto code = text_field(o, "code");
    if (!name || !group || !code)
        return error_response(400, QStringLiteral("Потрібні name, group і code."));
    return response(c.core.join(c.rq.address, *name, *group, *code, c.token));
}

ApiResponse draw(const Call& c)
{
    QJsonObject o;
    if (auto refusal = parse_object(c.rq.body, o))
        return *refusal;
    // The card must be a whole number; a string such as "2" is refused.
    const auto card = integer_field(o, "card");
    if (!card)
        return error_response(400, QStringLiteral("Потрібен номер картки card."));
    return response(c.core.draw(c.token, *card));
}

ApiResponse answer(const Call& c)
{
    QJsonObject o;
    if (auto refusal = parse_object(c.rq.body, o))
        return *refusal;
    const auto k = integer_field(o, "k");
    // The variant may be sent as text or as a whole number; {"variant": 2} becomes "2" before it
    // reaches the core.
    std::optional<QString> variant = text_field(o, "variant");
    if (!variant)
        if (const auto number = integer_field(o, "variant"))
            variant = QString::number(*number);
    if (!k || !variant)
        return error_response(400, QStringLiteral("Потрібні k і variant."));
    return response(c.core.answer(c.token, *k, *variant));
}

ApiResponse finish(const Call& c)
{
    // The body carries nothing, but a broken one is still refused.
    QJsonObject o;
    // An empty or whitespace-only body is accepted without parsing.
    if (!c.rq.body.trimmed().isEmpty())
        if (auto refusal = parse_object(c.rq.body, o))
            return *refusal;
    return response(c.core.finish(c.token));
}

// The reply is a 200 whatever the cookie held, and the core is not called.
ApiResponse logout(const Call&)
{
    // Only this browser forgets the attempt; the attempt itself stays as it
    // is, and its student can come back with the teacher's leave.
    ApiResponse r = json_response(200, "{}");
    // Max-Age=0 with the same Path tells the browser to delete the cookie.
    add(r, "Set-Cookie", QByteArray(cookie_name) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    return r;
}

// A route table entry: one method and path bound to one handler function.
struct Route {
    const char* method;  // GET answers HEAD too
    const char* path;    // ending in '/': a prefix, the rest is the route's to read
    ApiResponse (*handler)(const Call&);
};

// Paths in this table do not repeat, so at most one handler can match a given method and path.
const Route routes[] = {
    {"GET", "/", [](const Call&) { return resource(QStringLiteral("index.html"), "text/html; charset=utf-8"); }},
    {"GET", "/index.html",
     [](const Call&) { return resource(QStringLiteral("index.html"), "text/html; charset=utf-8"); }},
    {"GET", "/app.js",
     [](const Call&) { return resource(QStringLiteral("app.js"), "text/javascript; charset=utf-8"); }},
    {"GET", "/purify.js",
     [](const Call&) { return resource(QStringLiteral("purify.js"), "text/javascript; charset=utf-8"); }},
    {"GET", "/style.css", [](const Call&) { return resource(QStringLiteral("style.css"), "text/css; charset=utf-8"); }},
    {"GET", "/cover/normal", [](const Call& c) { return cover(c, false); }},
    {"GET", "/cover/active", [](const Call& c) { return cover(c, true); }},
    {"GET", "/api/state", [](const Call& c) { return response(c.core.state(c.token)); }},
    {"GET", "/api/tickets", [](const Call& c) { return response(c.core.tickets(c.token)); }},
    {"GET", "/api/question/", question},
    {"POST", "/api/join", join},
    {"POST", "/api/draw", draw},
    {"POST", "/api/answer", answer},
    {"POST", "/api/finish", finish},
    {"POST", "/api/logout", logout},
};

// "/" has size 1, so it matches only exactly. Without the size check, every path would count as a
// prefix match for the page.
bool path_matches(const Route& r, const QByteArray& path)
{
    const QByteArray route(r.path);
    if (route.size() > 1 && route.endsWith('/'))
        return path.startsWith(route);
    return path == route;
}

}  // namespace

// HEAD is routed as GET. known records that some route had the path, so a wrong method gives 405
// and an unknown path gives 404. For example, GET /api/join gives 405 and GET /nope gives 404. The
// cookie is parsed only when a handler is actually called.
ApiResponse handle(ExamCore& core, const ApiRequest& rq)
{
    const QByteArray method = rq.method == "HEAD" ? QByteArray("GET") : rq.method;
    bool known = false;
    for (const Route& r : routes) {
        if (!path_matches(r, rq.path))
            continue;
        known = true;
        if (method == r.method)
            return r.handler(Call{core, rq, token_of(rq.cookie_header)});
    }
    if (known)
        return error_response(405, QStringLiteral("Метод не підтримується."));
    return error_response(404, QStringLiteral("Не знайдено."));
}

// Also used outside this file, so students see one error shape everywhere.
QByteArray error_json(const QString& text)
{
    return json(QJsonObject{{QStringLiteral("error"), text}});
}

}  // namespace zorvik::exam
