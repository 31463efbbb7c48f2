// bindlestow-listing-bench --folder FOLDER: starts the real main window on FOLDER's
// parent, opens FOLDER in the folder list as a double click does and paints both
// lists. Prints the time from the opening to the lists painted, the file list's rows
// and the peak resident memory:
//   seconds=0.456 rows=100000 peak_kb=123456
//
// bindlestow-listing-bench --select-all FOLDER: starts the real main window on FOLDER
// and runs the file list's Select All (every name selected, then the total and the
// listing over all of them, as the popup command does). Prints the time from the
// command to its end, the names selected and the peak resident memory:
//   seconds=0.456 rows=100000 peak_kb=123456
//
// bindlestow-listing-bench --unzip TARGET ARCHIVE: starts the real main window on the
// archive's folder, selects the archive with a click, sets TARGET as the target folder
// and runs Actions > Unzip (progress window, repainting and events included). Prints
// the time from the command to its end and the peak resident memory:
//   seconds=0.456 peak_kb=123456
//
// bindlestow-listing-bench --progress REPORTS MICROSECONDS: the engine's progress
// window over a plain window, shown at once and handed REPORTS progress reports,
// each naming another member, after MICROSECONDS of busy work each (an extraction
// of small members sends one every 20 to 40 us). Prints the processor time the
// window added (the thread's, less that of the same loop without the window) and
// the peak resident memory:
//   seconds=0.456 peak_kb=123456
//
// bindlestow-listing-bench ARCHIVE...: starts the real main window (run it under
// offscreen Qt with a scratch XDG_CONFIG_HOME), opens the archives' folder, selects
// the archives in the file list and runs the file list's click, as a user's click
// does; then paints the member list. Prints the time from the click to the rows shown
// and the total written, the rows, the total label and the peak resident memory:
//   seconds=1.234 rows=200000 peak_kb=345678 total=27,093,600_bytes_free_needed_to_uncompress
// Archives must lie in one folder.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QAction>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine_windows.h"
#include "main_window.h"
#include "member_list_model.h"
#include "message_dialogs.h"
#include "t_directory_list_box.h"
#include "t_file_list_box.h"

namespace {

long PeakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int OpenFolder(const QString& folder) {
    const QFileInfo info(folder);
    QDir::setCurrent(info.absolutePath());
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();

    QElapsedTimer clock;
    clock.start();
    form.DirectoryListBox1->SetDirectory(info.absoluteFilePath());
    form.DirectoryListBox1->viewport()->repaint();
    form.FileListBox1->viewport()->repaint();
    QCoreApplication::processEvents();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    std::printf("seconds=%.3f rows=%d peak_kb=%ld\n", seconds, form.FileListBox1->Count(), PeakKb());
    return 0;
}

// CPU time of the calling thread: what it spent, however often others ran meanwhile.
qint64 ThreadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int SelectAll(const QString& folder) {
    QDir::setCurrent(folder);
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();

    QElapsedTimer clock;
    clock.start();
    const qint64 cpuStart = ThreadNanoseconds();
    form.Dispatch(QStringLiteral("SelectAll1"), TForm1::Event::Click);
    form.FileListBox1->viewport()->repaint();
    QCoreApplication::processEvents();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double cpu = static_cast<double>(ThreadNanoseconds() - cpuStart) / 1e9;
    std::printf("seconds=%.3f cpu=%.3f rows=%d peak_kb=%ld\n", seconds, cpu, form.FileListBox1->SelCount(), PeakKb());
    return 0;
}

int Unzip(const QString& target, const QString& archive) {
    const QFileInfo info(archive);
    QDir::setCurrent(info.absolutePath());
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    for (int i = 0; i < form.FileListBox1->Count(); ++i)
        form.FileListBox1->SetSelected(i, form.FileListBox1->Name(i) == info.fileName());
    form.Dispatch(QStringLiteral("FileListBox1"), TForm1::Event::Click);
    form.Edit1->setText(QFileInfo(target).absoluteFilePath());
    // No sound: the cue's file is not beside the archives.
    if (form.PlaySound1->isChecked()) form.Dispatch(QStringLiteral("PlaySound1"), TForm1::Event::Click);
    QCoreApplication::processEvents();

    // A failed Unzip shows its report (or another question) and waits for the user:
    // here it is closed at once and the run counts as failed, instead of waiting
    // for ever.
    bool asked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&asked] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->inherits("ProgressWindow")) return;
        asked = true;
        std::fprintf(stderr, "bindlestow-listing-bench: the Unzip showed \"%s\"; closed\n",
                     qPrintable(modal->windowTitle()));
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        else modal->close();
    });
    watch.start(100);

    QElapsedTimer clock;
    clock.start();
    const bool done = form.Dispatch(QStringLiteral("Unzip1"), TForm1::Event::Click);
    QCoreApplication::processEvents();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    watch.stop();
    std::printf("seconds=%.3f peak_kb=%ld\n", seconds, PeakKb());
    return done && !asked ? 0 : 1;
}

