#pragma once
// MExceptionFile: the exception lists. The master list "mastexcp.fil" in the
// profile's work directory is read by the constructor; read() adds the
// media lists ("*.exc" in VASK/EXCEPT under the CD directory, any case);
// combine() merges them into the master list, rewrites the master file
// (atomically, CR LF lines) and makes the result set.
//
// The three sets belong to this object; a caller that keeps one beyond its
// life takes it with the take... functions.
#include <memory>
#include <string>
#include <vector>

#include "platform/base/istring.h"
#include "repository/listobject.h"

class MExceptionFile {
public:
  static constexpr const char *masterFileLeafName = "mastexcp.fil";

  // The argument is not used.
  explicit MExceptionFile(const IString &unused = IString(" "));
  virtual ~MExceptionFile();
  MExceptionFile(const MExceptionFile &) = delete;
  MExceptionFile &operator=(const MExceptionFile &) = delete;

  // Reads the media lists into the media set; always 1.
  virtual int read();
  // Merges the media set into the master list, rewrites the master file and
  // fills the result set; today is the day number the new entries get. A
  // master file that cannot be read or written is named in a message with
  // the reason, and masterWritten() is false.
  virtual void combine();
  void combine(unsigned long today);

  void setCDFileNames(const IString &unused = IString());
  IString CDFileNames() const { return cdFileNames_; }
  IString masterFileName() const { return masterFileName_; }
  int masterRead() const { return masterRead_; }
  // False when the last combine could not write the master file, or left
  // it alone because it is there but could not be read.
  bool masterWritten() const { return masterWritten_; }
  // Why a master file that is there could not be read (not a regular file,
  // beyond the bounds of any real list, a system error); empty otherwise.
  const std::string &masterFailure() const { return masterFailure_; }

  ListObjectSet *fileListSet() const { return master_.get(); }
  ListObjectSet *cdFileSet() const { return media_.get(); }
  ListObjectSet *exceptionFileSet() const { return result_.get(); }
  std::unique_ptr<ListObjectSet> takeFileListSet() { return std::move(master_); }
  std::unique_ptr<ListObjectSet> takeExceptionFileSet() { return std::move(result_); }

private:
  void readMaster();
  void readMediaList(const std::string &file);
  [[nodiscard]] bool writeMaster() const;

  IString cdFileNames_;
  IString masterFileName_;
  int masterRead_ = 0;
  std::string masterFailure_;
  bool masterWritten_ = true;
  std::unique_ptr<ListObjectSet> master_;
  std::unique_ptr<ListObjectSet> media_;
  std::unique_ptr<ListObjectSet> result_;
};
