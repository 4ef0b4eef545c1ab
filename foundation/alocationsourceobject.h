#pragma once

// ALocationSourceObject: what the source location window edits: where the
// softcopy to install comes from. A plain value owned by its creator.

#include "foundation/avaskdirectory.h"

class ALocationSourceObject {
public:
  ALocationSourceObject();
  ~ALocationSourceObject();

  // The members themselves, read and assigned through these.
  AVaskDirectory &directoryDescriptor() { return descriptor_; }
  AVaskDirectory &directorySource() { return source_; }
  // Blank-separated internet site addresses, the one in use first.
  AVaskDirectory &directoryInternetAddress() { return internetAddress_; }

  ALocationSourceObject &setUsingInternet(int usingInternet);
  int usingInternet() const { return usingInternet_; }

private:
  AVaskDirectory descriptor_;
  AVaskDirectory source_;
  AVaskDirectory internetAddress_;
  int usingInternet_ = 0;
};
