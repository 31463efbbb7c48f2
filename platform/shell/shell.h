// The desktop shell's "open" operation, as this platform realises it.
//
// ShellExecuteA opens a link with the desktop's own handling of links, or starts a
// program given by its name with the parameters as its one argument. A program name is
// looked up only in the absolute folders of PATH, never in the current folder (which
// follows the folder the user browses, so a file there must not be run by a name). Like the shell call it stands in for, it answers with a number: greater
// than 32 when the link was handed to the desktop or the program was started, 32 or
// less (one of the codes below) when that failed. It never throws and never shows a
// window of its own; it does not wait for the link or the program.
#pragma once

#include <QString>

class QWidget;

namespace shell {

// Results of ShellExecuteA. Any result above kFailureLimit is a success.
inline constexpr int kFailureLimit = 32;
inline constexpr int kSucceeded = 42;
inline constexpr int kFileNotFound = 2;       // no such program, or it could not be started
inline constexpr int kNoAssociation = 31;     // the desktop has nothing that opens the link
inline constexpr int kUnknownOperation = 31;  // only "open" is known

// The show command asking for a normal window.
inline constexpr int SW_SHOWNORMAL = 1;

// True when a result of ShellExecuteA reports success.
constexpr bool Succeeded(int result) { return result > kFailureLimit; }

// The shell as a seam: the About box calls it through this interface, so that a test
// can record the calls and answer them.
class Shell {
 public:
  virtual ~Shell() = default;

  // owner: the window on whose behalf the call is made (may be null).
  // operation: only "open" is supported.
  // file: a link with a scheme ("mailto:...", "http://...") is opened by the desktop;
  //   anything else is a program: a bare name looked up on PATH (see FindProgram), or an
//   absolute path.
  // parameters: for a program, its one argument (empty: none); never read by a shell.
  // directory: the program's working folder; a null or empty text keeps ours.
  // showCommand: how the desktop should show the result; the desktop decides here.
  virtual int ShellExecuteA(QWidget* owner, const QString& operation, const QString& file,
                            const QString& parameters, const QString& directory,
                            int showCommand) = 0;
};

// The real shell of this desktop: QDesktopServices::openUrl for links,
// QProcess::startDetached for programs.
class DesktopShell final : public Shell {
 public:
  int ShellExecuteA(QWidget* owner, const QString& operation, const QString& file,
                    const QString& parameters, const QString& directory,
                    int showCommand) override;
};

// True when file names a link (a scheme of two or more letters followed by ":"),
// so that it is opened by the desktop rather than started as a program.
bool IsLink(const QString& file);

// The absolute path of the program that ShellExecuteA would start for file, or an
// empty text when there is none: an absolute path as it is when it is an executable
// file; a bare name from the first absolute folder of PATH that holds an executable
// file of that name; nothing for a relative path or a name on no absolute folder.
QString FindProgram(const QString& file);

}  // namespace shell
