/*
 * Turns whatever a handler throws into one error box and a false return, so the caller can carry
 * on.
 */
#include "error_report.h"

#include <exception>

#include "message_dialogs.h"

namespace toolkit {

QString ErrorReportText(const QString& failureText) {
  // "Disk full" gains a dot because "l" has a higher code than "."; "Done!" and "Done." stay
  // unchanged.
  if (!failureText.isEmpty() && failureText.back() > QLatin1Char('.')) return failureText + QLatin1Char('.');
  return failureText;
}

void ReportError(const QString& failureText) {
  ShowMessage(MessageKind::ErrorReport, ErrorReportText(failureText));
}

bool RunHandler(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    ReportError(QString::fromUtf8(e.what()));
  } catch (...) {
    ReportError(QStringLiteral("Unknown failure"));
  }
  return false;
}

}  // namespace toolkit
