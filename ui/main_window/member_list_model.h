#pragma once
// MemberListModel: the rows of the member list (ZipList), nine texts per row, in the
// order they were appended. Column captions and alignments are the member list's.
// Rows are appended in batches (one insertion per batch) and removed all at once.
// The texts are shown as given: the row builder has already written the names by the
// display-name rule (rtl/display_name.h).
//
// A batch keeps its texts packed one after another in one UTF-16 buffer, with the end
// of each text; the strings of a row are made again only when the view asks for them.
// A million rows take about 160 MiB this way, against over 400 MiB as nine strings
// a row.
#include <QAbstractTableModel>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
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
  Row RowAt(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct Batch {
    std::vector<char16_t> text;   // every text of every row, one after another
    std::vector<std::uint32_t> ends;  // kColumns per row: where each text ends in `text`
  };
  // Where row `row`'s text of column `column` lies.
  QStringView Text(int row, int column) const;

  // The rows in the batches they were appended in, with each batch's first row number.
  std::vector<Batch> m_batches;
  std::vector<int> m_firstRows;
  int m_rowCount = 0;
};