int Progress(long reports, long microseconds) {
    QWidget owner;
    owner.show();
    QCoreApplication::processEvents();
    // The same reports and busy work, once without a window and once with one.
    const auto run = [&](toolkit::EngineWindows* windows) {
        char member[64];
        const qint64 start = ThreadNanoseconds();
        for (long i = 0; i < reports; ++i) {
            const qint64 from = ThreadNanoseconds();
            while (ThreadNanoseconds() - from < microseconds * 1000) {
            }
            std::snprintf(member, sizeof member, "small/d%02ld/f%06ld.txt", i / 1000 % 100, i);
            if (windows && windows->Progress("/tmp/bindlestow-corpus/small.zip", member,
                                             static_cast<std::uint64_t>(i) * 4096,
                                             static_cast<std::uint64_t>(reports) * 4096))
                break;
        }
        if (windows) windows->CommandEnded();
        return ThreadNanoseconds() - start;
    };
    const qint64 alone = run(nullptr);
    toolkit::EngineWindows windows(&owner, 0);
    const qint64 shown = run(&windows);
    std::printf("seconds=%.3f peak_kb=%ld\n", static_cast<double>(shown - alone) / 1e9, PeakKb());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Bindlestow"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: bindlestow-listing-bench ARCHIVE... | --folder FOLDER | --select-all FOLDER | --unzip TARGET ARCHIVE | --progress REPORTS MICROSECONDS\n");
        return 2;
    }
    // No sound file here: the start-up's error box is answered, not shown.
    toolkit::SetMessageAnswerer([](const toolkit::Message& message) {
        std::fprintf(stderr, "message: %s\n", message.text.toUtf8().constData());
    });
    if (std::strcmp(argv[1], "--folder") == 0 && argc == 3) return OpenFolder(QFile::decodeName(argv[2]));
    if (std::strcmp(argv[1], "--select-all") == 0 && argc == 3) return SelectAll(QFile::decodeName(argv[2]));
    if (std::strcmp(argv[1], "--progress") == 0 && argc == 4) return Progress(std::atol(argv[2]), std::atol(argv[3]));
    if (std::strcmp(argv[1], "--unzip") == 0 && argc == 4)
        return Unzip(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]));
    QStringList names;
    QString folder;
    for (int i = 1; i < argc; ++i) {
        const QFileInfo info(QFile::decodeName(argv[i]));
        folder = info.absolutePath();
        names << info.fileName();
    }
    QDir::setCurrent(folder);

    TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    for (int i = 0; i < form.FileListBox1->Count(); ++i)
        form.FileListBox1->SetSelected(i, names.contains(form.FileListBox1->Name(i)));

    QElapsedTimer clock;
    clock.start();
    form.Dispatch(QStringLiteral("FileListBox1"), TForm1::Event::Click);
    form.ZipList->viewport()->repaint();
    QCoreApplication::processEvents();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;

    std::printf("seconds=%.3f rows=%d peak_kb=%ld total=%s\n", seconds, form.ZipListModel->rowCount(), PeakKb(), form.Label3->text().replace(' ', '_').toUtf8().constData());
    return 0;
}
