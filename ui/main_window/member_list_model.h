#pragma once
// MemberListModel: the rows of the member list (ZipList), nine texts per row, in the
// order they were appended. Column captions and alignments are the member list's.
// Rows are appended in batches (one insertion per batch) and removed all at once.
// The texts are shown as given: the row builder has already written the names by the
// display-name rule (rtl/display_name.h).
#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <vector>

class MemberListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kColumns = 9;
  using Row = std::array<QString, kColumns>;

  explicit MemberListModel(QObject* parent = nullptr);

  // The caption, alignment and width of column `column` (0-based).
  static QString Caption(int column);
  static Qt::Alignment Alignment(int column);
  static int Width(int column);

  // Appends `rows` after the last row, as one insertion.
  void AppendRows(std::vector<Row>&& rows);
  // Removes every row.
  void Clear();
  // The texts of row `row`, as appended.
  const Row& RowAt(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // The rows in the batches they were appended in, with each batch's first row number.
  std::vector<std::vector<Row>> m_batches;
  std::vector<int> m_firstRows;
  int m_rowCount = 0;
};
