// The program entry: the application object and its title, the main window Form1, the
// hidden About box Form2, the event loop. Reads no command line.
#include <QApplication>

#include <cstdio>
#include <memory>

#include "about_box.h"
#include "browser_list.h"
#include "engine_load_error.h"
#include "main_window.h"
#include "message_dialogs.h"
#include "modal_reach.h"
#include "test_state_hook.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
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

  Form1.show();
  return application.exec();
}
