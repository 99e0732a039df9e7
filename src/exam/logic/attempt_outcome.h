#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// What the attempt rules answer a student's request with: a refusal and its
// reason, or what the student may see. The rules know no HTTP and no JSON;
// the routes (exam_api.cpp) turn each outcome into its status, text and body.
namespace zorvik::exam {

enum class Refusal {
    SignIn,          // no attempt behind the cookie
    Voided,          // the teacher voided the cookie's attempt
    ExamEnded,       // the teacher ended the exam
    TakenElsewhere,  // the teacher let another device continue the attempt
    TicketTaken,
    NotStarted,  // drawing is closed
    NoSuchCard,
    DrawFirst,       // no ticket yet
    AttemptOver,     // finished, or its time is up: no more questions
    NoSuchQuestion,  // a question page the ticket lacks
    AnswerClosed,    // an answer after the finish or the deadline
    AnswerToNoQuestion,
    NoSuchVariant,
    CodesBlocked,  // too many wrong codes from the address: `retry_after` seconds
    NameMissing,
    NameForbidden,  // too long, or a character a name may not hold
    NameInvisible,  // no letter or digit that shows
    WrongCode,
    NotOnRoster,
    DeviceHasAttempt,  // the device holds another name's attempt: `args` name, group
    AlreadyFinished,
    TooManyWaiting,  // the address has as many requests waiting as it may
    ResultsGone,     // the results file vanished or was replaced
    NotSaved,        // the file refused the change: `args` the reason
    AnswerNotSaved,  // the file refused the answer: `args` the reason
};

enum class Stage {
    Wait,    // joined, drawing not open yet
    Draw,    // joined, may draw
    Answer,  // answering
    Ending,  // time is up, the grade not written yet
    Finished,
    Approval,  // waiting for the teacher's leave
};

// A finished attempt's result as the student may see it.
struct ResultView {
    bool withheld = false;  // until the exam ends (nothing else is set)
    qint64 right = 0;
    qint64 total = 0;
    qint64 percent = 0;
    bool graded = false;  // grade and passed shown (the teacher did not hide them)
    QString grade;
    std::optional<bool> passed;  // none: the rule says nothing
};

// The attempt as its own student sees it (join, state). An Approval view
// carries the stage only.
struct AttemptView {
    Stage stage = Stage::Wait;
    QString name;
    QString group;
    std::optional<qint64> ticket;  // with total, once drawn
    qint64 total = 0;
    std::optional<qint64> seconds_left;  // with unanswered, while answering
    QList<qint64> unanswered;
    std::optional<ResultView> result;
};

inline AttemptView approval_view()
{
    AttemptView v;
    v.stage = Stage::Approval;
    return v;
}

struct Cards {
    qint64 count = 0;
};

struct Drawn {
    qint64 ticket = 0;
    qint64 total = 0;
    qint64 seconds_left = 0;
};

struct QuestionView {
    qint64 k = 0;
    qint64 total = 0;
    QString question;      // the question's own HTML
    QStringList variants;  // the variant numbers
    QStringList faces;     // each variant's HTML (empty when the page does not split)
    std::optional<QString> chosen;
    qint64 seconds_left = 0;
};

struct Answered {
    qint64 k = 0;
    QString chosen;
};

struct Outcome {
    std::variant<Refusal, AttemptView, Cards, Drawn, QuestionView, Answered, ResultView> value;
    QStringList args;               // the refusal's particulars (see Refusal)
    qint64 retry_after = 0;         // CodesBlocked: seconds the address waits
    QByteArray set_token;           // a cookie value to set, when not empty
    qint64 cookie_seconds = 43200;  // its Max-Age: the deadline's, once there is one

    Outcome() = default;
    template <typename T> Outcome(T v) : value(std::move(v)) { }
    Outcome(Refusal why, QStringList particulars) : value(why), args(std::move(particulars)) { }
    const Refusal* refusal() const { return std::get_if<Refusal>(&value); }
};

}  // namespace zorvik::exam
