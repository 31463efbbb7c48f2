// The program entry: the application object and its title, the main window Form1, the
// hidden About box Form2, the event loop.
//
// The command line: bindlestow [FILE|FOLDER...] (a leading "--" ends the toolkit's own
// options). Each argument is a path, taken byte for byte, relative ones from the folder
// the program was started in. Once the window has started as without them, it opens
// them as the browser does (ui/browser/open_paths.h): the desktop entry's "Open with"
// hands in the files chosen in a file manager this way.
#include <QApplication>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string_view>

#include "about_box.h"
#include "browser_list.h"
#include "engine_load_error.h"
#include "file_name.h"
#include "main_window.h"
#include "message_dialogs.h"
#include "modal_reach.h"
#include "test_state_hook.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);  // takes the toolkit's own options out of argv
  // The paths given, and the folder that relative ones start from, before anything
  // moves the working folder.
  QStringList paths;
  for (int i = 1; i < argc; ++i) {
    if (i == 1 && std::string_view(argv[i]) == "--") continue;
    paths << rtl::DecodeFileName(std::string_view(argv[i]));
  }
  const QString startFolder = rtl::WorkingFolder();
  QCoreApplication::setApplicationName(QStringLiteral("Bindlestow"));
  toolkit::UsePlainFocusRings();
  toolkit::KeepModalBoxesInReach();

  // Form1 first: it is the main window, whose closing ends the program. Its engine
  // components load their libraries as it is made; when one cannot be loaded the
  // program says which in a warning and ends with 1, before any window shows and
  // without touching the settings.
  std::unique_ptr<TForm1> form1;
  try {
    form1 = std::make_unique<TForm1>();
  } catch (const EngineLoadError& error) {
    std::fprintf(stderr, "bindlestow: %s\n", error.what());  // also for a start from a terminal
    toolkit::ShowWarning(QString::fromUtf8(error.what()));
    return 1;
  }
  TForm1& Form1 = *form1;
  TForm2 Form2;
  Form1.SetAboutBox(&Form2);
  toolkit::InstallTestStateHook(&Form1);  // end-to-end tests only: off unless asked for

  Form1.show();  // runs the start-up step
  if (!paths.isEmpty())
    QTimer::singleShot(0, &Form1, [&Form1, &paths, &startFolder] { Form1.OpenPaths(paths, startFolder); });
  return application.exec();
}
