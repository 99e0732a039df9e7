#pragma once
#include "exam/logic/exam_core.h"

#include <QString>

// The teacher's commands of the headless runner (`zorvik exam` reads them on
// standard input, one a line): the same actions as the window's buttons.
namespace zorvik::exam {

// Runs one command line and returns its answer for standard error, one or
// more lines without the last line break; an empty line answers nothing.
// Commands: list, open, approve R, void N, finish, reopen, help.
QString teacher_command(ExamCore& core, const QString& line);

// The answer of `help`.
QString teacher_help();

// The answer of `list`: one line per attempt (number, name, group, state),
// then one per request for approval (its own number, the attempt, the
// asking device's address and the time it asked, local time), then the
// class list's students who have not joined. Student texts terminal-safe.
QString teacher_list(const Snapshot& s);

}  // namespace zorvik::exam
