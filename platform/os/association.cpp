/*
 * Turns a file name into the argument vector of the program that shows it. The extension is looked
 * up in the MIME tables on disk, the type goes to xdg-mime for a desktop id, the id is searched as
 * an entry file, and that file's Exec value is split and expanded. Each step returns an empty
 * optional when it finds nothing, and viewerCommand, which chains them, turns any such gap into
 * one error code. No state is kept between calls: tables, entries and environment are read anew
 * each time.
 */
#include "platform/os/association.h"

#include "platform/os/atomicfile.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"

#include <cstdlib>

namespace kvt::os {

namespace fs = std::filesystem;

namespace {

// Changes only A to Z, so the result doesn't depend on the locale and other bytes pass through.
std::string lowerAscii(std::string_view s)
{
  std::string out(s);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Empty parts are kept, so n separators give n + 1 parts and the result is never empty. With "a:"
// the second round starts at 2, equal to the size, and adds the empty last part; this is why the
// loop tests <= and not <.
std::vector<std::string> splitOn(std::string_view text, char separator)
{
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos)
      end = text.size();
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::vector<std::string> lines(const std::string &text)
{
  std::vector<std::string> result = splitOn(text, '\n');
  for (std::string &line : result)
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
  return result;
}

// $XDG_DATA_HOME first, then $XDG_DATA_DIRS, each as the XDG rules default them.
std::vector<fs::path> dataDirectories()
{
  std::vector<fs::path> dirs;
  dirs.push_back(userDataDirectory().parent_path());
  const char *list = std::getenv("XDG_DATA_DIRS");
  // An empty variable counts as unset. The order of the list is the order of precedence, since
  // both searches over these directories stop at the first one with a hit.
  const std::string value = (list && *list) ? list : "/usr/local/share:/usr/share";
  for (const std::string &dir : splitOn(value, ':'))
    if (!dir.empty() && dir.front() == '/')
      dirs.emplace_back(dir);
  return dirs;
}

// The text after the last dot of the file name, as it stands.
std::string extensionOf(std::string_view fileName)
{
  // The folders go first, so that the dot in "/a.d/readme" isn't taken for the start of an
  // extension.
  const size_t slash = fileName.find_last_of('/');
  if (slash != std::string_view::npos)
    fileName.remove_prefix(slash + 1);
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos)
    return {};
  return std::string(fileName.substr(dot + 1));
}

// The general escapes of desktop entry values.
std::string unescapeValue(std::string_view value)
{
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      // This pass runs before splitExec, so a backslash meant for quoting must survive it: \"
      // stays as it is, and four backslashes become two, which splitExec reduces to one inside
      // quotes.
      switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\'; out += value[i]; break;   // left for the quoting rules
      }
      continue;
    }
    out += value[i];
  }
  return out;
}

// Splits an Exec value into arguments by the quoting rules of desktop entries.
std::optional<std::vector<std::string>> splitExec(std::string_view exec)
{
  std::vector<std::string> args;
  std::string current;
  // inArgument is separate from current being empty, so that "" yields an empty argument. Quotes
  // may also open in mid-word: a"b c"d is the single argument ab cd. Outside quotes a backslash is
  // an ordinary character.
  bool inArgument = false, quoted = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size()) {
        current += exec[++i];
      } else {
        current += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (inArgument)
        args.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else if (c == '"') {
      quoted = true;
      inArgument = true;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (quoted)
    return std::nullopt;
  if (inArgument)
    args.push_back(std::move(current));
  return args;
}

// The terminal emulator, with its "-e", that runs a program whose entry
// says Terminal=true: $TERMINAL when set, else the desktop's choice
// (x-terminal-emulator); both take the command after "-e".
std::optional<std::vector<std::string>> terminalCommand()
{
  if (const char *chosen = std::getenv("TERMINAL"); chosen && *chosen) {
    // The variable may carry options of its own, so it is split like an Exec value and only its
    // first word is looked up as a program.
    auto args = splitExec(chosen);
    if (args && !args->empty() && findProgram(args->front())) {
      args->push_back("-e");
      return args;
    }
  }
  if (findProgram("x-terminal-emulator"))
    return std::vector<std::string>{"x-terminal-emulator", "-e"};
  return std::nullopt;
}

} // namespace

