#pragma once
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zorvik {

class Opener;

// Throws away every ticket of the bank and builds new ones from the
// discipline's questions in consecutive groups of the typed size, in the
// bank's order or shuffled.
class Bilets_Auto_Creator : public QWidget {
    Q_OBJECT
public:
    Bilets_Auto_Creator(Opener* parent, const QString& dbfile);

    const QString dbfile;
    bool random_choice = false;
    const QString title = QStringLiteral("Roro Zorvik... Автоматичне створення білетів");

    QLabel *lblCount, *lblRandom;
    QLineEdit* txtCount;
    QCheckBox* chkRandom;
    QPushButton *btnOk, *btnCancel;

public slots:
    void btnOk_Click();
    void btnCancel_Click();

private:
    // Closes the window and gives the main window the grab and the focus back.
    void close_to_parent();

    Opener* parent_;
    // The editor's bank_serial when this window opened.
    qint64 bank_serial_ = 0;
};

}  // namespace zorvik
