// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/Editmenu.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPalette>
#include <QTableView>

namespace tq {

// The model never emits change signals, so after this point the view shows only what dump_ holds.
DumpTableModel::DumpTableModel(const CodeBuffer& buffer, QObject* parent)
    : QAbstractTableModel(parent), dump_(buffer) {}

// A flat table must report no children under a valid index. The count includes dump row 0, which
// the view hides and shows in its header instead.
int DumpTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : dump_.RowCount();
}

int DumpTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : BufferDump::kColumnCount;
}

// The table's cells use only three roles: text, left alignment and the background of the fixed
// cells. Every other role gets an empty QVariant, so the view uses its defaults.
QVariant DumpTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
      // Every cell is ASCII: hex digits, the address, or characters 0x20..0x7E and ".".
      return QString::fromLatin1(dump_.CellText(index.row(), index.column()));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::BackgroundRole:
      // The header row and the address column are the grid's fixed cells.
      if (index.row() == 0 || index.column() == BufferDump::kAddressColumn)
        return QGuiApplication::palette().button();
      return {};
    default:
      return {};
  }
}

// Horizontal section c shows cell (0, c), so the column titles come from the dump's own row 0. The
// vertical header is hidden and gets nothing.
QVariant DumpTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return QString::fromLatin1(dump_.CellText(0, section));
  return {};
}

// The flags leave out ItemIsEditable, and with NoEditTriggers set below, no cell can ever be
// edited.
Qt::ItemFlags DumpTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// The window hints add a minimize box but no maximize box, to match the fixed size.
TEditForm::TEditForm(const CodeBuffer& buffer, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("EditForm");
  setWindowTitle(QString::fromUtf8(BufferDump::kCaption));
  setFixedSize(646, 593);

  // The model and the view are both children of the dialog, so Qt deletes them with it.
  model_ = new DumpTableModel(buffer, this);
  StringGrid1 = new QTableView(this);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->setGeometry(0, 0, 646, 593);
  // A fixed-pitch font keeps hex digits and characters lined up within the widths from
  // ColumnWidth.
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPixelSize(13);
  StringGrid1->setFont(fixed);
  StringGrid1->setModel(model_);
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  StringGrid1->setShowGrid(true);
  StringGrid1->setWordWrap(false);
  StringGrid1->setCornerButtonEnabled(false);
  StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The vertical bar is always shown, so the viewport width does not change with the row count.
  StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  // Every row has the same height, so the view never measures 8192 rows.
  QHeaderView* rows = StringGrid1->verticalHeader();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  // The minimum is set before the default because a header raises a default section size that is
  // below its minimum. This lets kRowHeight be smaller than the style's own minimum.
  rows->setMinimumSectionSize(BufferDump::kRowHeight);
  rows->setDefaultSectionSize(BufferDump::kRowHeight);
  // Column 0 already shows the addresses, so the row numbers are hidden.
  rows->hide();

  QHeaderView* columns = StringGrid1->horizontalHeader();
  columns->setFont(fixed);
  columns->setSectionResizeMode(QHeaderView::Fixed);
  // A minimum of 1 keeps narrow columns from ColumnWidth from being widened to the style's
  // minimum.
  columns->setMinimumSectionSize(1);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  columns->setHighlightSections(false);
  columns->setSectionsClickable(false);
  // The header has the same height as a row, so the fixed header row looks like a row of the grid.
  columns->setFixedHeight(BufferDump::kRowHeight);
  for (int c = 0; c < BufferDump::kColumnCount; ++c)
    columns->resizeSection(c, BufferDump::ColumnWidth(c));

  // Row 0 is shown by the header above, where it does not scroll away.
  StringGrid1->setRowHidden(0, true);
}

}  // namespace tq
