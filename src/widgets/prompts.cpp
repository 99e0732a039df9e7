/*
 * Message boxes and file dialogs behind the Prompts interface. They are reached through prompts(),
 * which returns whatever set_prompts last installed, and otherwise the QMessageBox and QFileDialog
 * implementation. Every box shows its text as plain text and maps Escape to the negative button.
 * The file also builds Qt file-filter strings, loads Qt's Ukrainian translations, and offers two
 * shortcuts: a failure warning and the results-file open dialog.
 */
#include "widgets/prompts.h"

#include "store/system_text.h"

#include <QFileDialog>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace zorvik {

namespace {

class DialogPrompts : public Prompts {
public:
    void warning(QWidget* parent, const QString& title, const QString& text) override
    {
        show(QMessageBox::Warning, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
    }
    void information(QWidget* parent, const QString& title, const QString& text) override
    {
        show(QMessageBox::Information, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
    }
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text, Preset preset) override
    {
        // The preset picks the default button Enter presses; any result but Yes, including a box
        // closed without a click, reads as false.
        return show(QMessageBox::Question, parent, title, text, QMessageBox::Yes | QMessageBox::No,
                    preset == Preset::No ? QMessageBox::No : QMessageBox::Yes)
            == QMessageBox::Yes;
    }
    bool ask_ok_cancel(QWidget* parent, const QString& title, const QString& text) override
    {
        return show(QMessageBox::Question, parent, title, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
            == QMessageBox::Ok;
    }
    SaveAnswer ask_save(QWidget* parent, const QString& title, const QString& text) override
    {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                        parent);
        box.setTextFormat(Qt::PlainText);
        // Named here, not left to Qt's translations: the answers must read
        // the same on a machine without them.
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Так"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Ні"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("Скасувати"));
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        // A result of -1 counts as Cancel.
        if (box.exec() == -1)
            return SaveAnswer::Cancel;
        // Escape clicks Cancel through the escape button, and any button other than Yes or No also
        // falls to Cancel.
        switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Yes:
            return SaveAnswer::Save;
        case QMessageBox::No:
            return SaveAnswer::Discard;
        default:
            return SaveAnswer::Cancel;
        }
    }
    QString open_file(QWidget* parent, const QList<FileFilter>& filters) override
    {
        // An empty string comes back when the dialog is cancelled.
        return QFileDialog::getOpenFileName(parent, QString(), QString(), qt_filter_string(filters));
    }
    QString save_file(QWidget* parent, const QList<FileFilter>& filters, const QString& default_suffix) override
    {
        QFileDialog dialog(parent, QString(), QString(), qt_filter_string(filters));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        QString suffix = default_suffix;
        // A leading dot is dropped: ".sqlite3" becomes "sqlite3", the form setDefaultSuffix
        // appends to a name typed without a suffix.
        if (suffix.startsWith(u'.'))
            suffix.remove(0, 1);
        dialog.setDefaultSuffix(suffix);
        // A rejected dialog, or one with no selection, gives an empty string.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }

private:
    // Texts come from banks and file names: a "<b>" or a "<" in them is shown
    // as typed, never taken for markup.
    static int show(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton preset)
    {
        QMessageBox box(icon, title, text, buttons, parent);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(preset);
        // Escape answers as the close box does: No, Cancel or OK.
        if (buttons & QMessageBox::No)
            box.setEscapeButton(QMessageBox::No);
        else if (buttons & QMessageBox::Cancel)
            box.setEscapeButton(QMessageBox::Cancel);
        // A result of -1 becomes NoButton, which matches neither Yes nor Ok, so the callers above
        // read it as a refusal.
        return box.exec() == -1 ? QMessageBox::NoButton : box.standardButton(box.clickedButton());
    }
};

DialogPrompts real_prompts;
// Starts at the real dialogs; set_prompts swaps this pointer for every later prompts() call.
Prompts* current = &real_prompts;

}  // namespace

Prompts& prompts()
{
    return *current;
}

bool install_translations()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool all = true;
    // Each catalog loads on its own; the translator is parented to the application so a loaded one
    // lives as long as it.
    for (const char* name : {"qtbase_uk", "qtwebengine_uk"}) {
        auto* t = new QTranslator(QCoreApplication::instance());
        // A catalog that fails to load is deleted and makes the result false; true only when both
        // loaded.
        if (t->load(QString::fromLatin1(name), folder))
            QCoreApplication::installTranslator(t);
        else {
            delete t;
            all = false;
        }
    }
    return all;
}

Prompts* set_prompts(Prompts* p)
{
    Prompts* old = current;
    // A null pointer restores the real dialogs; the previous pointer is returned so the caller can
    // put it back.
    current = p ? p : &real_prompts;
    return old;
}

QString qt_filter_string(const QList<FileFilter>& filters)
{
    QStringList parts;
    for (const FileFilter& f : filters) {
        // Patterns are split on ';' with empty pieces dropped: ".png;*.jpg;" gives ".png" and
        // "*.jpg".
        QStringList patterns = f.patterns.split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            // A bare extension is meant as "files with this extension".
            if (p.startsWith(u'.'))
                p.prepend(u'*');
            // "*.*" means every file, also those without a dot.
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        // For example, {"Pictures", ".png;.jpg"} becomes "Pictures (*.png *.jpg)"; the filters are
        // then joined with ";;".
        parts << f.name + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return parts.join(QStringLiteral(";;"));
}

void warn_failure(QWidget* parent, const QString& title, const QString& lead, const QString& system_text)
{
    // The lead and the explanation are joined with nothing between them, so the lead carries its
    // own separator.
    prompts().warning(parent, title, lead + explained(system_text));
}

QString open_results_file(QWidget* parent)
{
    // The second filter lets a results file with any name be chosen.
    return prompts().open_file(parent,
                               {
                                   {QStringLiteral("Результати іспиту"), QStringLiteral("*.sqlite3")},
                                   {QStringLiteral("Усі файли"), QStringLiteral("*")},
                               });
}

}  // namespace zorvik
