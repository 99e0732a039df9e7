#include "widgets/prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace zorvik {

namespace {

class DialogPrompts : public Prompts {
public:
    void warning(QWidget* parent, const QString& title, const QString& text) override
    {
        QMessageBox::warning(parent, title, text);
    }
    void information(QWidget* parent, const QString& title, const QString& text) override
    {
        QMessageBox::information(parent, title, text);
    }
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override
    {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes;
    }
    bool ask_ok_cancel(QWidget* parent, const QString& title, const QString& text) override
    {
        return QMessageBox::question(parent, title, text, QMessageBox::Ok | QMessageBox::Cancel)
            == QMessageBox::Ok;
    }
    QString open_file(QWidget* parent, const QList<FileFilter>& filters) override
    {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), qt_filter_string(filters));
    }
    QString save_file(QWidget* parent, const QList<FileFilter>& filters,
                      const QString& default_suffix) override
    {
        QFileDialog dialog(parent, QString(), QString(), qt_filter_string(filters));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        QString suffix = default_suffix;
        if (suffix.startsWith(u'.'))
            suffix.remove(0, 1);
        dialog.setDefaultSuffix(suffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }
};

DialogPrompts real_prompts;
Prompts* current = &real_prompts;

}  // namespace

Prompts& prompts() { return *current; }

Prompts* set_prompts(Prompts* p)
{
    Prompts* old = current;
    current = p ? p : &real_prompts;
    return old;
}

QString qt_filter_string(const QList<FileFilter>& filters)
{
    QStringList parts;
    for (const FileFilter& f : filters) {
        QStringList patterns = f.patterns.split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            // A bare extension is meant as "files with this extension".
            if (p.startsWith(u'.'))
                p.prepend(u'*');
            // "*.*" means every file, also those without a dot.
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        parts << f.name + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return parts.join(QStringLiteral(";;"));
}

}  // namespace zorvik
