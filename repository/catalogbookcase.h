#pragma once

// The managed bookshelf list of a data-set repository: one line for each
// shelf of the store, stored as a data set on the repository's host.

#include <string>

class ACatalog;
class IString;

namespace kvt::catalog {

// The list's lines, each ending CR LF.
std::string bookCaseText(const ACatalog &catalog);

class BookCaseUpload {
public:
  explicit BookCaseUpload(ACatalog &catalog) : catalog_(catalog) {}

  // Stores the list on the host: "" when stored (or the user cancelled
  // the logon), else what failed, with the host's command and reply.
  std::string send();
  // send, with what failed shown to the user.
  void sendShown();

private:
  // Stores the list written at local as dataSet in the host's directory:
  // send's answer.
  std::string sendFile(const IString &local, const IString &dataSet, const IString &directory);

  ACatalog &catalog_;
};

}  // namespace kvt::catalog
