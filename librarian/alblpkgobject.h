#pragma once

// ALblPkgObject: one entry of the label-package list: the volume label of a
// product's CD and the name, number and date of its package.

#include "platform/base/istring.h"

class ALblPkgObject {
public:
  ALblPkgObject() = default;

  void setLabel(IString label) { label_ = std::move(label); }
  void setName(IString name) { name_ = std::move(name); }
  void setNumber(IString number) { number_ = std::move(number); }
  void setDate(IString date) { date_ = std::move(date); }
  IString getLabel() const { return label_; }
  IString getName() const { return name_; }
  IString getNumber() const { return number_; }
  IString getDate() const { return date_; }

private:
  IString label_;
  IString name_;
  IString number_;
  IString date_;
};
