#include "repository/arepositoryintermediatesettings.h"

ARepositoryIntermediateSettings::ARepositoryIntermediateSettings(ARepository *repository) : ARepository(repository)
{
  // The base's assignment ran before this object's overrides existed, so it
  // set the inherited pair; the wizard fills its own pair before use.
  setPCSoftcopyDirectories("");
  setPCShelvesDirectories("");
  setHALDENZUSoftcopyDirectories("");
  setHALDENZUShelvesDirectories("");
  setHALDENSoftcopyDirectories("");
  setHALDENShelvesDirectories("");
}

ARepositoryIntermediateSettings::~ARepositoryIntermediateSettings() = default;
