#pragma once
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace zorvik {

// A named file type of a file dialog, with its patterns as the program
// states them ("*.jpg;*.jpeg", ".sqlite3").
struct FileFilter {
    QString name;
    QString patterns;
};

// Every message box and file dialog of the program goes through this, so a
// test can script the answers and read back exactly what the user was told.
class Prompts {
public:
    // The button a question box presses on Enter: No for questions whose
    // yes destroys something, so a hurried key press keeps the teacher's work.
    enum class Preset { Yes, No };
    // The three answers to "keep what was typed?" when a window closes.
    enum class SaveAnswer { Save, Discard, Cancel };

    virtual ~Prompts() = default;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                            Preset preset = Preset::Yes) = 0;
    virtual bool ask_ok_cancel(QWidget* parent, const QString& title, const QString& text) = 0;
    // Так / Ні / Скасувати; Escape and the close box answer Скасувати.
    virtual SaveAnswer ask_save(QWidget* parent, const QString& title, const QString& text) = 0;
    // An empty text when the user cancels.
    virtual QString open_file(QWidget* parent, const QList<FileFilter>& filters) = 0;
    virtual QString save_file(QWidget* parent, const QList<FileFilter>& filters, const QString& default_suffix) = 0;
};

// The prompts in force; the real dialogs unless a test installed others.
Prompts& prompts();
// Loads Qt's own Ukrainian texts (Yes, No, Cancel, the file dialogs), so the
// standard buttons speak the interface's language. False when they are missing.
bool install_translations();

// Installs p (not owned) and returns the previous one; nullptr restores the real dialogs.
Prompts* set_prompts(Prompts* p);

// The Qt form of a filter list: "name (*.a *.b);;name2 (*)".
QString qt_filter_string(const QList<FileFilter>& filters);

// Tells under `title` that work with the bank or a file failed: the window's
// own words first (`lead`, which ends with its line break; may be empty),
// then the system's text as a teacher reads it, with that text itself after
// it in parentheses (see explained()).
void warn_failure(QWidget* parent, const QString& title, const QString& lead, const QString& system_text);

// The one dialog for choosing an exam's results file, so every window that
// reads results offers the same filters.
QString open_results_file(QWidget* parent);

}  // namespace zorvik
