#pragma once

// baseObject: the common part of the softcopy objects that a descriptor file
// is read into (files, shelves, products). Every attribute that a view shows
// is held as text, numbers included; the numeric accessors convert back.
// The objects are what the views' containers show: the title is the icon
// text, and the container's details columns read the accessors.

#include "platform/base/inotifier.h"
#include "platform/base/istring.h"
#include "platform/ui/icnrobj.h"

class baseObject : public ICnrObj, public INotifier {
public:
  baseObject(const IString &chgStat, const IString &title, const IString &fileName, const IString &fileType,
             double size, const IString &groupAffiliation, const IString &objectType);
  // Copies every attribute except the sequence numbers and acquired; the
  // copy stands in no container and has no observers.
  baseObject(const baseObject &other);
  baseObject &operator=(const baseObject &) = delete;
  virtual ~baseObject();

  // A new copy made with the copy constructor of the object's own class; a
  // product gives a baseObject with the common attributes. Containers call
  // it for an object that already stands in them.
  baseObject *objectCopy() override;

  virtual baseObject &initializePart();
  // Enables the object's notification; always 1.
  virtual int makeConnections();

  virtual int acquired() const;
  virtual IString chgStat() const;
  virtual IString fileName() const;
  virtual IString fileType() const;
  // The title in lines of at most width characters joined by separator.
  virtual IString formatTitleForOutput(int width, char separator) const;
  virtual IString objectType() const;
  virtual int treeSequenceNumber() const;
  virtual int sequenceNumber() const;
  // The size text read back as megabytes, whatever the decimal point.
  virtual double size() const;
  IString sizeText() const { return size_; }
  virtual IString title() const;
  virtual IString groupAffiliation() const;

  // Called by the container when the object gains or loses its cursor:
  // acquired follows it.
  void handleCursoredChange(ICnrCtl *container, Boolean acquired) override;

  virtual void setAcquired(int acquired);
  virtual void setChgStat(const IString &chgStat);
  virtual void setObjectType(const IString &objectType);
  // Also the icon text.
  virtual void setTitle(const IString &title);
  // Megabytes with two decimals and the national decimal point.
  virtual void setSize(double megabytes);
  virtual void setFileType(const IString &fileType);
  virtual void setFileName(const IString &fileName);
  virtual void setGroupAffiliation(const IString &groupAffiliation);
  virtual void setTreeSequenceNumber(int n);
  virtual void setSequenceNumber(int n);

private:
  IString chgStat_;
  IString fileName_;
  IString fileType_;
  IString groupAffiliation_;
  IString title_;
  IString size_;
  IString objectType_;
  int sequenceNumber_ = 0;
  int treeSequenceNumber_ = 0;
  int acquired_ = 0;
};

// The national date format of the process (aNationalLanguageObject), or the
// default "%m/%d/%Y" when there is none.
IString softcopyDateFormat();
