#pragma once
// The program's modal message boxes, all through one seam.
//
// Every box has a single "OK" button, is application-modal and centred on the screen,
// and ShowMessage returns when the user has closed it. The kinds:
//   Warning       caption "Warning",     exclamation icon
//   Error         caption "Error",       stop icon
//   Information   caption "Information", information icon
//   Plain         caption the application title, no icon
//   ErrorReport   caption the application title, stop icon (see error_report.h)
// The application title is QCoreApplication::applicationName() ("Bindlestow").
//
// Tests (and the cli) install an answerer: while one is set, no box is shown; the
// answerer receives each message (kind, caption, text) and ShowMessage returns at once.
// Call from the user-interface thread only.
#include <QString>
#include <functional>

namespace toolkit {

enum class MessageKind { Warning, Error, Information, Plain, ErrorReport };

struct Message {
  MessageKind kind;
  QString caption;
  QString text;
};

using MessageAnswerer = std::function<void(const Message&)>;

// Installs `answerer` in place of the real boxes; an empty function restores them.
void SetMessageAnswerer(MessageAnswerer answerer);

// The caption of a box of `kind`.
QString MessageCaption(MessageKind kind);

// Shows `text` in a box of `kind` and waits until it is closed.
void ShowMessage(MessageKind kind, const QString& text);

inline void ShowWarning(const QString& text) { ShowMessage(MessageKind::Warning, text); }
inline void ShowError(const QString& text) { ShowMessage(MessageKind::Error, text); }
inline void ShowInformation(const QString& text) { ShowMessage(MessageKind::Information, text); }

}  // namespace toolkit
