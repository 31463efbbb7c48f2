// The pieces the window stands on: the error report and its "." rule, the message seam,
// the screen cursor, the click areas and the member list's model.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <stdexcept>
#include <vector>

#include "click_area.h"
#include "error_report.h"
#include "member_list_model.h"
#include "message_dialogs.h"
#include "screen_cursor.h"

namespace {

// Exercises the toolkit helpers and the list model inside one gtest process, where main builds the
// QApplication that the widgets, timers and cursor calls depend on. Messages are checked in two
// ways: a callback given to SetMessageAnswerer records them, and with no callback set a zero-delay
// timer answers the real modal box. The callback is state shared between tests, so a test that
// installs one clears it before its checks. Clicks and row insertions are counted through signal
// spies, whose counts add up until cleared.
TEST(ErrorReport, DotRule) {
  // The last character decides: above '.' (0x2E) in code order a dot is added, otherwise the text
  // stays as it is. '7' is 0x37 and gains one, ')' is 0x29 and does not; empty text stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"Failed to create key Options", "Failed to create key Options."},
      {"Invalid data type for 'List Height'", "Invalid data type for 'List Height'"},  // ' is below .
      {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
      {"ends in a dot.", "ends in a dot."},
      {"ends in a slash /", "ends in a slash /."},    // / is above .
      {"ends in a dash -", "ends in a dash -"},       // - is below .
      {"ends in a blank ", "ends in a blank "},
      {"ends in a digit 7", "ends in a digit 7."},
      {"ends in a bracket )", "ends in a bracket )"},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(toolkit::ErrorReportText(QString::fromLatin1(text)), QString::fromLatin1(shown)) << text;
  }
  // Kept out of the table because the loop decodes Latin-1, which would turn the two UTF-8 bytes
  // of the umlaut into two characters.
  EXPECT_EQ(toolkit::ErrorReportText(QString::fromUtf8("Zürich")), QString::fromUtf8("Zürich."));
}

TEST(ErrorReport, RunHandlerStopsAtTheFailureAndReportsIt) {
  std::vector<toolkit::Message> shown;
  // The callback holds a reference to the local vector, so it must be cleared before this test
  // returns.
  toolkit::SetMessageAnswerer([&](const toolkit::Message& m) { shown.push_back(m); });
  int steps = 0;
  EXPECT_TRUE(toolkit::RunHandler([&] { ++steps; }));
  EXPECT_FALSE(toolkit::RunHandler([&] {
    ++steps;
    // The throw leaves the handler at once, so steps ends at 2: one from the first handler and one
    // from the line above.
    throw std::runtime_error("Failed to set data for 'Play Sound'");
    ++steps;
  }));
  // An int carries no what() text, so for this failure only a non-empty message is required below.
  EXPECT_FALSE(toolkit::RunHandler([] { throw 42; }));
  toolkit::SetMessageAnswerer({});
  EXPECT_EQ(steps, 2);
  // Three handlers ran but only the two that threw report; ASSERT ends the test here because the
  // next lines index the vector.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].kind, toolkit::MessageKind::ErrorReport);
  EXPECT_EQ(shown[0].caption, "Bindlestow");
  EXPECT_EQ(shown[0].text, "Failed to set data for 'Play Sound'");
  EXPECT_FALSE(shown[1].text.isEmpty());
}

TEST(MessageDialogs, KindsAndCaptions) {
  std::vector<toolkit::Message> shown;
  toolkit::SetMessageAnswerer([&](const toolkit::Message& m) { shown.push_back(m); });
  toolkit::ShowWarning("w");
  toolkit::ShowError("e");
  toolkit::ShowInformation("i");
  toolkit::ShowMessage(toolkit::MessageKind::Plain, "p");
  // Cleared so that the next test gets real boxes.
  toolkit::SetMessageAnswerer({});
  const std::pair<toolkit::MessageKind, const char*> expected[] = {
      {toolkit::MessageKind::Warning, "Warning"},
      {toolkit::MessageKind::Error, "Error"},
      {toolkit::MessageKind::Information, "Information"},
      {toolkit::MessageKind::Plain, "Bindlestow"},
  };
  ASSERT_EQ(shown.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(shown[i].kind, expected[i].first);
    EXPECT_EQ(shown[i].caption, expected[i].second);
  }
}

// The real boxes, answered from a timer: icon, caption, one OK button, modal.
TEST(MessageDialogs, TheRealBoxes) {
  const std::pair<toolkit::MessageKind, QMessageBox::Icon> kinds[] = {
      {toolkit::MessageKind::Warning, QMessageBox::Warning},
      {toolkit::MessageKind::Error, QMessageBox::Critical},
      {toolkit::MessageKind::Information, QMessageBox::Information},
      {toolkit::MessageKind::ErrorReport, QMessageBox::Critical},
      {toolkit::MessageKind::Plain, QMessageBox::NoIcon},
  };
  for (const auto& [kind, icon] : kinds) {
    bool seen = false;
    // Queued before ShowMessage, which blocks in the box's own event loop; the timer fires inside
    // that loop. The structured bindings are copied through init captures, since C++17 lambdas
    // cannot capture them directly.
    QTimer::singleShot(0, [&, icon = icon, kind = kind] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen = true;
      EXPECT_EQ(box->icon(), icon);
      EXPECT_EQ(box->windowTitle(), toolkit::MessageCaption(kind));
      EXPECT_EQ(box->text(), "the text");
      ASSERT_EQ(box->buttons().size(), 1);
      EXPECT_EQ(box->standardButton(box->buttons()[0]), QMessageBox::Ok);
      EXPECT_TRUE(box->isModal());
      // Closes the box, which lets the blocked ShowMessage call return.
      box->buttons()[0]->click();
    });
    toolkit::ShowMessage(kind, "the text");
    // Without this, a run in which no box was found could pass the loop unnoticed.
    EXPECT_TRUE(seen);
  }
}

