#pragma once
// mDetailsWin: the modal details of the repository or of the object chosen
// on the notebook's page shown, one label and value per line; it changes
// nothing. The line texts are worked out apart from the window.

#include <map>

#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"

class ACatalog;
class ACatalogFileObject;
class ACatalogGroupObject;
class ARepository;
class IMultiCellCanvas;
class IPushButton;
class ISetCanvas;
class IStaticText;

namespace kvt::maintenance {

enum class DetailsMode { repository, shelf, file, missing };
// The lines by grid row; values lose apostrophes at their ends.
std::map<int, IString> repositoryLines(const ARepository &repository);
std::map<int, IString> shelfLines(const ACatalogGroupObject &shelf);
std::map<int, IString> fileLines(const ACatalogFileObject &file, const IString &orderNumber);
std::map<int, IString> missingLines(const ACatalogFileObject &file, const IString &orderNumber);
// The shelf's index file name: "N/A", the last "BKI" it lists, or the last
// missing one followed by " (Missing)".
IString indexName(const ACatalogGroupObject &shelf);
// From the cached shelf files: the order number of a missing file in the
// shelf that misses it, or of a file in the first shelf that lists it;
// "Unknown" otherwise.
IString orderNumberOfMissing(const ACatalog &catalog, const ACatalogFileObject &file);
IString orderNumberOf(const ACatalog &catalog, const IString &fileName);

}  // namespace kvt::maintenance

class mDetailsWin : public IFrameWindow, public ICommandHandler {
public:
  enum : unsigned long { closeOffset = 6, buttonCanvasOffset = 7 };
  // pageShown: the notebook's page (1 shelves, 2 files); catalog may be null.
  mDetailsWin(ACatalog *catalog, int pageShown, IWindow *owner, int repositoryMode, ACatalogGroupObject *shelf,
              ACatalogFileObject *file, const char *title, unsigned long id, IWindow *parent,
              const IRectangle &framing, const IFrameWindow::Style &style);
  ~mDetailsWin() override;
  mDetailsWin(const mDetailsWin &) = delete;
  mDetailsWin &operator=(const mDetailsWin &) = delete;

  static IRectangle defaultFramingSpec();
  static IFrameWindow::Style defaultStyle();
  static IString defaultTitle() { return "Details Window"; }

  virtual mDetailsWin &initializePart();
  kvt::maintenance::DetailsMode mode() const { return mode_; }
  // The text shown in a grid row ("" when none).
  IString lineText(int row) const;

protected:
  bool command(ICommandEvent &event) override;

private:
  kvt::maintenance::DetailsMode mode_;
  IMultiCellCanvas *canvas_ = nullptr;
  ISetCanvas *buttonCanvas_ = nullptr;
  IPushButton *close_ = nullptr;
  std::map<int, IStaticText *> lines_;
  std::map<int, IString> texts_;
};
