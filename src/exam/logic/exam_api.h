#pragma once
#include "exam/logic/exam_core.h"

#include <QByteArray>
#include <QList>
#include <QPair>

// The student's side as requests and replies, without any HTTP library, so
// the routes, the body checks and the cookie are one piece of code that the
// HttpServer feeds and the tests call directly.
//
//   GET  /                   the page (and /app.js, /purify.js, /style.css, /cover/normal, /cover/active)
//   POST /api/join           {"name","group","code"} -> {"state"} + cookie zorvik_exam
//   GET  /api/state          -> {"state", "name", "group", ...} of the cookie's attempt;
//                               while answering also "unanswered": [K, ...]; "state":
//                               "ending" when time is up and the grade is not yet written
//   GET  /api/tickets        -> {"cards": N}
//   POST /api/draw           {"card": i} -> {"ticket","total","seconds_left"}
//   GET  /api/question/K     -> {"k","total","question","variants","faces","chosen","seconds_left"}:
//                               the question's HTML, the variant numbers and each one's
//                               HTML ("faces", empty when the page does not split)
//   POST /api/answer         {"k","variant"} -> {"k","chosen"} once committed
//   POST /api/finish         -> {"right","total","percent","grade","passed"}
//   POST /api/logout         -> {} and the cookie cleared, for the next student at the same browser
namespace zorvik::exam {

inline constexpr qsizetype max_body = 4096;
inline constexpr const char* cookie_name = "zorvik_exam";

struct ApiRequest {
    QByteArray method;         // "GET", "POST", ...
    QByteArray path;           // without the query
    QByteArray body;           // at most max_body bytes (the server refuses longer ones)
    QByteArray cookie_header;  // the Cookie header as sent, empty when none
    QString address;           // the peer's IP address
};

struct ApiResponse {
    int status = 200;
    QByteArray content_type;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;  // Set-Cookie, security headers
};

ApiResponse handle(ExamCore& core, const ApiRequest& request);

// The one place an outcome of the attempt rules becomes a status, the
// student's text and a JSON body (with the cookie and Retry-After).
ApiResponse response(const Outcome& outcome);

// The reply for a body over max_body, for servers that see it early.
ApiResponse too_large();

// A student's error body: {"error": text}.
QByteArray error_json(const QString& text);

}  // namespace zorvik::exam