std::optional<std::string> mimeTypeForName(std::string_view fileName)
{
  const std::string rawExtension = extensionOf(fileName);
  const std::string extension = lowerAscii(rawExtension);
  if (extension.empty())
    return std::nullopt;
  // globs2 lines: weight:type:glob[:flags]. The heaviest simple "*.ext" glob wins.
  for (const fs::path &dir : dataDirectories()) {
    std::string text;
    if (!readFileContents(dir / "mime" / "globs2", text))
      continue;
    // Starting at -1 lets a glob of weight 0 count. Among equal weights the first line stays, and
    // a match in this directory ends the search even if a later directory holds a heavier one.
    int bestWeight = -1;
    std::string best;
    for (const std::string &line : lines(text)) {
      if (line.empty() || line[0] == '#')
        continue;
      const std::vector<std::string> fields = splitOn(line, ':');
      if (fields.size() < 3 || fields[2].rfind("*.", 0) != 0)
        continue;
      // The rest of the glob is compared with the text after the last dot only, so "*.tar.gz"
      // doesn't match "x.tar.gz", whose extension is "gz".
      const std::string glob = fields[2].substr(2);
      const bool caseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
      const bool matches = caseSensitive ? glob == rawExtension : lowerAscii(glob) == extension;
      if (!matches || glob.find_first_of("*?[") != std::string::npos)
        continue;
      const int weight = std::atoi(fields[0].c_str());
      if (weight > bestWeight) {
        bestWeight = weight;
        best = fields[1];
      }
    }
    if (bestWeight >= 0)
      return best;
  }
  std::string text;
  if (readFileContents("/etc/mime.types", text)) {
    for (const std::string &line : lines(text)) {
      if (line.empty() || line[0] == '#')
        continue;
      std::vector<std::string> words;
      size_t pos = 0;
      while ((pos = line.find_first_not_of(" \t", pos)) != std::string::npos) {
        // For the last word end is npos: substr then takes the rest of the line, and the next
        // search from npos ends the loop.
        const size_t end = line.find_first_of(" \t", pos);
        words.push_back(line.substr(pos, end - pos));
        pos = end;
      }
      for (size_t i = 1; i < words.size(); ++i)
        if (lowerAscii(words[i]) == extension)
          return words[0];
    }
  }
  return std::nullopt;
}

std::optional<std::string> defaultApplicationId(std::string_view mimeType)
{
  const auto result = runProgram({"xdg-mime", "query", "default", std::string(mimeType)});
  if (!result || result->exitCode != 0)
    return std::nullopt;
  // front() needs no check, because lines() returns at least one element even for empty output.
  std::string id = lines(result->output).front();
  id = id.substr(0, id.find(';'));
  while (!id.empty() && (id.back() == ' ' || id.back() == '\t'))
    id.pop_back();
  // The size test comes before substr, which would throw on a shorter id, and it also refuses a
  // bare ".desktop".
  if (!isSafeLeafName(id) || id.size() <= 8 || id.substr(id.size() - 8) != ".desktop")
    return std::nullopt;
  return id;
}

