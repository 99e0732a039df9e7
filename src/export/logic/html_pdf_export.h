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

// The PDF converter seam: the real one runs wkhtmltopdf; tests install one
// that is missing or fails.
class PdfConverter {
public:
    struct Result {
        bool written = false;  // a PDF file was written at the output path
        QString text;          // what went wrong; empty after a clean conversion
    };
    virtual ~PdfConverter() = default;
    // Converts the UTF-8 HTML file html_path into a PDF at output, an absolute
    // path of an empty file that exists. Returns early (nothing written) once
    // cancelled is set.
    virtual Result convert(const QString& html_path, const QString& output, const std::atomic<bool>& cancelled) = 0;
};

// wkhtmltopdf in its own process, without a shell: the HTML on standard
// input, the output path as its last argument. It fetches nothing the
// preview would not: no local file, no network address, no script.
std::shared_ptr<PdfConverter> wkhtmltopdf_converter(const QString& program = QStringLiteral("wkhtmltopdf"));

// The converter in force; wkhtmltopdf unless a test installed another.
std::shared_ptr<PdfConverter> pdf_converter();
// Installs c and returns the previous one; nullptr restores wkhtmltopdf.
std::shared_ptr<PdfConverter> set_pdf_converter(std::shared_ptr<PdfConverter> c);

// The arguments given to wkhtmltopdf for an output path, with the port of
// the closed proxy that keeps it off the network.
QStringList wkhtmltopdf_arguments(const QString& output, int closed_port);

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

struct ExportReports {
    std::function<void(int)> maximum;  // the number of questions, once
    std::function<void(int)> value;    // items appended so far
};

// The all-questions export (`makeReport`): the export document of the given
// questions, read from the bank item by item and streamed to the target as
// it is built (PDF: to a temporary HTML file that the converter reads). The
// target is replaced only by a complete file; a failure or a cancel leaves
// it as it was. cancelled is read before every report.
ExportOutcome export_questions(const Bank& bank, const QList<qint64>& numbers, const QString& target,
                               ExportType type, const ExportReports& reports, const std::atomic<bool>& cancelled);

}  // namespace zorvik
