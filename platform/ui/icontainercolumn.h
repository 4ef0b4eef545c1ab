#pragma once

// IContainerColumn: one column of a container's details view. It shows a
// text that it takes from each object through a function, under a
// heading; with a store function it may let the user edit that text in
// place. A column belongs to at most one container at a time; the
// container does not own it.

#include "platform/base/ibase.h"
#include "platform/base/istring.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class ICnrCtl;
class ICnrObj;

namespace kvt::ui {
class CnrColumnHost;
}

class IContainerColumn : public IBase {
public:
  using TextFn = std::function<IString(const ICnrObj &)>;
  using StoreFn = std::function<void(ICnrObj &, const IString &)>;

  // What the column's data is: text, or an unsigned number shown as its
  // decimal text (the text search passes over number columns).
  enum class DataStyle { string, number };
  enum class Alignment { left, right, centered };
  enum Separators { noSeparators = 0, horizontalSeparator = 1, verticalSeparator = 2, bothSeparators = 3 };

  explicit IContainerColumn(TextFn text, const IString &heading = IString(), DataStyle style = DataStyle::string,
                            Alignment alignment = Alignment::left);
  IContainerColumn(TextFn text, StoreFn store, const IString &heading = IString(),
                   DataStyle style = DataStyle::string, Alignment alignment = Alignment::left);
  IContainerColumn(const IContainerColumn &) = delete;
  IContainerColumn &operator=(const IContainerColumn &) = delete;
  virtual ~IContainerColumn();

  // A text function from an accessor of a class derived from ICnrObj; an
  // object of another class shows an empty text.
  template <class T, class R>
  static TextFn textOf(R (T::*getter)() const)
  {
    return [getter](const ICnrObj &object) -> IString {
      if (auto *t = dynamic_cast<const T *>(&object))
        return IString((t->*getter)());
      return IString();
    };
  }
  template <class T, class A>
  static StoreFn storeWith(void (T::*setter)(A))
  {
    return [setter](ICnrObj &object, const IString &text) {
      if (auto *t = dynamic_cast<T *>(&object))
        (t->*setter)(text);
    };
  }
  template <class T, class R, class A>
  static StoreFn storeWith(R (T::*setter)(A))
  {
    return [setter](ICnrObj &object, const IString &text) {
      if (auto *t = dynamic_cast<T *>(&object))
        (void)(t->*setter)(text);
    };
  }
  // The object's own icon text.
  static TextFn iconText();
  static StoreFn storeIconText();

  // The text this column shows for the object, read from the object now.
  IString dataAsString(const ICnrObj *object) const;
  bool isString() const { return style_ == DataStyle::string; }
  bool isNumber() const { return style_ == DataStyle::number; }
  DataStyle dataStyle() const { return style_; }
  Alignment alignment() const { return alignment_; }
  IContainerColumn &setAlignment(Alignment alignment);

  IString heading() const;
  IContainerColumn &setHeadingText(const IString &heading);

  IContainerColumn &showSeparators(Separators separators = bothSeparators);
  IContainerColumn &hideSeparators(Separators separators = bothSeparators);
  bool hasHorizontalSeparator() const { return (separators_ & horizontalSeparator) != 0; }
  bool hasVerticalSeparator() const { return (separators_ & verticalSeparator) != 0; }

  // Width in pixels; 0 lets the container choose.
  IContainerColumn &setDisplayWidth(unsigned long width);
  unsigned long displayWidth() const { return width_; }

  // In-place editing; only a column with a store function can allow it.
  IContainerColumn &enableDataUpdate(bool enable = true);
  IContainerColumn &disableDataUpdate() { return enableDataUpdate(false); }
  bool isWriteable() const { return writeable_; }
  // Stores an edited text into the object (nothing without a store function).
  void storeText(ICnrObj &object, const IString &text) const;

  // The container that shows the column, or null.
  ICnrCtl *container() const;

private:
  friend class ICnrCtl;
  void changed();

  TextFn text_;
  StoreFn store_;
  DataStyle style_;
  std::atomic<Alignment> alignment_;
  mutable std::mutex mutex_;
  IString heading_;
  std::atomic<unsigned> separators_{noSeparators};
  std::atomic<unsigned long> width_{0};
  std::atomic<bool> writeable_{false};
  std::atomic<kvt::ui::CnrColumnHost *> host_{nullptr};
};
