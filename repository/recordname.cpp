#include "repository/recordname.h"

#include <limits>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

namespace kvt::catalog {

namespace {

// The directory and type texts of every record made: never freed, as
// records of earlier catalogues may still point at them; a process meets
// few.
const std::string *intern(std::string_view text)
{
  // Records come in runs of one directory and a few types: the last texts
  // found on this thread are tried before the lock is taken.
  constexpr std::size_t kRecent = 4;
  thread_local const std::string *recent[kRecent] = {};
  thread_local std::size_t next = 0;
  for (const std::string *known : recent)
    if (known && *known == text)
      return known;
  static std::mutex lock;
  static auto *const texts = new std::unordered_set<std::string>();
  std::lock_guard hold(lock);
  const std::string *found = &*texts->emplace(text).first;
  recent[next] = found;
  next = (next + 1) % kRecent;
  return found;
}

}  // namespace

void CompactText::make(std::string_view text)
{
  if (text.size() <= kInline) {
    std::memcpy(bytes_, text.data(), text.size());
    setInline(text.size());
    return;
  }
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("CompactText: text too long");
  const auto size = static_cast<std::uint32_t>(text.size());
  char *bytes = new char[size];
  std::memcpy(bytes, text.data(), size);
  std::memcpy(bytes_, &bytes, sizeof bytes);
  std::memcpy(bytes_ + sizeof bytes, &size, sizeof size);
  bytes_[kInline] = static_cast<char>(kOnHeap);
}

void CompactText::release() noexcept
{
  if (!onHeap()) return;
  char *bytes;
  std::memcpy(&bytes, bytes_, sizeof bytes);
  delete[] bytes;
  setInline(0);
}

void CompactText::assign(std::string_view text)
{
  // Made before the old text goes: text may be part of it.
  CompactText made(text);
  *this = std::move(made);
}

void RecordName::assign(std::string_view text)
{
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) {
    directory_ = nullptr;
    leaf_.assign(text);
    return;
  }
  directory_ = intern(text.substr(0, slash + 1));
  text.remove_prefix(slash + 1);
  leaf_.assign(text);
}

void FileTypes::assign(std::string_view pc, std::string_view host)
{
  assign(Pair{pc.empty() ? nullptr : intern(pc), host.empty() ? nullptr : intern(host)});
}

void FileTypes::setPc(std::string_view pc)
{
  assign(Pair{pc.empty() ? nullptr : intern(pc), pair_ ? pair_->host : nullptr});
}

void FileTypes::setHost(std::string_view host)
{
  assign(Pair{pair_ ? pair_->pc : nullptr, host.empty() ? nullptr : intern(host)});
}

void FileTypes::assign(const Pair &wanted)
{
  if (!wanted.pc && !wanted.host) {
    pair_ = nullptr;
    return;
  }
  // As intern: the pairs last found on this thread first.
  constexpr std::size_t kRecent = 4;
  thread_local const Pair *recent[kRecent] = {};
  thread_local std::size_t next = 0;
  for (const Pair *known : recent)
    if (known && known->pc == wanted.pc && known->host == wanted.host) {
      pair_ = known;
      return;
    }
  struct Hash {
    std::size_t operator()(const Pair &p) const
    {
      return std::hash<const void *>()(p.pc) * 31 + std::hash<const void *>()(p.host);
    }
  };
  struct Equal {
    bool operator()(const Pair &a, const Pair &b) const { return a.pc == b.pc && a.host == b.host; }
  };
  static std::mutex lock;
  static auto *const pairs = new std::unordered_set<Pair, Hash, Equal>();
  std::lock_guard hold(lock);
  pair_ = &*pairs->insert(wanted).first;
  recent[next] = pair_;
  next = (next + 1) % kRecent;
}

IString RecordName::text() const
{
  if (!directory_)
    return leaf_.text();
  std::string joined;
  appendTo(joined);
  return IString(std::move(joined));
}

void RecordName::appendTo(std::string &out) const
{
  if (directory_) {
    out.reserve(out.size() + directory_->size() + leaf_.view().size());
    out += *directory_;
  }
  out += leaf_.view();
}

}  // namespace kvt::catalog
