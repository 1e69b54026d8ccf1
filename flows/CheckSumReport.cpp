// SPDX-License-Identifier: GPL-2.0-or-later
#include "flows/CheckSumReport.h"

#include <string>

#include "core/AtomicFile.h"

namespace tq {

CheckSumReport::CheckSumReport(const CodeBuffer& buffer, ConfigFile& config, WindowServices& win,
                               Clock& clock)
    : buffer_(buffer), config_(config), win_(win), clock_(clock) {
  company_ = config_.ReadString("INFORMATION", "COMPANY", kDefaultCompany);
  date_ = clock_.ShortDateText();
  fileName_ = buffer_.fileName.value_or("");
  checksum_ = Hex4(buffer_.checksum);
}

std::string CheckSumReport::ReportText(const std::string& company, const CodeBuffer& buffer,
                                       const std::string& date) {
  // Before any load there is no file name at all, and the report has
  // always said so with "(null)" rather than an empty field.
  return "Company Name:" + company + "\r\n" + "File Name:" + buffer.fileName.value_or("(null)") +
         "\r\n" + "Date:" + date + "\r\n" + "CheckSum:" + Hex4(buffer.checksum) + "\r\n";
}

bool CheckSumReport::Button1Click(const std::string& companyText) {
  const std::string text = ReportText(companyText, buffer_, clock_.ShortDateText());
  // The report is on disk before anyone is told: the lines must be there
  // even when storing the company name fails afterwards. It is written
  // whole or not at all where the file allows it, so a full disk or a kill
  // never leaves a truncated report: one that could not be written is not
  // announced, the company name is not stored, and the earlier report stays
  // as it was. A report the user may not write is left alone; one kept as a
  // symbolic link stays one, one with other hard links keeps them.
  if (!ReplaceFile(kReportFileName, text)) {
    win_.ErrorBox("Creat File fail!");
    return true;
  }
  win_.InfoBox("CheckSum.txt created.");
  config_.WriteString("INFORMATION", "COMPANY", companyText);
  return true;
}

}  // namespace tq
