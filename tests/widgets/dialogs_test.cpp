/*
 * Tests the program's dialogs with real windows. One test opens real message boxes through
 * prompts() and reads them from a zero-delay timer, which fires inside the box's modal loop. The
 * other builds a modal window with dress_window, set_main_button and show_modal, then checks what
 * Enter and Escape do there.
 */
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "support/fixtures.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// What the real message box looked like when it came up, before it is answered.
struct Seen {
    // Starts as AutoText, so a box that was never read cannot pass a check for PlainText.
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    QString preset;
    QStringList buttons;
};

// Opens a real box through the program's prompts, reads it and answers with Escape.
template <class Ask> Seen look_at_real_box(Ask ask)
{
    Seen seen;
    // Whatever prompts were installed before come back from this call and are put back after
    // ask(), so later tests keep them.
    Prompts* scripted = set_prompts(nullptr);
    // The timer must be queued before ask(), because it first gets to run inside the box's own
    // modal event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no box came up";
            return;
        }
        seen.format = box->textFormat();
        seen.text = box->text();
        seen.preset = box->defaultButton() ? box->defaultButton()->text() : QString();
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text();
        // Escape closes the box, which lets ask() return.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    ask();
    set_prompts(scripted);
    return seen;
}

}  // namespace

TEST(RealBoxes, ShowPlainTextSpeakUkrainianAndPresetNoForDestructiveQuestions)
{
    // The expected button texts come from Qt's Ukrainian translations.
    ASSERT_TRUE(install_translations()) << "Qt's Ukrainian texts are missing";
    // The text contains markup-like fragments, so equality with what the box holds shows it was
    // shown as plain text.
    const QString marked = QStringLiteral("варіант <b>x</b> у файлі a<b.sqlite3");
    bool answer = true;
    const Seen question = look_at_real_box(
        [&] { answer = prompts().ask_yes_no(nullptr, QStringLiteral("t"), marked, Prompts::Preset::No); });
    EXPECT_EQ(question.format, Qt::PlainText);
    EXPECT_EQ(question.text, marked);
    EXPECT_EQ(question.preset, QStringLiteral("&Ні"));
    EXPECT_EQ(question.buttons.size(), 2);
    EXPECT_TRUE(question.buttons.contains(QStringLiteral("Т&ак"))) << question.buttons.join(u',').toStdString();
    EXPECT_FALSE(answer) << "Escape answers no";

    const Seen plain_question = look_at_real_box([&] { prompts().ask_yes_no(nullptr, QStringLiteral("t"), marked); });
    // Without a preset argument the default button is yes.
    EXPECT_EQ(plain_question.preset, QStringLiteral("Т&ак"));

    const Seen warning = look_at_real_box([&] { prompts().warning(nullptr, QStringLiteral("t"), marked); });
    EXPECT_EQ(warning.format, Qt::PlainText);
    EXPECT_EQ(warning.text, marked);
}

TEST(DialogKeys, EnterPressesTheMainButtonAndEscapeCloses)
{
    struct Case {
        const char* what;
        bool multi_line;
        Qt::Key key;
        int clicks;
        bool open_after;
    };
    const Case cases[] = {
        {"Enter in a one-line entry", false, Qt::Key_Return, 1, true},
        {"Enter on the keypad", false, Qt::Key_Enter, 1, true},
        {"Enter in a text box makes a new line", true, Qt::Key_Return, 0, true},
        {"Escape", false, Qt::Key_Escape, 0, false},
        {"Escape from a text box", true, Qt::Key_Escape, 0, false},
    };
    for (const Case& c : cases) {
        // A fresh window per case. The QPointer turns null if closing deletes the window.
        auto* window = new QWidget;
        dress_window(window, QSize(300, 200), QStringLiteral("Roro Zorvik - keys"));
        // Picks a one-line or a multi-line entry to receive the key.
        QWidget* entry = c.multi_line ? static_cast<QWidget*>(new QPlainTextEdit(window))
                                      : static_cast<QWidget*>(new QLineEdit(window));
        auto* other = new QPushButton(QStringLiteral("Відмовитись"), window);
        auto* main = new QPushButton(QStringLiteral("Зберегти"), window);
        other->move(0, 100);
        main->move(150, 100);
        set_main_button(main);
        int clicks = 0;
        int others = 0;
        QObject::connect(main, &QPushButton::clicked, [&] { ++clicks; });
        QObject::connect(other, &QPushButton::clicked, [&] { ++others; });
        QPointer<QWidget> alive(window);
        show_modal(window);
        entry->setFocus();
        QTest::keyClick(entry, c.key);
        EXPECT_EQ(clicks, c.clicks) << c.what;
        EXPECT_EQ(others, 0) << c.what;
        EXPECT_EQ(!closed(alive), c.open_after) << c.what;
        if (c.multi_line && c.key == Qt::Key_Return) {
            // In a multi-line box Return inserts a line break instead of clicking.
            EXPECT_EQ(static_cast<QPlainTextEdit*>(entry)->toPlainText(), QStringLiteral("\n")) << c.what;
        }
        // After an Escape the window may already be gone, hence the check.
        if (alive)
            alive->close();
        settle();
    }
}
