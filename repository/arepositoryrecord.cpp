// The record of a definition in the repository list file.
#include <string>

#include "repository/acatalogreadobject.h"
#include "repository/arepository.h"
#include "foundation/savedpasswords.h"

namespace {

// Added to each 16-bit pair of bytes; UTF-8 never holds the bytes FE and FF,
// so every pair stays within four hexadecimal digits.
constexpr unsigned kEncodingOffset = 0x0101;

const char kLineEnd[] = "\r\n";

// CR LF, and a lone CR or LF, become "~#" so that a value stays on its line.
IString toOneLine(const IString &text)
{
  const std::string &in = text.str();
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') {
      out += "~#";
      // The LF of a pair is skipped, so that CR LF gives one mark and not two: "a", CR, LF, "b"
      // becomes "a~#b".
      ++i;
    } else if (in[i] == '\r' || in[i] == '\n') {
      out += "~#";
    } else {
      out += in[i];
    }
  }
  return out;
}

// Each mark comes back as CR LF, so a value stored with a lone CR or LF is read back with CR LF in
// its place.
IString fromOneLine(const IString &text)
{
  IString out = text;
  out.change("~#", "\r\n");
  return out;
}

bool isNumber(const IString &text) { return !text.isEmpty() && text.isDigits(); }

} // namespace

// Takes two bytes at a time, high byte first, and writes their offset sum as four upper-case
// hexadecimal digits: "AB" is 4142, plus 0101 gives "4243". An empty text gives an empty field.
IString ARepository::encodeText(const IString &text)
{
  static const char digits[] = "0123456789ABCDEF";
  const std::string &in = text.str();
  std::string out;
  out.reserve((in.size() + 1) * 2);
  for (std::size_t i = 0; i < in.size(); i += 2) {
    unsigned high = static_cast<unsigned char>(in[i]);
    // An odd last byte is paired with a blank: "A" becomes 4120 + 0101 = "4221" and decodes to "A"
    // with a blank after it. Readers of such a field have to allow for that blank.
    unsigned low = i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) : ' ';
    unsigned value = ((high << 8) | low) + kEncodingOffset;
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
  }
  return out;
}

// Undoes encodeText. False means a length that is no multiple of four, a character that is no
// hexadecimal digit, or a group below the offset; decoded is then empty, as it is filled only at
// the end. An empty field is valid and decodes to an empty text.
bool ARepository::decodeField(const IString &text, IString &decoded)
{
  const std::string &in = text.str();
  decoded = "";
  if (in.size() % 4 != 0) return false;
  std::string out;
  out.reserve(in.size() / 2);
  for (std::size_t i = 0; i < in.size(); i += 4) {
    unsigned value = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
      char c = in[k];
      unsigned digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else return false;
      value = value * 16 + digit;
    }
    // The subtraction is unsigned: a group such as "0100" would wrap round to a huge value and
    // yield wrong bytes.
    if (value < kEncodingOffset) return false;
    value -= kEncodingOffset;
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
  }
  decoded = IString(out.data(), out.size());
  return true;
}

// An invalid field and an empty one both give an empty text here; read() calls decodeField
// instead, since it must refuse the invalid one.
IString ARepository::decodeText(const IString &text)
{
  IString decoded;
  return decodeField(text, decoded) ? decoded : IString();
}

