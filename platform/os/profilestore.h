// The stored form of a profile: one file per profile name, applications as
// sections, text, integer and binary values under keys.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvt::os {

// Every change is a read-modify-write of the whole file under an advisory
// lock of a side file, written through a temporary file and a rename. So two
// stores in one process, or in two processes, never lose each other's keys,
// and a reader sees either the old or the new file. The file is created
// owner-only (0600) in a folder of the user's own (0700).
// Texts and binary values keep any bytes, zero bytes included.
class ProfileStore {
public:
  enum class Kind { Text, Integer, Binary };
  struct Value {
    Kind kind = Kind::Text;
    std::string bytes;        // Text and Binary
    long long number = 0;     // Integer
    bool operator==(const Value &) const = default;
  };

  // name must be a safe leaf name; otherwise every operation fails with
  // KVT_ERROR_INVALID_NAME.
  explicit ProfileStore(std::string name, std::filesystem::path directory = defaultDirectory());
  ~ProfileStore();
  ProfileStore(const ProfileStore &) = delete;
  ProfileStore &operator=(const ProfileStore &) = delete;

  // $KVT_PROFILE_DIR when set (tests), else the user's config folder.
  static std::filesystem::path defaultDirectory();

  bool isValid() const;
  const std::string &name() const;
  const std::filesystem::path &filePath() const;

  // Reads see the file as it is at the call; an absent file is an empty profile.
  bool containsApplication(std::string_view application) const;
  bool containsKey(std::string_view application, std::string_view key) const;
  std::optional<Value> value(std::string_view application, std::string_view key) const;
  // A text or binary value as its bytes, an integer as its decimal digits.
  std::optional<std::string> text(std::string_view application, std::string_view key) const;
  // An integer value, or a text that is a whole decimal number.
  std::optional<long long> integer(std::string_view application, std::string_view key) const;
  std::vector<std::string> applicationNames() const;
  std::vector<std::string> keyNames(std::string_view application) const;

  // Changes; false with the last-error word set when the file cannot be written.
  bool setValue(std::string_view application, std::string_view key, const Value &value);
  bool setText(std::string_view application, std::string_view key, std::string_view text);
  bool setInteger(std::string_view application, std::string_view key, long long number);
  bool setBinary(std::string_view application, std::string_view key, std::string_view bytes);
  // Several keys of one application in one change: the file gets all of
  // them or, when it cannot be written, none.
  bool setValues(std::string_view application, const std::vector<std::pair<std::string, Value>> &values);
  // Removing what is not there succeeds.
  bool removeKey(std::string_view application, std::string_view key);
  bool removeApplication(std::string_view application);

  // The text form of the file, for tests and tools.
  struct Document;
  static std::string serialise(const Document &document);
  static Document parse(std::string_view text);

private:
  bool modify(const std::function<bool(Document &)> &change);
  std::shared_ptr<const Document> current() const;

  struct Cache;
  std::string name_;
  std::filesystem::path directory_;
  std::filesystem::path file_;
  std::filesystem::path lockFile_;
  bool valid_;
  std::unique_ptr<Cache> cache_;
};

struct ProfileStore::Document {
  struct Entry {
    std::string key;
    Value value;
  };
  struct Application {
    std::string name;
    std::vector<Entry> entries;
  };
  std::vector<Application> applications;

  const Application *find(std::string_view application) const;
  Application *find(std::string_view application);
};

} // namespace kvt::os
