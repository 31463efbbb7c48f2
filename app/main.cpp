// The program entry: the application object and its title, the main window Form1, the
// hidden About box Form2, the event loop. Reads no command line.
#include <QApplication>

#include "about_box.h"
#include "main_window.h"
#include "test_state_hook.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Bindlestow"));

  // Form1 first: it is the main window, whose closing ends the program.
  TForm1 Form1;
  TForm2 Form2;
  Form1.SetAboutBox(&Form2);
  toolkit::InstallTestStateHook(&Form1);  // end-to-end tests only: off unless asked for

  Form1.show();
  return application.exec();
}
