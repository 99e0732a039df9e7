// The editor's own window in a real X server, timed by what reaches the
// screen: every figure ends at the first frame, read back from the X server,
// that shows what the teacher waits for.
//
//   zorvik-gui-bench BANK [STEPS]
//
// Prints "start S" (from ZORVIK_BENCH_T0, nanoseconds of the real-time
// clock taken by the caller just before starting this program, or from
// main() without it, to the window drawn on the screen), "open S" (the bank
// opened to its first question painted) and one "step S blank B" line per
// navigation step onto a question with a picture (the click on the next
// question button to the new page complete on the screen, and how many
// frames in between showed no text at all). The bank must hold a picture in
// every fifth question and none in the others, as `zorvik demo
// --picture-every 5` writes it.
#include "app/make_question.h"
#include "core/memory.h"
#include "widgets/html_view.h"
#include "widgets/prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace zorvik;

namespace {

qint64 now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Frame {
    qint64 at_ns = 0;
    size_t hash = 0;
    int dark = 0;    // text
    int colour = 0;  // the picture's noise
    int window = 0;  // the window's own grey background
};

// With ZORVIK_BENCH_FRAMES set to a folder, every frame grabbed is saved
// there, to look at what the figures counted.
const QString frames_folder = qEnvironmentVariable("ZORVIK_BENCH_FRAMES");
int frames_saved = 0;

// The pixels of a widget's area as the X server holds them now.
Frame grab(const QWidget* w)
{
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    const QImage img = QGuiApplication::primaryScreen()
                           ->grabWindow(0, at.x(), at.y(), w->width(), w->height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
    Frame f;
    f.at_ns = now_ns();
    if (!frames_folder.isEmpty())
        img.save(frames_folder + QStringLiteral("/%1.png").arg(++frames_saved, 5, 10, QLatin1Char('0')));
    f.hash = qHashBits(img.constBits(), size_t(img.sizeInBytes()));
    for (int y = 0; y < img.height(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); x += 2) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
            if (hi < 100)
                ++f.dark;
            else if (hi - lo > 60)
                ++f.colour;
            else if (r == 0xf0 && g == 0xf0 && b == 0xf0)
                ++f.window;
        }
    }
    return f;
}

struct Outcome {
    double seconds = -1;  // to the first frame of the settled picture
    int blank = 0;        // frames without any text before it
};

// Grabs frames, letting the program run in between, until `target` holds
// and the picture then stays the same for `settle_ms`; the figure ends at
// the first frame that already showed the settled picture.
Outcome watch(const QWidget* area, qint64 t0_ns, const std::function<bool(const Frame&)>& target, int settle_ms = 400,
              int timeout_ms = 20000)
{
    QList<Frame> frames;
    QElapsedTimer since_change;
    bool reached = false;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        const Frame f = grab(area);
        if (frames.isEmpty() || frames.last().hash != f.hash)
            since_change.start();
        frames.append(f);
        reached = reached || target(f);
        if (reached && since_change.elapsed() >= settle_ms)
            break;
    }
    Outcome out;
    if (!reached)
        return out;
    const size_t final_hash = frames.last().hash;
    for (const Frame& f : frames) {
        if (f.hash == final_hash) {
            out.seconds = double(f.at_ns - t0_ns) / 1e9;
            break;
        }
        if (f.dark == 0)
            ++out.blank;
    }
    return out;
}

// Message boxes would stop the run; a failure is printed and ends it.
class FailingPrompts : public Prompts {
public:
    [[noreturn]] static void fail(const QString& text)
    {
        std::fprintf(stderr, "zorvik-gui-bench: %s\n", qPrintable(text));
        std::exit(1);
    }
    void warning(QWidget*, const QString&, const QString& text) override { fail(text); }
    void information(QWidget*, const QString&, const QString& text) override { fail(text); }
    bool ask_yes_no(QWidget*, const QString&, const QString& text, Preset) override { fail(text); }
    bool ask_ok_cancel(QWidget*, const QString&, const QString& text) override { fail(text); }
    SaveAnswer ask_save(QWidget*, const QString&, const QString& text) override { fail(text); }
    QString open_file(QWidget*, const QList<FileFilter>&) override { fail(QStringLiteral("file dialog")); }
    QString save_file(QWidget*, const QList<FileFilter>&, const QString&) override
    {
        fail(QStringLiteral("file dialog"));
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const qint64 main_ns = now_ns();
    const QByteArray t0_env = qgetenv("ZORVIK_BENCH_T0");
    const qint64 start_ns = t0_env.isEmpty() ? main_ns : t0_env.toLongLong();

    keep_freed_memory_for_reuse();
    prepare_web_engine();
    QApplication app(argc, argv);
    install_translations();
    if (argc < 2)
        FailingPrompts::fail(QStringLiteral("usage: zorvik-gui-bench BANK [STEPS]"));
    const QString bank = QString::fromLocal8Bit(argv[1]);
    const int steps = argc > 2 ? std::atoi(argv[2]) : 5;
    const int read_ms = qEnvironmentVariableIsSet("ZORVIK_BENCH_READ_MS")
        ? qEnvironmentVariableIntValue("ZORVIK_BENCH_READ_MS")
        : 1000;
    FailingPrompts prompts;
    set_prompts(&prompts);

    auto* w = new Make_Question;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    // Shown: the window's grey fills most of it and its menu bar has text.
    const Outcome start = watch(w, start_ns,
                                [&](const Frame& f) { return f.dark > 0 && f.window > w->width() * w->height() / 8; });
    std::printf("start %.4f\n", start.seconds);

    // No teacher picks a file sooner: the editor has finished starting.
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const qint64 open_ns = now_ns();
    const auto [version, text] = w->open_and_check(bank);
    if (!version)
        FailingPrompts::fail(QStringLiteral("cannot open ") + bank + QStringLiteral(": ") + text);
    const Outcome open = watch(w->preview(), open_ns, [](const Frame& f) { return f.dark > 0; });
    std::printf("open %.4f\n", open.seconds);

    // From the question before each picture question onto it.
    for (int s = 0; s < steps; ++s) {
        const int index = 5 * (s + 1) - 2;  // the 4th, 9th, ... question in the list
        if (index + 1 >= w->quest_nums.size())
            break;
        w->cur_quest = index;
        w->test();
        watch(w->preview(), now_ns(), [](const Frame& f) { return f.dark > 0 && f.colour == 0; });
        // The teacher reads the question before stepping on (ZORVIK_BENCH_READ_MS,
        // 1000 unless set).
        QElapsedTimer reading;
        reading.start();
        while (reading.elapsed() < read_ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const qint64 click_ns = now_ns();
        QTest::mouseClick(w->btnNext, Qt::LeftButton);
        const Outcome step = watch(w->preview(), click_ns, [](const Frame& f) { return f.colour > 100; });
        std::printf("step %.4f blank %d\n", step.seconds, step.blank);
    }
    std::fflush(stdout);
    w->close();
    return 0;
}
