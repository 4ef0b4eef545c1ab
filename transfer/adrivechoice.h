#pragma once

// ADriveChoice: the drive that the user set in the drive space window: its
// mount point, its free megabytes as listed and its volume label. Created
// empty by the caller, filled by Set.

#include "foundation/avaskdirectory.h"
#include "platform/base/istring.h"

class ADriveChoice {
public:
  AVaskDirectory directory() const { return directory_; }
  void setDirectory(const IString &text) { directory_.setText(text); }
  long long freeMegabytes() const { return freeMegabytes_; }
  void setFreeMegabytes(long long megabytes) { freeMegabytes_ = megabytes; }
  IString volumeLabel() const { return volumeLabel_; }
  void setVolumeLabel(const IString &label) { volumeLabel_ = label; }

private:
  AVaskDirectory directory_;
  long long freeMegabytes_ = 0;
  IString volumeLabel_;
};