// The lines go out in the order in which read() asks for them, so a change here needs the same
// change there. The result is always 0; writeFile finds a failed output by testing the stream
// after the last definition.
int ARepository::write(std::ostream &out)
{
  const std::string prefix = "[R " + IString(index_).str() + " ";
  auto line = [&](const char *code, const IString &value) {
    out << prefix << code << "]" << value.str() << kLineEnd;
  };
  line("01", IString(index_));
  line("02", encodeText(title_));
  line("03", IString(unsigned(accessMethod_)));
  line("04", IString(unsigned(hostType_)));
  line("05", encodeText(ftpHost_));
  line("06", encodeText(ftpUserid_));
  // The password never stands in the shared file: a saved one goes to this
  // user's own store.
  line("07", "");
  line("08", IString(ftpSavePassword_ ? 1 : 0));
  line("09", encodeText(ftpAccount_));
  line("10", encodeText(ftpPort_));
  // Directory lists are written as plain text, not encoded, so their line breaks must be folded to
  // keep one line for each code.
  line("11", toOneLine(softcopyDirectories_));
  line("12", toOneLine(shelvesDirectories_));
  if (hostType_ == DPX)
    for (auto &settings : settings_) writeSettingsForFileTypes(out, settings.get());
  return 0;
}

int ARepository::writeSettingsForFileTypes(std::ostream &out, ARepositorySettings *settings)
{
  // This changes the definition in memory too, not just the line written.
  if (settings->fileType() == ARepositorySettings::BKLShelf) settings->setBLKSize("8000");
  const std::string prefix = "[R " + IString(index_).str() + " ";
  auto line = [&](const char *code, const IString &value) {
    out << prefix << code << "]" << toOneLine(value).str() << kLineEnd;
  };
  line("15", IString(unsigned(settings->fileType())));
  line("16", settings->dataClass());
  line("17", settings->mgmtClass());
  line("18", settings->storClass());
  line("19", settings->unit());
  line("20", settings->volume());
  line("21", settings->siteCommands());
  line("22", settings->HLQS());
  line("23", settings->HLQ());
  line("24", settings->bklShelfName());
  line("25", settings->blkSize());
  return 0;
}

// Gives 0, the code of the line reader that failed, or 4 for a value that is not valid. Fields are
// set as their lines are read, so after a failure the object is partly filled; readDefinitions
// drops such a definition. repositoryFileVersion must be set from the header beforehand, because
// it decides which lines are expected.
int ARepository::read(std::istream &in)
{
  // The index is known only from the first line, so that line is read with "0" and the later ones
  // with the index it gave.
  IString indexText = "0";
  IString value;
  auto next = [&](const char *code) {
    ACatalogReadObject reader("R ", indexText, code);
    int rc = reader.read(in);
    value = reader.value();
    return rc;
  };
  auto decoded = [&](IString &out) { return decodeField(value, out); };
  int rc;
  IString text;

  if ((rc = next("01"))) return rc;
  if (!isNumber(value)) return 4;
  setIndex(static_cast<int>(value.asInt()));
  resetIndexCounter(index_);
  indexText = value;

  if ((rc = next("02"))) return rc;
  if (!decoded(text)) return 4;
  if (!IString::stripBlanks(text).isEmpty()) setTitle(text);

  if ((rc = next("03"))) return rc;
  // The length is tested before the conversion, so that a long run of digits cannot overflow; nine
  // digits fit in 32 bits.
  if (!isNumber(value) || value.length() > 9 || value.asInt() >= 2) return 4;
  setAccessMethod(static_cast<accessMethodEnum>(value.asInt()));

  if ((rc = next("04"))) return rc;
  if (!isNumber(value) || value.length() > 9 || value.asInt() >= 6) return 4;
  setHostType(static_cast<hostTypeEnum>(value.asInt()));

  // Host and user id are required of an FTP definition.
  for (const char *code : {"05", "06"}) {
    if ((rc = next(code))) return rc;
    if (!decoded(text)) return 4;
    if (!IString::stripBlanks(text).isEmpty()) {
      if (code[1] == '5') setFtpHost(text);
      else setFtpUserid(text);
    } else if (ARepository::accessMethod() == FTP) {
      return 4;
    }
  }

  // Files of earlier versions may carry a password here.
  if ((rc = next("07"))) return rc;
  if (!decoded(text)) return 4;
  IString filePassword = IString::stripBlanks(text);

  if ((rc = next("08"))) return rc;
  if (value != "0" && value != "1") return 4;
  setFtpSavePassword(value == "1");

  if ((rc = next("09"))) return rc;
  if (!decoded(text)) return 4;
  if (!IString::stripBlanks(text).isEmpty()) setFtpAccount(text);

  if ((rc = next("10"))) return rc;
  if (!decoded(text)) return 4;
  // Without this, a port of odd length such as "123" would come back with its padding blank and
  // fail the digit test.
  text = IString::stripBlanks(text);
  if (!text.isEmpty() && !text.isDigits()) return 4;
  setFtpPort(text);

  if (ftpSavePassword_) {
    if (auto saved = savedFtpPassword(ftpHost_, ftpPort_, ftpUserid_)) setFtpPassword(*saved);
    else if (!filePassword.isEmpty()) setFtpPassword(filePassword);
  } else if (!filePassword.isEmpty()) {
    setFtpPassword(filePassword);
  }

  if ((rc = next("11"))) return rc;
  setSoftcopyDirectories(fromOneLine(value));
  if ((rc = next("12"))) return rc;
  setShelvesDirectories(fromOneLine(value));

  IString bklQualifier;
  // Files below version 3 have two more lines. The value of 13 is kept for the settings below; 14
  // is read only to move past it.
  if (repositoryFileVersion < 3) {
    if ((rc = next("13"))) return rc;
    bklQualifier = value;
    if ((rc = next("14"))) return rc;
  }

  if (repositoryFileVersion == 3 && ARepository::hostType() == DPX) {
    for (auto &settings : settings_)
      if ((rc = readSettingsForFileTypes(in, settings.get(), indexText))) return rc;
  }

  if (repositoryFileVersion < 3 && ARepository::hostType() == DPX) {
    if (auto *book = getARepositorySettingsObjectByType(Book)) {
      book->setBLKSize("24576 (3390 half track)");
      book->setHLQS(softcopyDirectories_);
    }
    if (auto *shelf = getARepositorySettingsObjectByType(BKShelf)) {
      shelf->setBLKSize("8200 (3390)");
      shelf->setHLQS(softcopyDirectories_);
    }
    if (auto *list = getARepositorySettingsObjectByType(BKLShelf)) {
      list->setBLKSize("8000");
      list->setHLQ(bklQualifier);
      list->setBklShelfName("KVTMGMT.BKLSHELF");
    }
  }
  return 0;
}

