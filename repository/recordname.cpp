#include "repository/recordname.h"

#include <mutex>
#include <unordered_set>

namespace kvt::catalog {

namespace {

// The directory texts of every record made: never freed, as records of
// earlier catalogues may still point at them; a process meets few.
const std::string *intern(std::string_view directory)
{
  // Records come in runs of one directory: the last text found on this
  // thread is tried before the lock is taken.
  thread_local const std::string *last = nullptr;
  if (last && *last == directory)
    return last;
  static std::mutex lock;
  static auto *const texts = new std::unordered_set<std::string>();
  std::lock_guard hold(lock);
  last = &*texts->emplace(directory).first;
  return last;
}

}  // namespace

void RecordName::assign(std::string_view text)
{
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) {
    directory_ = nullptr;
    leaf_ = IString(text.data(), text.size());
    return;
  }
  directory_ = intern(text.substr(0, slash + 1));
  text.remove_prefix(slash + 1);
  leaf_ = IString(text.data(), text.size());
}

IString RecordName::text() const
{
  if (!directory_)
    return leaf_;
  std::string joined;
  appendTo(joined);
  return IString(std::move(joined));
}

void RecordName::appendTo(std::string &out) const
{
  if (directory_) {
    out.reserve(out.size() + directory_->size() + leaf_.size());
    out += *directory_;
  }
  out += leaf_.str();
}

}  // namespace kvt::catalog
