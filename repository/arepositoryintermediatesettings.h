#pragma once

// ARepositoryIntermediateSettings: the set-up wizard's working copy of a
// definition. It keeps the wizard's host type and access method apart from
// the inherited ones, and the directories typed for each kind of repository,
// so switching the host type in the wizard loses nothing.

#include "repository/arepository.h"

class ARepositoryIntermediateSettings : public ARepository {
public:
  // A copy of repository (same index) with the six directory texts empty.
  explicit ARepositoryIntermediateSettings(ARepository *repository);
  ~ARepositoryIntermediateSettings() override;

  hostTypeEnum hostType() const { return ownHostType_; }
  accessMethodEnum accessMethod() const { return ownAccessMethod_; }
  void setHostType(hostTypeEnum value) override { ownHostType_ = value; }
  void setAccessMethod(accessMethodEnum value) override { ownAccessMethod_ = value; }

  virtual void setPCShelvesDirectories(const IString &value) { pcShelvesDirectories_ = IString::stripBlanks(value); }
  virtual void setPCSoftcopyDirectories(const IString &value) { pcSoftcopyDirectories_ = IString::stripBlanks(value); }
  virtual void setHALDENZUSoftcopyDirectories(const IString &value) { haldenZUSoftcopyDirectories_ = IString::stripBlanks(value); }
  virtual void setHALDENZUShelvesDirectories(const IString &value) { haldenZUShelvesDirectories_ = IString::stripBlanks(value); }
  virtual void setHALDENSoftcopyDirectories(const IString &value) { haldenSoftcopyDirectories_ = IString::stripBlanks(value); }
  virtual void setHALDENShelvesDirectories(const IString &value) { haldenShelvesDirectories_ = IString::stripBlanks(value); }

  IString pcSoftcopyDirectories() const { return pcSoftcopyDirectories_; }
  IString pcShelvesDirectories() const { return pcShelvesDirectories_; }
  IString haldenZUSoftcopyDirectories() const { return haldenZUSoftcopyDirectories_; }
  IString haldenZUShelvesDirectories() const { return haldenZUShelvesDirectories_; }
  IString haldenSoftcopyDirectories() const { return haldenSoftcopyDirectories_; }
  IString haldenShelvesDirectories() const { return haldenShelvesDirectories_; }

private:
  hostTypeEnum ownHostType_ = DPX;
  accessMethodEnum ownAccessMethod_ = FTP;
  IString pcSoftcopyDirectories_;
  IString pcShelvesDirectories_;
  IString haldenZUSoftcopyDirectories_;
  IString haldenZUShelvesDirectories_;
  IString haldenSoftcopyDirectories_;
  IString haldenShelvesDirectories_;
};
