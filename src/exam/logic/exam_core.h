#pragma once
#include "exam/logic/attempt_outcome.h"
#include "exam/logic/work_db.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The examination runner's server core: one exam of one working database,
// written into one results file. Both faces (`zorvik exam` and the
// `zorvik-exam` window) hold one ExamCore and an HttpServer over it; the
// window only reads snapshots and calls the teacher's actions.
//
// The teacher's side, for the window's buttons and the terminal's commands:
// set_open_for_drawing, finish_all / reopen / ended (the end of the exam),
// void_attempt, approve (one request of Snapshot::requests), set_roster with
// Snapshot::not_joined, set_results_after_end. Each action returns an
// ActionResult to show, never throws, and reports through the event
// callback too.
//
// Thread safety: every public member may be called from any thread; the core
// keeps its own lock. Callbacks run on the thread that caused the event (an
// HTTP worker, or the caller of sweep() or an action), never under that lock.
namespace zorvik::exam {

// Milliseconds since the Unix epoch, UTC. Tests inject their own clock.
using Clock = std::function<qint64()>;
Clock system_clock();

struct ExamOptions {
    QString work_db;                   // the working database (never written)
    QString results;                   // the results file (created or continued)
    std::optional<qint64> discipline;  // default: the only discipline with tickets
    std::optional<QString> code;       // six random digits when absent (a new exam)
    Clock clock;                       // system_clock() when empty
    // The free bytes beside the results file; the file system's when empty
    // (tests give a disk of their own size).
    std::function<qint64()> free_space;
    // Called on the committing thread just before each commit of the results
    // file (tests hold a commit there, as a slow disk would).
    std::function<void()> before_commit;
};

enum class AttemptState {
    Joined,     // has a token, no ticket yet
    Answering,  // ticket drawn, deadline running
    Finished,   // graded
    Closed,     // the exam ended before it drew a ticket: closed ungraded
    Voided,     // the teacher voided it: kept, never graded, the name may start afresh
};

// One line of the teacher's table. Texts are as the student typed them:
// whoever shows them escapes them for the medium (a QTableWidget item shows
// plain text; a terminal line goes through terminal_safe()).
struct StudentRow {
    qint64 attempt = 0;
    QString name;
    QString group;
    std::optional<qint64> ticket;
    int answered = 0;                    // questions with an answer
    int total = 0;                       // questions of the ticket (0 before the draw)
    std::optional<qint64> seconds_left;  // while answering
    AttemptState state = AttemptState::Joined;
    bool awaiting_approval = false;  // another device asks to resume it (see Snapshot::requests)
    std::optional<qint64> right;     // once finished
    std::optional<qint64> percent;
    std::optional<QString> grade;  // the rule's name, or the no-rule text
    std::optional<qint64> passed;  // 0 or 1 when the rule says so
};

// A device that asks the teacher's leave: to continue an attempt another
// device holds, or to start one more attempt from an address that has
// started three already. Each request is its own row; approving one refuses
// the others for the same attempt (or the same name and group).
struct ApprovalRequest {
    qint64 request = 0;             // its own number, from 1, never reused in one run
    std::optional<qint64> attempt;  // the attempt asked for; none: a new attempt
    QString name;                   // the attempt's, or as typed for a new one
    QString group;
    QString address;      // the asking device's IP address
    qint64 asked_at = 0;  // ms since the epoch, UTC
};

// One student of the class list (--roster, or the window's picker).
struct RosterEntry {
    QString name;
    QString group;  // empty: any group
    bool operator==(const RosterEntry&) const = default;
};

struct Snapshot {
    QString code;
    qint64 discipline = 0;
    QString discipline_name;
    int tickets = 0;  // tickets that can be dealt
    int tickets_used = 0;
    bool open_for_drawing = false;
    bool allow_retake = false;
    bool hide_grades = false;
    bool results_after_end = false;   // every result withheld until the exam ends
    bool ended = false;               // "Завершити іспит" was pressed (kept in the results file)
    std::optional<qint64> ended_at;   // ms since the epoch
    QList<StudentRow> students;       // in joining order
    QList<ApprovalRequest> requests;  // waiting for the teacher, in asking order
    bool has_roster = false;
    QList<RosterEntry> not_joined;      // roster students without an attempt (voided ones do not count)
    int running() const;                // attempts joined or answering
    int closed_without_ticket() const;  // closed ungraded by the end of the exam
    int voided() const;
};

struct ExamEvent {
    // Resumed: the attempt's own browser (or an approved one) came back;
    // ApprovalAsked: a device asks the teacher's leave (`request` says
    // which); RequestRefused: the teacher approved another request for the
    // same attempt, or the request lapsed; Closed: the end of the exam closed
    // an attempt without a ticket; NotOnRoster: a name the class list lacks
    // was refused; ExamEnded / ExamReopened: the whole exam (`student` empty).
    // The teacher's alarms, which name no student and carry their whole text
    // in `detail`: ResultsGone (the results file vanished or was replaced:
    // nothing more is written, and what to do), AddressHeldBack (one address
    // opened more connections than a device needs, or sent a request too
    // slowly, and is held back), LowDiskSpace (the free space holds less than
    // an hour of the class's answers).
    enum class Kind {
        Joined,
        Resumed,
        ApprovalAsked,
        TicketDrawn,
        Finished,
        Closed,
        Voided,
        RequestRefused,
        NotOnRoster,
        ExamEnded,
        ExamReopened,
        ResultsGone,
        AddressHeldBack,
        LowDiskSpace,
    };
    ExamEvent() = default;
    ExamEvent(Kind k, StudentRow row) : kind(k), student(std::move(row)) { }
    ExamEvent(Kind k, StudentRow row, QString alarm) : kind(k), student(std::move(row)), detail(std::move(alarm)) { }
    Kind kind = Kind::Joined;
    StudentRow student;  // the row after the event
    // ApprovalAsked, RequestRefused, Resumed/Joined by approval; request 0
    // (the default) for the other events.
    ApprovalRequest request;
    QString detail;   // ResultsGone, AddressHeldBack, LowDiskSpace: the alarm's text
    QString address;  // NotOnRoster: who asked
    int graded = 0;   // ExamEnded: attempts graded by the end
    int closed = 0;   // ExamEnded: attempts closed without a ticket
    // One line for a terminal: "joined: NAME (GROUP)", "ticket 3: NAME (GROUP)",
    // "finished: NAME (GROUP) 4/5 80% добре" and the like; student texts made
    // terminal-safe.
    QString line() const;
};

// Control characters and escapes removed, so a typed name cannot move a
// teacher's terminal cursor or recolour it.
QString terminal_safe(const QString& text);

// What a teacher's action did, in one line for the window's status or the
// terminal. Actions never throw: a write the results file refuses comes back
// as ok == false with the reason, and the exam goes on.
struct ActionResult {
    bool ok = true;
    QString text;
};

class ExamCore {
public:
    // Reads and checks the working database, creates the results file beside
    // its target (or continues it: same working database by SHA-256, same
    // discipline), and loads every attempt kept there. Throws ExamError.
    static std::unique_ptr<ExamCore> open(const ExamOptions& options);
    ~ExamCore();
    ExamCore(const ExamCore&) = delete;
    ExamCore& operator=(const ExamCore&) = delete;

