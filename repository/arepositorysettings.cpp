/*
 * Holds the copying and the type names of one file type's settings. Copies take a pointer and go
 * through the virtual setters.
 */
#include "repository/arepositorysettings.h"

ARepositorySettings::ARepositorySettings(fileTypeEnum fileType) : fileType_(fileType) {}

// The assignment fills the strings, which start empty; other must not be null, as it is read at
// once.
ARepositorySettings::ARepositorySettings(ARepositorySettings *other) : fileType_(other->fileType())
{
  *this = other;
}

ARepositorySettings::~ARepositorySettings() = default;

ARepositorySettings &ARepositorySettings::operator=(ARepositorySettings *other)
{
  if (other == this) return *this;
  // A new field needs its line here, or copies lose it.
  setFileType(other->fileType());
  setDataClass(other->dataClass());
  setMgmtClass(other->mgmtClass());
  setStorClass(other->storClass());
  setUnit(other->unit());
  setVolume(other->volume());
  setSiteCommands(other->siteCommands());
  setHLQS(other->HLQS());
  setHLQ(other->HLQ());
  setBklShelfName(other->bklShelfName());
  setBLKSize(other->blkSize());
  return *this;
}

const char *ARepositorySettings::typeName(fileTypeEnum type)
{
  switch (type) {
  case Book: return "Book";
  case BKShelf: return "BKShelf";
  case BKLShelf: return "BKLShelf";
  default: return "Default";
  }
}
