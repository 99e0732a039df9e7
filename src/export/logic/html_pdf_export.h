#pragma once
#include "store/bank.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The HTML and PDF exports without any window: the editor's export
// window and the companion's export-html / export-pdf run these.
namespace zorvik {

// The PDF converter seam: the real one runs zorvik-pdf, the browser engine
// of the panes in a process of its own; tests install one that is missing,
// fails or hangs.
class PdfConverter {
public:
    struct Result {
        bool written = false;  // a complete PDF was written to pdf_fd
        QString text;          // what went wrong; empty after a clean conversion
    };
    virtual ~PdfConverter() = default;
    // Prints the UTF-8 HTML that html_fd holds (read from its start) as a PDF
    // written into pdf_fd, an empty file. Returns early (nothing written)
    // once cancelled is set, with the converter ended.
    virtual Result convert(int html_fd, int pdf_fd, const std::atomic<bool>& cancelled) = 0;

    // Prints documents one after another, as convert does, for one thread.
    class Printer {
    public:
        virtual ~Printer() = default;
        virtual Result print(int html_fd, int pdf_fd, const std::atomic<bool>& cancelled) = 0;
    };
    // A printer for several documents in turn; unless a converter knows
    // better, each document is a convert of its own.
    virtual std::unique_ptr<Printer> printer();
};

// A converter program run without a shell: the HTML on its standard input,
// the PDF on its standard output, nothing else open; it is killed with its
// caller (even a SIGKILLed one) and when the export is cancelled.
std::shared_ptr<PdfConverter> program_converter(const QString& program);

// zorvik-pdf (or a program that speaks as it does): like program_converter,
// but a printer of several documents is one program started once (its
// --several mode) and given the documents one after another over its
// standard input, the PDFs coming back over its standard output. Ending the
// printer, a cancel or a failure ends the program with everything it started.
std::shared_ptr<PdfConverter> several_documents_converter(const QString& program);

// zorvik-pdf beside the running program (the build tree), or where the
// package installs it.
QString pdf_printer_program();

// The converter in force; zorvik-pdf unless a test installed another.
std::shared_ptr<PdfConverter> pdf_converter();
// Installs c and returns the previous one; nullptr restores zorvik-pdf.
std::shared_ptr<PdfConverter> set_pdf_converter(std::shared_ptr<PdfConverter> c);

enum class ExportType { Html = 1, Pdf = 2 };

// How an export ended. The text is shown to the user when it is not empty:
// the system's or the converter's error text, or a failed read.
struct ExportOutcome {
    bool done = false;       // the target holds the new document
    bool cancelled = false;  // stopped before the end; the target untouched
    QString text;
};

// The warning for a target that is the open bank (through a link too), or
// nothing when the target may be written.
std::optional<QString> refuse_target(const QString& bank_path, const QString& target);

// Writes one finished page (the current question's cur_html) to target.
ExportOutcome export_page(const QString& html, const QString& target, ExportType type);

// The steps of an export that give no count of their own.
enum class ExportStage {
    Joining,  // the printed parts become one PDF beside the target
    Saving,   // the finished document goes to the disk
};

struct ExportReports {
    std::function<void(int)> maximum;        // the number of questions, once
    std::function<void(int)> value;          // items appended so far
    std::function<void(ExportStage)> stage;  // may be empty
    // A PDF's parts printed so far, of how many; told as the printing starts
    // (0 of them) and after each part. May be empty.
    std::function<void(int done, int total)> parts;
};

// Where the all-questions PDF is cut into parts, always between two
// questions' blocks: a part ends after this many questions, or sooner, once
// its document holds this many bytes (pictures make a question large). The
// parts are printed side by side and joined into one file.
struct PdfParts {
    int questions = 0;
    qint64 bytes = 0;
};
PdfParts pdf_parts();
// Tests make small parts rather than large banks; returns the cut in force before.
PdfParts set_pdf_parts(PdfParts parts);

// How many printers run at once: one for each processor the program may
// use, fewer when the memory still free would not hold that many.
int pdf_printers();

// The all-questions export (`makeReport`): the export document of the given
// questions, read from the bank item by item and streamed to the target as
// it is built. A PDF's document goes into nameless private files instead,
// one for each part (see PdfParts), which the printers read side by side; a
// document of one part is printed straight into the target's new file, the
// parts of a longer one into nameless files that are then joined (qpdf) in
// their order. The target is replaced only by a complete file; a failure or
// a cancel leaves it as it was, and a cancel or a failed part stops every
// printer at once. cancelled is read before every report and, while the
// parts print, every few hundredths of a second.
ExportOutcome export_questions(const Bank& bank, const QList<qint64>& numbers, const QString& target, ExportType type,
                               const ExportReports& reports, const std::atomic<bool>& cancelled);

}  // namespace zorvik
