#pragma once

// ARepository: one repository definition of the librarian: where the
// softcopy of a repository lies (access method, host type, FTP logon values,
// softcopy and shelves directories or high-level qualifiers), the per-file-
// type data-set settings, the FTP command lists issued on its connections,
// and the run-time state that ties it to its loaded catalogue.
//
// Text setters strip leading and trailing blanks. The librarian, the set-up
// wizard and the record reader set a definition only through the virtual
// setters, so the same calls reach the wizard's working copy
// (ARepositoryIntermediateSettings), whose own host type and access method
// the non-virtual hostType() and accessMethod() do not see.
//
// Every constructed definition, copies included, takes the next value of a
// class-wide index counter; the record reader raises the counter to every
// index it reads. The counter is not locked: definitions are made on the
// librarian's main thread or while it waits for the set-up job.

#include <fstream>
#include <memory>
#include <vector>

#include "foundation/avaskdirectory.h"
#include "foundation/filehelpers.h"
#include "platform/base/inotifier.h"
#include "platform/base/iobserver.h"
#include "platform/base/istring.h"
#include "repository/arepositorysettings.h"

class ACatalog;
class AFtpSession;
class AFtpLogonParameters;

// The version of the repository list file being read; the list file reader
// sets it from the file's header before it reads the records.
extern int repositoryFileVersion;

class ARepository : public INotifier, public IObserver {
public:
  enum hostTypeEnum : unsigned char { DPX = 1, Tarn = 2, HaldenQuellix = 3, UNIX = 4, PC = 5 };
  enum accessMethodEnum : unsigned char { FTP = 0, LOCAL = 1 };
  enum fileTypeEnum : unsigned char { Default = 0, Book = 1, BKShelf = 2, BKLShelf = 3 };
  using SettingsSet = std::vector<std::unique_ptr<ARepositorySettings>>;
  using CommandList = std::vector<IString>;

  ARepository();
  // Takes a new index, then assigns itself from other (so it ends with
  // other's index).
  explicit ARepository(ARepository *other);
  ~ARepository() override;
  ARepository(const ARepository &) = delete;
  ARepository &operator=(const ARepository &) = delete;
  // Copies the stored values, the password-verified flag and the settings;
  // the catalogue, its file date and the site-command list stay; both
  // command lists are reset to their defaults.
  ARepository &operator=(ARepository *source);

  virtual void initializePart();
  IObserver &dispatchNotificationEvent(const INotificationEvent &) override { return *this; }

  // Virtual setters, in the order the wizard and the record reader know.
  virtual void setCatalogValid(int value) { catalogValid_ = value; }
  virtual void setHostType(hostTypeEnum value) { hostType_ = value; }
  virtual void setAccessMethod(accessMethodEnum value) { accessMethod_ = value; }
  virtual void setFtpHost(const IString &value);
  virtual void setFtpUserid(const IString &value);
  virtual void setFtpPassword(const IString &value);
  virtual void setFtpAccount(const IString &value);
  virtual void setFtpPort(const IString &value);
  virtual void setFtpPasswordVerified(int value) { ftpPasswordVerified_ = value; }
  virtual void setFtpSavePassword(int value) { ftpSavePassword_ = value; }
  virtual void setSoftcopyDirectories(const IString &value);
  virtual void setShelvesDirectories(const IString &value);
  virtual void setTitle(const IString &value);
  virtual void setSetupComplete(int value) { setupComplete_ = value; }
  virtual void setUsingCache(int value) { usingCache_ = value; }
  virtual IString encodeText(const IString &text);
  virtual IString decodeText(const IString &text);
  virtual void setNewRepository(int value) { newRepository_ = value; }
  virtual int isNewRepository() { return newRepository_; }
  virtual void setCatalogFileDate(FILETIME value) { catalogFileDate_ = value; }
  virtual FILETIME *catalogFileDate() { return &catalogFileDate_; }
  virtual int readSettingsForFileTypes(std::istream &in, ARepositorySettings *settings, const IString &index);
  virtual int writeSettingsForFileTypes(std::ostream &out, ARepositorySettings *settings);
  virtual CommandList &ftpSiteCommands(fileTypeEnum type);
  virtual CommandList &ftpOneTimeCommands() { return oneTimeCommands_; }
  virtual CommandList &ftpEveryTimeCommands() { return everyTimeCommands_; }
  virtual IString bklShelfName();
  virtual IString blkSize(fileTypeEnum type);
  virtual IString directories(fileTypeEnum type);
  virtual ARepositorySettings *getARepositorySettingsObjectByType(fileTypeEnum type);
  virtual SettingsSet &repositorySettingsSet() { return settings_; }

