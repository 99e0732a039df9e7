#pragma once
#include <QString>
#include <QWidget>
#include <optional>

class QPushButton;

namespace zorvik {

class HtmlView;
class Opener;

// The two pictures of a ticket's back side: shows them, replaces
// either from a file, stores the pair or resets it to the built-in pictures.
// Given the bank path, and from the editor its opener, which checks before
// each write that the bank is still the file it opened; nothing is handed
// back on closing.
class CoverPics : public QWidget {
    Q_OBJECT
public:
    // With an opener, every write first checks that the bank is still the
    // file the editor opened.
    explicit CoverPics(const QString& dbfile, Opener* opener = nullptr);

    // Reads both pictures; returns whether row 1 exists. Throws BankError.
    bool get_Pics();
    // The same file-to-tag routine as a question's picture. Throws BankError.
    static QString pic_to_base64(const QString& path);
    // Builds the cover preview page and shows it.
    void drawPics();

    const QString dbfile;
    std::optional<QString> picActive;
    std::optional<QString> picNorma;
    const QString title = QStringLiteral("Roro Zorvik - Редагування малюнків зворотньої сторони білетів");

    QPushButton *btnLoadN, *btnLoadA, *btnSave, *btnCancel, *btnStandard;
    HtmlView* preview;

public slots:
    void btnLoadN_Click();
    void btnLoadA_Click();
    void btnSave_Click();
    void btnCancel_Click();
    void btnStandard_Click();

private:
    // Asks for a picture file; the tag of the chosen file, absent when the
    // dialog was cancelled or the file could not be read (then told).
    std::optional<QString> load_picture();

    Opener* opener_;
    // The editor's bank_serial when this window opened.
    qint64 bank_serial_ = 0;
};

}  // namespace zorvik
