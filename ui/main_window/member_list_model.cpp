/*
 * Serves the member list's cells out of packed text. AppendRows packs the incoming rows into one
 * batch and notes its first row number; Text finds a cell again through those numbers, and data
 * and RowAt copy it into a new QString. The batches, first row numbers and row count describe the
 * same rows, so they change together between the begin and end calls that keep the view in step.
 */
#include "member_list_model.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

namespace {

struct Column {
  const char* caption;
  Qt::Alignment alignment;
  int width;
};

// Column 3 has no width of its own: 50 is the list's default width of a column.
const Column kColumnTable[MemberListModel::kColumns] = {
    {"Index", Qt::AlignLeft, 38},
    {"Date", Qt::AlignHCenter, 60},
    {"Time", Qt::AlignHCenter, 50},
    {"Cmprsd Size", Qt::AlignHCenter, 75},
    {"Original Size", Qt::AlignHCenter, 75},
    {"%", Qt::AlignHCenter, 30},
    {"Method", Qt::AlignHCenter, 55},
    {"Attributes", Qt::AlignHCenter, 57},
    {"         Item Name", Qt::AlignLeft, 115},
};

}  // namespace

MemberListModel::MemberListModel(QObject* parent) : QAbstractTableModel(parent) {}

QString MemberListModel::Caption(int column) { return QString::fromLatin1(kColumnTable[column].caption); }
Qt::Alignment MemberListModel::Alignment(int column) { return kColumnTable[column].alignment; }
int MemberListModel::Width(int column) { return kColumnTable[column].width; }

void MemberListModel::AppendRows(std::vector<Row>&& rows) {
  // An empty batch would announce a last row before its first and leave a first row number that
  // the next batch repeats.
  if (rows.empty()) return;
  Batch batch;
  std::size_t length = 0;
  for (const Row& row : rows)
    for (const QString& text : row) length += static_cast<std::size_t>(text.size());
  // Ends are 32-bit offsets counted in UTF-16 units. The check comes before any change, so a
  // refused batch leaves both the model and the caller's rows as they were.
  if (length > UINT32_MAX) throw std::length_error("MemberListModel::AppendRows: batch too large");
  batch.text.reserve(length);
  batch.ends.reserve(rows.size() * kColumns);
  for (const Row& row : rows) {
    for (const QString& text : row) {
      const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
      batch.text.insert(batch.text.end(), units, units + text.size());
      // Texts "7" and "ab" give ends 1 and 3; an empty text repeats the end before it.
      batch.ends.push_back(static_cast<std::uint32_t>(batch.text.size()));
    }
  }
  // The strings are let go before the insertion, so that the view's work on the new
  // rows does not run with both forms held.
  const auto count = static_cast<int>(rows.size());
  std::vector<Row>().swap(rows);

  const int first = m_rowCount;
  beginInsertRows(QModelIndex(), first, first + count - 1);
  m_firstRows.push_back(first);
  m_rowCount += count;
  m_batches.push_back(std::move(batch));
  endInsertRows();
}

void MemberListModel::Clear() {
  // With no rows, the removal would be announced as 0 to -1.
  if (m_rowCount == 0) return;
  beginRemoveRows(QModelIndex(), 0, m_rowCount - 1);
  m_batches.clear();
  m_firstRows.clear();
  m_rowCount = 0;
  endRemoveRows();
}

QStringView MemberListModel::Text(int row, int column) const {
  // The row must exist, which both callers check first. With first rows 0, 100 and 250, row 120
  // stops at position 2, and one less gives batch 1.
  const auto batch = static_cast<size_t>(std::upper_bound(m_firstRows.begin(), m_firstRows.end(), row) -
                                         m_firstRows.begin() - 1);
  const Batch& held = m_batches[batch];
  // In that batch, row 120 and column 4 give (120 - 100) * 9 + 4 = 184, so the text runs from
  // ends[183] to ends[184].
  const auto at = static_cast<size_t>(row - m_firstRows[batch]) * kColumns + static_cast<size_t>(column);
  const std::uint32_t begin = at == 0 ? 0 : held.ends[at - 1];
  return QStringView(held.text.data() + begin, static_cast<qsizetype>(held.ends[at] - begin));
}

MemberListModel::Row MemberListModel::RowAt(int row) const {
  if (row < 0 || row >= m_rowCount) throw std::out_of_range("MemberListModel::RowAt");
  Row texts;
  for (int column = 0; column < kColumns; ++column) texts[static_cast<size_t>(column)] = Text(row, column).toString();
  return texts;
}

// Cells have no children, so a valid parent has no rows.
int MemberListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rowCount; }

int MemberListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant MemberListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  switch (role) {
    case Qt::DisplayRole: return Text(index.row(), index.column()).toString();
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Alignment(index.column()) | Qt::AlignVCenter));
    default: return {};
  }
}

QVariant MemberListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  switch (role) {
    case Qt::DisplayRole: return Caption(section);
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Alignment(section) | Qt::AlignVCenter));
    default: return {};
  }
}

Qt::ItemFlags MemberListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
