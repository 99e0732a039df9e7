#include "audit/logic/audit.h"

#include "pages/pages.h"

namespace zorvik::audit {

namespace {

struct Group {
    Severity severity;
    const char* heading;
};

// Most pressing first: a teacher who reads only the first group still knows
// whether the exam can go ahead.
constexpr Group groups[] = {
    {Severity::Blocking, "Блокує іспит — іспит не відбудеться або оцінить неправильно"},
    {Severity::Warning, "Попередження — іспит пройде, але студент може помітити"},
    {Severity::Note, "Примітки"},
};

QStringList texts_of(const Audit& a, Severity s)
{
    QStringList out;
    for (const Finding& f : a.findings)
        if (f.severity == s)
            out << f.text;
    return out;
}

QString counts(const Audit& a)
{
    return QStringLiteral("Питань: %1. Білетів: %2.").arg(a.questions).arg(a.tickets);
}

const QString all_clear = QStringLiteral("Зауважень немає.");

// The pages' own line form: indentation, the text, one space, a line break.
QString line(int indent, const QString& text)
{
    return QString(indent, u' ') + text + QStringLiteral(" \n");
}

}  // namespace

QString report_text(const Audit& a)
{
    QString out = counts(a) + u'\n';
    if (a.findings.isEmpty())
        return out + u'\n' + all_clear + u'\n';
    for (const Group& g : groups) {
        const QStringList texts = texts_of(a, g.severity);
        if (texts.isEmpty())
            continue;
        out += u'\n' + QString::fromUtf8(g.heading) + QStringLiteral(" (%1):\n").arg(texts.size());
        for (const QString& t : texts)
            out += QStringLiteral("  ") + t + u'\n';
    }
    return out;
}

QString report_page(const QString& bank_name, const Audit& a)
{
    // The findings quote what the bank holds (addresses, variant numbers);
    // here they are text to read, never markup.
    QString out = standard_head();
    out += line(4, QStringLiteral("<h1>Перевірка банку питань ") + bank_name.toHtmlEscaped() + QStringLiteral("</h1>"));
    out += line(4, QStringLiteral("<p>") + counts(a) + QStringLiteral("</p>"));
    if (a.findings.isEmpty())
        out += line(4, QStringLiteral("<p>") + all_clear + QStringLiteral("</p>"));
    for (const Group& g : groups) {
        const QStringList texts = texts_of(a, g.severity);
        if (texts.isEmpty())
            continue;
        out += line(4,
                    QStringLiteral("<h2>") + QString::fromUtf8(g.heading).toHtmlEscaped()
                        + QStringLiteral(" (%1)</h2>").arg(texts.size()));
        out += line(4, QStringLiteral("<ul>"));
        for (const QString& t : texts)
            out += line(6, QStringLiteral("<li>") + t.toHtmlEscaped() + QStringLiteral("</li>"));
        out += line(4, QStringLiteral("</ul>"));
    }
    return out + export_tail();
}

}  // namespace zorvik::audit
