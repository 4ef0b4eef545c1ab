#pragma once

// The FTP command lists of a transfer and of one file. The FTP process
// offers them every command it sends for a file; they keep nothing, and
// their queries answer null or 0.

#include "ftp/aftplogonparameters.h"
#include "platform/base/istring.h"

class fileObject;

class AFtpCommandsForAFile {
public:
  explicit AFtpCommandsForAFile(fileObject *file) : file_(file), key_(file) {}
  void addCommand(const IString &) {}
  const void *commands() const { return nullptr; }
  fileObject *getFileObject() const { return file_; }
  fileObject *keyField() const { return key_; }
  void setKeyField(fileObject *key) { key_ = key; }

private:
  fileObject *file_;
  fileObject *key_;
};

class AFtpCommandList {
public:
  explicit AFtpCommandList(AFtpLogonParameters logon) : logon_(std::move(logon)) {}
  void addCommand(fileObject *, const IString &) {}
  void addInitCommand(const IString &) {}
  AFtpCommandsForAFile *fileCommands(fileObject *) { return nullptr; }
  void removeFile(fileObject *) {}
  int write() { return 0; }
  const void *initCommands() const { return nullptr; }
  const void *fileSet() const { return nullptr; }
  const AFtpLogonParameters *logonParameters() const { return nullptr; }

private:
  AFtpLogonParameters logon_;
};