int ARepository::readSettingsForFileTypes(std::istream &in, ARepositorySettings *settings, const IString &index)
{
  IString value;
  auto next = [&](const char *code) {
    ACatalogReadObject reader("R ", index, code);
    int rc = reader.read(in);
    value = fromOneLine(reader.value());
    return rc;
  };
  int rc;
  if ((rc = next("15"))) return rc;
  // The type may stand as a name as well as a number; a name is turned into its number first, so
  // that one conversion serves both.
  for (unsigned type = 0; type < 4; ++type)
    if (value == ARepositorySettings::typeName(static_cast<ARepositorySettings::fileTypeEnum>(type)))
      value = IString(type);
  // Text that is neither a type name nor digits counts as type 0 and does not fail the read.
  settings->setFileType(static_cast<ARepositorySettings::fileTypeEnum>(value.isDigits() ? value.asInt() : 0));
  void (ARepositorySettings::*setters[])(const IString &) = {
      &ARepositorySettings::setDataClass, &ARepositorySettings::setMgmtClass, &ARepositorySettings::setStorClass,
      &ARepositorySettings::setUnit,      &ARepositorySettings::setVolume,    &ARepositorySettings::setSiteCommands,
      &ARepositorySettings::setHLQS,      &ARepositorySettings::setHLQ,       &ARepositorySettings::setBklShelfName,
      &ARepositorySettings::setBLKSize};
  const char *codes[] = {"16", "17", "18", "19", "20", "21", "22", "23", "24", "25"};
  for (int i = 0; i < 10; ++i) {
    if ((rc = next(codes[i]))) return rc;
    (settings->*setters[i])(value);
  }
  return 0;
}
