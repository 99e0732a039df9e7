#include "exam/logic/exam_api.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <cmath>
#include <cstring>

// Outside any namespace, as the resource macro needs.
static void init_exam_resources()
{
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

ApiResponse json_response(const ExamCore::Reply& reply)
{
    ApiResponse r;
    r.status = reply.status;
    r.content_type = "application/json; charset=utf-8";
    r.body = reply.json;
    if (!reply.set_token.isEmpty())
        add(r, "Set-Cookie",
            QByteArray(cookie_name) + '=' + reply.set_token + "; Path=/; Max-Age=" +
                QByteArray::number(reply.cookie_seconds) + "; HttpOnly; SameSite=Strict");
    return with_headers(r, false);
}

ApiResponse error_response(int status, const QString& text)
{
    return json_response({status, error_json(text), {}});
}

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
    if (body.size() > max_body)
        return too_large();
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return error_response(400, QStringLiteral("Некоректний JSON."));
    out = doc.object();
    return std::nullopt;
}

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

std::optional<QString> text_field(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

}  // namespace

ApiResponse too_large()
{
    return error_response(413, QStringLiteral("Запит завеликий."));
}

ApiResponse handle(ExamCore& core, const ApiRequest& rq)
{
    const QByteArray& p = rq.path;
    const bool get = rq.method == "GET" || rq.method == "HEAD";
    const bool post = rq.method == "POST";
    const QByteArray token = token_of(rq.cookie_header);

    if (get && (p == "/" || p == "/index.html"))
        return resource(QStringLiteral("index.html"), "text/html; charset=utf-8");
    if (get && p == "/app.js")
        return resource(QStringLiteral("app.js"), "text/javascript; charset=utf-8");
    if (get && p == "/purify.js")
        return resource(QStringLiteral("purify.js"), "text/javascript; charset=utf-8");
    if (get && p == "/style.css")
        return resource(QStringLiteral("style.css"), "text/css; charset=utf-8");
    if (get && (p == "/cover/normal" || p == "/cover/active")) {
        ApiResponse r;
        r.body = core.cover(p == "/cover/active", &r.content_type);
        return with_headers(r, true);
    }

    if (p == "/api/state" && get)
        return json_response(core.state(token));
    if (p == "/api/tickets" && get)
        return json_response(core.tickets(token));
    if (p.startsWith("/api/question/") && get) {
        bool ok = false;
        const QByteArray k_text = p.mid(static_cast<qsizetype>(std::strlen("/api/question/")));
        const qint64 k = k_text.toLongLong(&ok);
        if (!ok || k_text.isEmpty() || !std::all_of(k_text.begin(), k_text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return error_response(404, QStringLiteral("Немає такого питання."));
        return json_response(core.question(token, k));
    }

    QJsonObject o;
    if (p == "/api/join" && post) {
        if (auto refusal = parse_object(rq.body, o))
            return *refusal;
        const auto name = text_field(o, "name");
        const auto group = text_field(o, "group");
        const auto code = text_field(o, "code");
        if (!name || !group || !code)
            return error_response(400, QStringLiteral("Потрібні name, group і code."));
        return json_response(core.join(rq.address, *name, *group, *code, token));
    }
    if (p == "/api/draw" && post) {
        if (auto refusal = parse_object(rq.body, o))
            return *refusal;
        const auto card = integer_field(o, "card");
        if (!card)
            return error_response(400, QStringLiteral("Потрібен номер картки card."));
        return json_response(core.draw(token, *card));
    }
    if (p == "/api/answer" && post) {
        if (auto refusal = parse_object(rq.body, o))
            return *refusal;
        const auto k = integer_field(o, "k");
        std::optional<QString> variant = text_field(o, "variant");
        if (!variant)
            if (const auto number = integer_field(o, "variant"))
                variant = QString::number(*number);
        if (!k || !variant)
            return error_response(400, QStringLiteral("Потрібні k і variant."));
        return json_response(core.answer(token, *k, *variant));
    }
    if (p == "/api/finish" && post) {
        // The body carries nothing, but a broken one is still refused.
        if (!rq.body.trimmed().isEmpty())
            if (auto refusal = parse_object(rq.body, o))
                return *refusal;
        return json_response(core.finish(token));
    }

    if (p == "/api/logout" && post) {
        // Only this browser forgets the attempt; the attempt itself stays
        // as it is, and its student can come back with the teacher's leave.
        ApiResponse r = json_response({200, "{}", {}});
        add(r, "Set-Cookie", QByteArray(cookie_name) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
        return r;
    }

    const bool known = p == "/" || p == "/index.html" || p == "/app.js" || p == "/purify.js" || p == "/style.css" ||
                       p == "/api/state" || p == "/api/tickets" || p == "/api/join" || p == "/api/draw" ||
                       p == "/api/answer" || p == "/api/finish" || p == "/api/logout" || p == "/cover/normal" ||
                       p == "/cover/active" ||
                       p.startsWith("/api/question/");
    if (known)
        return error_response(405, QStringLiteral("Метод не підтримується."));
    return error_response(404, QStringLiteral("Не знайдено."));
}

}  // namespace zorvik::exam