    const WorkDb& work_db() const;
    QStringList problems() const;  // the working database's problems
    QString code() const;
    bool continued() const;  // the results file held this exam already
    QString results_path() const;
    // What opening the exam did that the teacher should know, one line each
    // (an old exam's log moved aside before a new results file took its name).
    QStringList notices() const;

    // ---- the teacher's actions: the window's buttons and the terminal's
    // commands call these (see teacher_commands.h). None throws. ----

    // Drawing is closed until set_open_for_drawing(true) (the headless
    // runner opens it at once); an ended exam must be reopened first.
    ActionResult set_open_for_drawing(bool open);
    void set_allow_retake(bool allow);  // a finished name + group may start again
    void set_hide_grades(bool hide);    // finish answers right/total/percent only
    // Every result withheld until the exam ends (--results-after-end). Without
    // it, a finished attempt sees its result before the end only when it
    // answered at least half of its questions.
    void set_results_after_end(bool after_end);
    // The class list: only its students may join (nullopt: anyone with the
    // code). Snapshot::not_joined lists who has not joined yet.
    void set_roster(std::optional<QList<RosterEntry>> roster);
    // Lets the device of request R continue its attempt (or start its new
    // one); every other request for the same attempt is refused.
    ActionResult approve(qint64 request);
    // Approves the attempt's request when exactly one waits for it; with
    // several the teacher must choose one by approve().
    ActionResult approve_resume(qint64 attempt);
    // Voids the attempt: it stays in the results file marked as voided, is
    // never graded, and its name and group may start afresh.
    ActionResult void_attempt(qint64 attempt);
    // "Завершити іспит": grades every attempt that has a ticket with what it
    // has, closes those without one ungraded, refuses waiting requests,
    // closes drawing, and keeps the ended state in the results file, so a
    // restart shows the ended exam. Joins and waiting pages get 410.
    ActionResult finish_all();
    // "Відновити іспит": students may join again (drawing stays closed until
    // opened); closed and voided names start afresh.
    ActionResult reopen();
    bool ended() const;
    // Finishes the attempts whose deadline passed; the HttpServer calls it
    // every second, requests call it for their own attempt.
    void sweep();

    Snapshot snapshot() const;

    // Called after each event (may be called from any thread).
    void set_event_callback(std::function<void(const ExamEvent&)> callback);
    // Passes an event that arose outside the core (the HTTP side's alarms)
    // to the same callback.
    void report(const ExamEvent& event);

    // ---- requests (the student's side; exam_api.h makes them HTTP) ----
    // address: the peer's IP address text, for the wrong-code limit.
    // token: the cookie's value, empty when absent.
    Outcome join(const QString& address, const QString& name, const QString& group, const QString& code,
                 const QByteArray& token);
    Outcome state(const QByteArray& token);
    Outcome tickets(const QByteArray& token);
    Outcome draw(const QByteArray& token, qint64 card);
    Outcome question(const QByteArray& token, qint64 k);
    Outcome answer(const QByteArray& token, qint64 k, const QString& variant);
    Outcome finish(const QByteArray& token);

    // The cover pictures with their media types, for the cards.
    QByteArray cover(bool active, QByteArray* content_type) const;

private:
    ExamCore();
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace zorvik::exam
