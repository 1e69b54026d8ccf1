#include "flows/CheckSumReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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

namespace {

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces `name` in the working directory with `text`, or leaves it as it
// was: the lines go to a temporary file beside it, which takes the old
// report's place only once all of them reached the disk. A full disk or a
// folder that cannot be written never leaves a truncated or empty report.
bool ReplaceReport(const char* name, const std::string& text) {
  static unsigned counter = 0;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = std::string(".") + name + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(++counter);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text);
  // A report replaced keeps the permission bits it had.
  struct stat old {};
  if (ok && ::stat(name, &old) == 0 && S_ISREG(old.st_mode))
    ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), name) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

bool CheckSumReport::Button1Click(const std::string& companyText) {
  const std::string text = ReportText(companyText, buffer_, clock_.ShortDateText());
  // The report is on disk before anyone is told: the lines must be there
  // even when storing the company name fails afterwards. A report that
  // could not be written is not announced as one, the company name is not
  // stored, and the earlier report stays as it was.
  if (!ReplaceReport(kReportFileName, text)) {
    win_.ErrorBox("Creat File fail!");
    return true;
  }
  win_.InfoBox("CheckSum.txt created.");
  config_.WriteString("INFORMATION", "COMPANY", companyText);
  return true;
}

}  // namespace tq
