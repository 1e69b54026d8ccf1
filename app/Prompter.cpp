// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/Prompter.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include <algorithm>

namespace tq {

namespace {

// A filter as the dialog shows it (the caption) and the names it lets through.
struct NameFilter {
  const char* caption;
  const char* pattern;
};

constexpr NameFilter kOpenFilters[] = {
    {"IntelHex", "*.hex"}, {"BankSwitch(2/4 bank)", "*.h0?"}, {"Binary File", "*.bin"}};
constexpr NameFilter kSaveFilters[] = {{"IntelHex", "*.hex"},  {"Fill 32k", "*.hex"},
                                       {"Fill 60k", "*.hex"},  {"Fill 64k", "*.hex"},
                                       {"Fill 128k", "*.hex"}, {"Binary File", "*.bin"}};

// Qt's form "caption (pattern)": the dialog filters by the pattern and, with
// the details hidden, shows the caption alone.
template <size_t N>
QStringList QtFilters(const NameFilter (&table)[N]) {
  QStringList list;
  for (const NameFilter& f : table)
    list.push_back(
        QStringLiteral("%1 (%2)").arg(QLatin1String(f.caption), QLatin1String(f.pattern)));
  return list;
}

}  // namespace

QStringList OpenDialogFilters() { return QtFilters(kOpenFilters); }

QStringList SaveDialogFilters() { return QtFilters(kSaveFilters); }

namespace {

QStringList FiltersOf(FileDialogKind kind) {
  return kind == FileDialogKind::Open ? OpenDialogFilters() : SaveDialogFilters();
}

// The save dialog keeps its extension as "*.hex"; the dialog wants "hex".
QString SuffixOf(const std::string& defaultExt) {
  QString ext = QString::fromStdString(defaultExt);
  while (ext.startsWith(QLatin1Char('*')) || ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
  return ext;
}

// The position of the selected filter, given in full or, with the details
// hidden, as its caption alone; -1 when it is none of the list.
int FilterNumber(const QStringList& filters, const QString& selected) {
  for (int i = 0; i < filters.size(); ++i) {
    const QString& f = filters.at(i);
    if (f == selected || f.section(QStringLiteral(" ("), 0, 0) == selected) return i;
  }
  return -1;
}

}  // namespace

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, FileDialogKind kind,
                                            const FileDialogState& state) {
  const bool open = kind == FileDialogKind::Open;
  auto dialog = std::make_unique<QFileDialog>(parent, open ? QStringLiteral("Open")
                                                           : QStringLiteral("Save As"));
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog->setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // An existing file is replaced without a question.
  if (!open) dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  // The list shows the captions only; the patterns still decide what is listed.
  dialog->setOption(QFileDialog::HideNameFilterDetails, true);
  const QStringList filters = FiltersOf(kind);
  dialog->setNameFilters(filters);
  const int index = std::clamp(state.filterIndex, 1, static_cast<int>(filters.size()));
  dialog->selectNameFilter(filters.at(index - 1));
  if (!state.initialDir.empty())
    dialog->setDirectory(QFile::decodeName(QByteArray::fromStdString(state.initialDir)));
  dialog->setDefaultSuffix(SuffixOf(state.defaultExt));
  return dialog;
}

std::optional<FileChoice> ChoiceOf(const QFileDialog& dialog, FileDialogKind kind,
                                   FileDialogState& state) {
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  const int found = FilterNumber(FiltersOf(kind), dialog.selectedNameFilter());
  FileChoice choice;
  choice.path = QFile::encodeName(files.first()).toStdString();
  choice.filterIndex = found < 0 ? 1 : found + 1;
  state.filterIndex = choice.filterIndex;
  return choice;
}

Answer StandardPrompter::Box(QWidget* parent, BoxKind kind, const QString& text) {
  QMessageBox::Icon icon = QMessageBox::Critical;
  QString title = QStringLiteral("Error");
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  switch (kind) {
    case BoxKind::Error:
      break;
    case BoxKind::Information:
      icon = QMessageBox::Information;
      title = QStringLiteral("Information");
      break;
    case BoxKind::Confirmation:
      icon = QMessageBox::Question;
      title = QStringLiteral("Confirm");
      buttons = QMessageBox::Yes | QMessageBox::No;
      break;
    case BoxKind::Exception:
      title = QApplication::applicationDisplayName();
      break;
  }
  QMessageBox box(icon, title, text, buttons, parent);
  const int result = box.exec();
  if (kind == BoxKind::Confirmation) return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
  return Answer::Yes;
}

std::optional<FileChoice> StandardPrompter::FileDialog(QWidget* parent, FileDialogKind kind,
                                                       FileDialogState& state) {
  auto dialog = MakeFileDialog(parent, kind, state);
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  return ChoiceOf(*dialog, kind, state);
}

int StandardPrompter::Exec(QDialog& dialog) { return dialog.exec(); }

void StandardPrompter::Show(QWidget& window) {
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace tq
