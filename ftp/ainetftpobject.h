#pragma once

// AInetFtpObject: fetches one softcopy file named by the internet site that
// is the run's source (the profile's last internet address, ftp:// or
// http://) and delivers it without a local copy: through the FTP session's
// buffered upload into a host repository, or into a local file.
//
// getSoftcopyFileFromInternet returns 1 when the file arrived, 0 after a
// failure whose text getErrorMessage() gives. Whatever the destination, a
// failed or stopped fetch replaces nothing: the upload goes to the host's
// temporary name and a local file to a temporary file beside the target,
// renamed into place only when the whole body arrived (the announced
// length, or the end of the data without an error when none was
// announced). Addresses traced or shown carry no user or password.
//
// The repository values (under library management) come through the
// function that the transfer processes register; the copy and FTP
// processes tell the fetcher the softcopy directory they chose.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/base/istandardnotifier.h"
#include "platform/base/istring.h"

class ADescriptor;
class AFtpSession;
class APathObject;
class fileObject;
namespace kvt {
class InternetFile;
class InternetSession;
}  // namespace kvt

namespace kvt::ftp {

// What the fetcher needs of the current repository.
struct FetchRepository {
  bool present = false;             // library management with a repository
  bool local = false;               // reached by file copy (access method LOCAL)
  bool dataSets = false;            // host type 1: data-set names
  IString softcopyDirectories;      // as the definition holds them
  IString title;
  // The local path of a directory line of a LOCAL repository (network
  // names resolved through the mounts); none when it names no directory.
  std::function<std::optional<std::filesystem::path>(const IString &line)> localPath;
};
using FetchRepositoryFunction = FetchRepository (*)();
void setFetchRepositoryFunction(FetchRepositoryFunction function);
FetchRepository fetchRepository();

}  // namespace kvt::ftp

class AInetFtpObject : public IStandardNotifier {
public:
  explicit AInetFtpObject(AFtpSession *session);
  ~AInetFtpObject() override;
  AInetFtpObject(const AInetFtpObject &) = delete;
  AInetFtpObject &operator=(const AInetFtpObject &) = delete;

  int getSoftcopyFileFromInternet(ADescriptor *descriptor, fileObject *file);
  IString getErrorMessage() const { return errorMessage_; }
  void setErrorMessage(const IString &text) { errorMessage_ = text; }

  // Finds the site's entry of the file and fetches it; 1 or 0.
  virtual int URLDirectConnect(ADescriptor *descriptor, fileObject *file);
  // Reads the opened file and delivers it; 1 or 0. size is not used.
  virtual int URLdownLoadFiles(IString fileName, unsigned long size);
  // Puts the server's last response on the trace for code 12003: 1, or 0
  // when there is none.
  virtual int ErrorOut(unsigned long code, const char *function);

  // Opens and delivers one entry of the site (the part of URLDirectConnect
  // after the entry was found) through session, or a session of its own
  // when none is given; 1 or 0.
  int fetchEntry(const APathObject &entry, kvt::InternetSession *session = nullptr);

  // The directory the transfer chose for softcopy under library management;
  // without one, the first line of the repository's directories.
  void setSoftcopyDirectory(const IString &directory) { softcopyDirectory_ = directory; }

  // The name under which a file is stored on a host: for data sets the stem
  // upper-cased with ".BOOK" for type BOO and ".BKINDEX" for BKI (other
  // types unchanged); in lower case when lowerCase is set.
  static IString hostFileName(const IString &name, bool dataSets, bool lowerCase);

private:
  void trace(const IString &line);
  void fail(unsigned long code, const char *traceLead = "Error Message : ");
  IString chosenSoftcopyDirectory(const kvt::ftp::FetchRepository &repository) const;
  int deliverToHost(const IString &hostName);
  int deliverToFile(const std::filesystem::path &target);
  int readLoop(const std::function<bool(const char *data, long count)> &deliver, bool &stopped);

  AFtpSession *session_ = nullptr;
  IString address_;
  IString errorMessage_;
  IString fileType_;
  IString softcopyDirectory_;
  std::unique_ptr<char[]> readBuffer_;
  std::unique_ptr<kvt::InternetSession> ownInternet_;
  std::unique_ptr<kvt::InternetFile> request_;
};