  int index() const { return index_; }
  void setIndex(int value) { index_ = value; }
  int catalogValid() const { return catalogValid_; }
  hostTypeEnum hostType() const { return hostType_; }
  accessMethodEnum accessMethod() const { return accessMethod_; }
  IString ftpHost() const { return ftpHost_; }
  IString ftpUserid() const { return ftpUserid_; }
  IString ftpPassword() const { return ftpPassword_; }
  IString ftpAccount() const { return ftpAccount_; }
  IString ftpPort() const { return ftpPort_; }
  IString softcopyDirectories() const { return softcopyDirectories_; }
  IString shelvesDirectories() const { return shelvesDirectories_; }
  IString title() const { return title_; }
  int ftpPasswordVerified() const { return ftpPasswordVerified_; }
  int ftpSavePassword() const { return ftpSavePassword_; }
  int usingCache() const { return usingCache_; }
  int isSetupComplete() const { return setupComplete_; }
  ACatalog *catalog() const { return catalog_; }
  // Stores the pointer only; the caller deletes a catalogue it replaces.
  void setCatalog(ACatalog *value) { catalog_ = value; }

  // Sets the counter to n when n is 0 or above the counter.
  static void resetIndexCounter(int n);
  static int indexCounter();

  // The work directory, the title in its file-name form, a blank and the
  // index; the catalogue file is the same followed by ".CAT".
  AVaskDirectory cacheDirectory() const;
  IString catalogFilename() const;
  // The title with "/" and control characters made "_", for file names.
  static IString fileNameFormOf(const IString &title);

  // The record in the repository list file: write appends it (always 0);
  // read takes the next one into this definition: 0, 3 no line, 4 invalid.
  int write(std::ostream &out);
  int read(std::istream &in);
  // The field encoding's decoder: false when text is not made of groups of
  // four hexadecimal digits.
  static bool decodeField(const IString &text, IString &decoded);

  // Host connection: 0 ready, 1 failed (the user has seen why; with
  // showFailure false the caller shows it, the reason being in the
  // session's message buffer), -1 the user cancelled the logon window.
  int openFtpConnection(AFtpSession *session, bool showFailure = true);
  void saveLogonParameters(AFtpLogonParameters *logon);

private:
  void setDefaults();
  void resetCommandLists();

  static int indexCounter_;

  hostTypeEnum hostType_ = DPX;
  accessMethodEnum accessMethod_ = FTP;
  int catalogValid_ = 0;
  IString ftpHost_;
  IString ftpUserid_;
  IString ftpPassword_;
  IString ftpAccount_;
  IString ftpPort_;
  int ftpPasswordVerified_ = 0;
  int ftpSavePassword_ = 0;
  int index_ = 0;
  IString softcopyDirectories_;
  IString shelvesDirectories_;
  IString title_;
  int newRepository_ = 1;
  ACatalog *catalog_ = nullptr;
  int setupComplete_ = 0;
  int usingCache_ = 1;
  FILETIME catalogFileDate_;
  CommandList siteCommands_;
  CommandList oneTimeCommands_;
  CommandList everyTimeCommands_;
  SettingsSet settings_;
};
