#pragma once

// ALeafmarkBook: one book of a Leafmark shelf file.

#include "platform/base/idate.h"
#include "platform/base/istring.h"

class ALeafmarkBook {
public:
  ALeafmarkBook();  // dated today, included, data set name "''"
  explicit ALeafmarkBook(const IDate &date);

  IDate date() const { return date_; }
  IString dsn() const { return dsn_; }
  IString fileName() const { return fileName_; }
  int included() const { return included_; }
  IString orderNumber() const { return orderNumber_; }
  IString title() const { return title_; }
  IString time() const { return time_; }

  void setDate(const IDate &date) { date_ = date; }
  // From a "%m/%d/%y" text; years below 80 are 20yy.
  void setDate(const IString &mmddyy);
  // Held in upper case between apostrophes: "'HLQ.BOOK'"; "" gives "''".
  void setDsn(const IString &dsn);
  void setFileName(const IString &fileName);  // held in upper case
  void setIncluded(int included) { included_ = included; }
  void setOrderNumber(const IString &orderNumber) { orderNumber_ = orderNumber; }
  void setTitle(const IString &title) { title_ = title; }
  void setTime(const IString &time) { time_ = time; }

private:
  IDate date_;
  IString dsn_{"''"};
  IString fileName_;
  int included_ = 1;
  IString orderNumber_;
  IString title_;
  IString time_;
};

// Shared by the book and the shelf: the date of a "%m/%d/%y" text (month in
// columns 1-2, day in 4-5, year in 7-8), and a data set name in the held form.
IDate leafmarkDate(const IString &mmddyy);
IString leafmarkDsn(const IString &dsn);