TEST(ScreenCursor, HourglassAndBackWithoutPilingUp) {
  EXPECT_EQ(toolkit::GetScreenCursor(), toolkit::ScreenCursor::Default);
  toolkit::SetScreenCursor(toolkit::ScreenCursor::Hourglass);
  // Qt stacks override cursors, so a second push here would need two restores; the single Default
  // below must be enough to clear it.
  toolkit::SetScreenCursor(toolkit::ScreenCursor::Hourglass);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  toolkit::SetScreenCursor(toolkit::ScreenCursor::Default);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(toolkit::GetScreenCursor(), toolkit::ScreenCursor::Default);
  // Asking for Default when it is already set must change nothing.
  toolkit::SetScreenCursor(toolkit::ScreenCursor::Default);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ClickArea, ClicksAndDoubleClicks) {
  QWidget window;
  window.resize(200, 100);
  auto* area = new toolkit::ClickArea(&window);
  area->setGeometry(10, 10, 75, 17);
  window.show();
  QSignalSpy clicks(area, &toolkit::ClickArea::clicked);
  QSignalSpy doubles(area, &toolkit::ClickArea::doubleClicked);

  QTest::mouseClick(area, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_EQ(doubles.count(), 0);
  // Only the left button counts, so the total stays at 1.
  QTest::mouseClick(area, Qt::RightButton);
  EXPECT_EQ(clicks.count(), 1);

  // A double click: press, release, press (double), release.
  clicks.clear();
  // The 500 ms delay keeps this press apart from the clicks before it.
  QTest::mousePress(area, Qt::LeftButton, {}, QPoint(5, 5), 500);
  QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(5, 5));
  // The whole sequence yields one click and one double click; the second press must not add
  // another click.
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_EQ(doubles.count(), 1);

  // Released outside the area: no click.
  clicks.clear();
  QTest::mousePress(area, Qt::LeftButton, {}, QPoint(5, 5), 500);
  // Positions are relative to the area, which is 75 wide, so x = 200 lies well past its right
  // edge.
  QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(200, 5));
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_EQ(area->cursor().shape(), Qt::PointingHandCursor);
}

TEST(MemberListModel, BatchesAndClearUnderTheModelTester) {
  MemberListModel model;
  // Checks the model's signals and indexes on every change and aborts on the first inconsistency.
  // Declared after the model, so it is destroyed first.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 9);

  std::vector<MemberListModel::Row> batch;
  for (int i = 1; i <= 1000; ++i) {
    MemberListModel::Row row;
    // Rows count from 1 and columns from 0, so the cell at index (999, 8) holds "1000/8".
    for (int c = 0; c < 9; ++c) row[static_cast<size_t>(c)] = QStringLiteral("%1/%2").arg(i).arg(c);
    batch.push_back(row);
  }
  model.AppendRows(std::move(batch));
  EXPECT_EQ(model.rowCount(), 1000);
  // The whole batch is announced by one signal, not one per row.
  EXPECT_EQ(inserted.count(), 1);
  model.AppendRows({MemberListModel::Row{"1001", "", "", "", "", "", "", "", "a^Jb"}});
  // An empty batch must not signal, as Qt has no valid row range for inserting nothing; the count
  // of 2 comes from the two batches that held rows.
  model.AppendRows({});
  EXPECT_EQ(inserted.count(), 2);
  ASSERT_EQ(model.rowCount(), 1001);
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), "1/0");
  EXPECT_EQ(model.data(model.index(999, 8)).toString(), "1000/8");
  EXPECT_EQ(model.data(model.index(1000, 8)).toString(), "a^Jb");  // shown as the row builder wrote it
  // The mask drops any vertical flag, leaving just the horizontal part to compare.
  EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
            Qt::AlignLeft);
  EXPECT_EQ(model.data(model.index(0, 3), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
            Qt::AlignHCenter);
  EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);

  model.Clear();
  EXPECT_EQ(model.rowCount(), 0);
  // Clearing an already empty model must also satisfy the tester.
  model.Clear();
  EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  // Must exist before any test creates a widget; it also takes Qt's own options out of argv before
  // gtest reads the rest.
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Bindlestow"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
