#pragma once
#include <QByteArray>
#include <QString>

namespace zorvik {

// What a demonstration bank holds. Its texts, pictures and answers come from
// a generator seeded with `seed` alone, so the same options give the same
// file byte for byte.
struct DemoOptions {
    qint64 questions = 0;
    qint64 picture_every = 5;       // every K-th question has a picture; 0 for none
    qint64 picture_bytes = 102400;  // the PNG file's size, roughly
    qint64 variants = 4;            // answer variants per question, numbered from 1
    qint64 ticket_size = 4;         // questions per ticket; 0 for no tickets
    quint64 seed = 1;
};

// Writes a new bank at `target` as the new-bank procedure makes it (pass/fail
// rules, discipline 1), then fills it in one transaction with the
// statements the editor's own operations use. The bank is built in a new
// file beside the target and moved over it only when complete; an existing
// target is replaced. Throws BankError or FileError with the failure's text;
// the target is then left as it was.
void write_demo_bank(const QString& target, const DemoOptions& options);

// A PNG file of close to `bytes` bytes (never less than a 1x1 picture):
// a colour gradient under noise, stored without compression so that its
// size is what was asked for.
QByteArray noise_png(qint64 bytes, quint64 seed);

}  // namespace zorvik
