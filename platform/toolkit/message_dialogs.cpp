/*
 * Sends each message either to an installed answerer or to a real modal box, with the caption and
 * icon chosen from its kind. One shared answerer, empty at the start, makes that choice anew for
 * each message.
 */
#include "message_dialogs.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace toolkit {
namespace {

MessageAnswerer& Answerer() {
  // Built on first use, so it is ready even for a call made during static initialisation.
  static MessageAnswerer answerer;
  return answerer;
}

QMessageBox::Icon IconOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return QMessageBox::Warning;
    case MessageKind::Error: return QMessageBox::Critical;
    case MessageKind::Information: return QMessageBox::Information;
    case MessageKind::Plain: return QMessageBox::NoIcon;
    case MessageKind::ErrorReport: return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

void SetMessageAnswerer(MessageAnswerer answerer) { Answerer() = std::move(answerer); }

QString MessageCaption(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return QStringLiteral("Warning");
    case MessageKind::Error: return QStringLiteral("Error");
    case MessageKind::Information: return QStringLiteral("Information");
    case MessageKind::Plain:
    case MessageKind::ErrorReport: return QCoreApplication::applicationName();
  }
  return {};
}

void ShowMessage(MessageKind kind, const QString& text) {
  const Message message{kind, MessageCaption(kind), text};
  // Runs a copy, so an answerer may install another one without destroying itself in mid-call.
  if (const MessageAnswerer answerer = Answerer()) {
    answerer(message);
    return;
  }
  // No parent: the box is application-modal and centred on the screen, not on a window.
  QMessageBox box(IconOf(kind), message.caption, message.text, QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  // Sized first, since centring needs the final size: a 200 by 100 box on a 1000 by 800 area at
  // 0,0 goes to 400,350.
  box.adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    box.move(screen->availableGeometry().center() - box.rect().center());
  }
  box.exec();
}

}  // namespace toolkit
