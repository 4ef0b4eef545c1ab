#pragma once

// AVersionInetObject: the version check's download client. It fetches one
// file of the download location by anonymous passive FTP: the version text,
// whose level and package digest it reads, or the install package, which
// it writes beside the chosen target and renames onto it once whole. It
// reports its state in the two status lines of its owner and writes its
// trace to the program's trace stream.

#include "platform/base/istandardnotifier.h"
#include "platform/base/istring.h"
#include "platform/inet/internetfile.h"
#include "platform/inet/internetoptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kvt {
class InternetSession;
}

// What the client reports to (the version window).
class AVersionStatusOwner {
public:
  virtual ~AVersionStatusOwner() = default;
  virtual void setStatusText(const IString &text) = 0;
  virtual void setDetailText(const IString &text) = 0;
};

class AVersionInetObject : public IStandardNotifier {
public:
  static constexpr const char *versionFileName = "kvttwdw.txt";
  static constexpr const char *packageFileName = "kvttwdw.exe";
  // The profile key (application "Vaskline" of the suite's profile) that
  // holds the download location, an ftp:// directory address.
  static constexpr const char *locationKey = "versionCheckUrl";
  // Reads in a row that bring no new byte before a download gives up.
  static constexpr int maxResumes = 5;

  explicit AVersionInetObject(AVersionStatusOwner *owner);
  virtual ~AVersionInetObject();
  AVersionInetObject(const AVersionInetObject &) = delete;
  AVersionInetObject &operator=(const AVersionInetObject &) = delete;

  // The download location from the profile, ending with "/". None set, or
  // a location that is no ftp:// address, is refused: empty, with the
  // message for the user in *refusal.
  static std::string downloadLocation(std::string *refusal = nullptr);
  // The message for no location: it names the setting and the profile file.
  static std::string noLocationText();
  // The host of an address, for the "Connecting to" texts.
  static std::string hostOf(const std::string &url);

  // Fetches fileName from the download location: the version text when
  // target is empty, else the package into target. True on success.
  bool URLDirectConnect(const IString &fileName, const IString &target);
  virtual bool URLdownLoadFiles(const IString &target);
  // Finds the package in the listing of directoryUrl and keeps its size in
  // filesize (0 when not listed). True when the listing could be had.
  virtual bool getFileTime(const IString &directoryUrl);
  // Traces the error (with the server's last reply for 12003).
  virtual bool ErrorOut(unsigned long error, const char *where);
  virtual IString monthName(int month) const;
  virtual IString dayName(int day) const;
  virtual void setInstalledVersion(const IString &version);
  virtual void setAvailableVersion(const IString &version);

  IString installedVersion() const { return installedVersion_; }
  IString availableVersion() const { return availableVersion_; }
  // The package's SHA-256 from the version text; empty when it gives none.
  const std::string &packageDigest() const { return packageDigest_; }
  // The SHA-256 of the package file written by a successful download.
  const std::string &receivedDigest() const { return receivedDigest_; }
  // The version text as read (for the readme).
  const std::string &versionText() const { return versionText_; }
  std::uint64_t fileSize() const { return filesize; }
  // What failed, for the user, with the server's reply where it gave one;
  // empty after success or a stop. Also shown in the status line.
  const IString &failure() const { return failure_; }

  // The location used instead of the profile's (tests), and the session's
  // limits.
  void setLocation(const std::string &baseUrl) { baseUrl_ = baseUrl; }
  const std::string &location() const { return baseUrl_; }
  void setOptions(const kvt::InternetOptions &options) { options_ = options; }

protected:
  IString URLString;
  std::unique_ptr<kvt::InternetSession> hOpen;
  kvt::InternetFile connectionHandle;
  AVersionStatusOwner *owner;
  std::uint64_t filesize = 0;

private:
  bool readVersion();
  bool readPackage(const IString &target);
  // Reads the open URL to its end into sink, resuming after failed reads.
  bool readAll(const std::function<bool(const char *, std::size_t)> &sink);
  void status(const IString &text);
  void detail(const IString &text);
  // Keeps text as the failure and shows it in the status line.
  void fail(const IString &text);
  // text, then the last line of the server's reply when there is one.
  static IString withReply(const IString &text, const std::string &reply);

  IString installedVersion_;
  IString availableVersion_;
  std::string packageDigest_;
  std::string receivedDigest_;
  std::string versionText_;
  IString failure_;
  // Why the profile's location cannot be used; empty when it can. Declared
  // before baseUrl_, whose initialiser writes it.
  std::string refusal_;
  std::string baseUrl_;
  kvt::InternetOptions options_;
};