std::optional<fs::path> findDesktopEntry(std::string_view desktopId)
{
  if (!isSafeLeafName(desktopId))
    return std::nullopt;
  // "vendor-app.desktop" may live as "vendor/app.desktop": try the dashes
  // from the left as folder separators.
  std::vector<std::string> candidates{std::string(desktopId)};
  std::string variant(desktopId);
  // Replacements add up from the left: "a-b-c.desktop" also gives "a/b-c.desktop" and
  // "a/b/c.desktop", but not "a-b/c.desktop".
  for (size_t pos = variant.find('-'); pos != std::string::npos; pos = variant.find('-', pos + 1)) {
    variant[pos] = '/';
    candidates.push_back(variant);
  }
  for (const fs::path &dir : dataDirectories()) {
    for (const std::string &candidate : candidates) {
      const fs::path path = dir / "applications" / candidate;
      std::error_code ec;
      if (fs::is_regular_file(path, ec))
        return path;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> desktopEntryCommand(const fs::path &desktopFile,
                                                            const std::string &file)
{
  std::string text;
  if (!readFileContents(desktopFile, text))
    return std::nullopt;
  std::optional<std::string> exec;
  bool inTerminal = false;
  bool inMainGroup = false;
  for (const std::string &line : lines(text)) {
    if (!line.empty() && line[0] == '[') {
      // Other groups, such as those of additional actions, can have an Exec of their own, which
      // must not be taken for the main one.
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup)
      continue;
    for (const std::string_view key : {"Exec", "Terminal"}) {
      if (line.rfind(key, 0) != 0)
        continue;
      // Only spaces may stand between key and "=", which keeps a longer key such as
      // "TerminalOptions" from passing as "Terminal". The first Exec counts, but the last
      // Terminal.
      const size_t eq = line.find('=');
      if (eq == std::string::npos || line.find_first_not_of(" ", key.size()) != eq)
        continue;
      const size_t start = line.find_first_not_of(" ", eq + 1);
      const std::string value = unescapeValue(start == std::string::npos ? "" : std::string_view(line).substr(start));
      if (key == "Exec" && !exec)
        exec = value;
      else if (key == "Terminal")
        inTerminal = value == "true";
    }
  }
  if (!exec)
    return std::nullopt;
  // Splitting comes before the file name is put in, so spaces or quotes in the name can't break it
  // into several arguments.
  const auto args = splitExec(*exec);
  if (!args || args->empty())
    return std::nullopt;
  std::vector<std::string> command;
  bool fileUsed = false;
  for (const std::string &arg : *args) {
    if (arg == "%f" || arg == "%F" || arg == "%u" || arg == "%U") {
      command.push_back(file);
      fileUsed = true;
      continue;
    }
    std::string expanded;
    bool dropped = false;
    for (size_t i = 0; i < arg.size(); ++i) {
      if (arg[i] != '%' || i + 1 == arg.size()) {
        expanded += arg[i];
        continue;
      }
      const char code = arg[++i];
      if (code == '%') {
        expanded += '%';
      } else if (code == 'f' || code == 'u') {
        expanded += file;
        fileUsed = true;
      } else {
        // %i, %c, %k and the deprecated codes carry nothing we pass on.
        dropped = true;
      }
    }
    // An argument that was nothing but dropped codes, such as "%i", vanishes, while one written as
    // "" stays. "--name=%c" becomes "--name=".
    if (!expanded.empty() || !dropped)
      command.push_back(std::move(expanded));
  }
  if (command.empty())
    return std::nullopt;
  if (!fileUsed)
    command.push_back(file);
  if (!inTerminal)
    return command;
  auto terminal = terminalCommand();
  if (!terminal)
    return std::nullopt;
  terminal->insert(terminal->end(), command.begin(), command.end());
  return terminal;
}

std::optional<std::vector<std::string>> viewerCommand(const std::string &file)
{
  const auto noAssociation = [] {
    failWithCode(KVT_ERROR_NO_ASSOCIATION);
    return std::optional<std::vector<std::string>>();
  };
  const auto mimeType = mimeTypeForName(file);
  if (!mimeType)
    return noAssociation();
  // A kind of text without a program of its own (text/markdown) is text:
  // the text/plain program shows it.
  auto id = defaultApplicationId(*mimeType);
  // Asked only when the specific type has no default, so a program chosen for text/markdown still
  // comes before the text/plain one.
  if (!id && mimeType->rfind("text/", 0) == 0)
    id = defaultApplicationId("text/plain");
  if (!id)
    return noAssociation();
  const auto entry = findDesktopEntry(*id);
  if (!entry)
    return noAssociation();
  auto command = desktopEntryCommand(*entry, file);
  if (!command)
    return noAssociation();
  succeed();
  return command;
}

bool openDocument(const std::string &document)
{
  // True tells only that the program was started, not that the document was shown.
  return startDetached({"xdg-open", document}).has_value();
}

} // namespace kvt::os
