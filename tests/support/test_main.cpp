#include "widgets/html_view.h"
#include "support/fixtures.h"

#include <QApplication>
#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#include <cstdarg>
#include <dlfcn.h>
#include <sys/types.h>

// Qt starts a process (the companion, the PDF converter) with clone() and
// CLONE_VM | CLONE_VFORK. GCC 12's ThreadSanitizer handles that call as a
// fork, and its child, which shares the parent's memory until it execs,
// marks the calling thread's own state as a forked child's: from then on
// that thread's locks and atomics are no longer seen, and every later hand-off
// from it is reported as a race. Defined in the test program, this clone is
// the one Qt's calls reach; it goes straight to the C library's.
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const Clone real = [] {
        void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        return reinterpret_cast<Clone>(libc ? dlvsym(libc, "clone", "GLIBC_2.2.5") : nullptr);
    }();
    if (!real)
        return -1;
    // The optional arguments are read as glibc's own clone reads them.
    va_list rest;
    va_start(rest, arg);
    pid_t* parent_tid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* child_tid = va_arg(rest, pid_t*);
    va_end(rest);
    return real(fn, stack, flags, arg, parent_tid, tls, child_tid);
}
#endif

int main(int argc, char** argv)
{
    // Tests never need a screen, also when listed by CTest without its environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's offscreen screen is 800x800, and windows keep to the screen they
    // open on: a desk-sized screen lets every window keep the size it is
    // built with. The real-display tests show the small laptop screen.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZORVIK_OFFSCREEN_SCREEN);
    zorvik::prepare_web_engine();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
