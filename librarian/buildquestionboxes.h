#pragma once

// The catalogue build's questions (repository/buildquestions.h) as the
// librarian asks them: application-modal OK/Cancel warning boxes.

#include "repository/buildquestions.h"

class BuildQuestionBoxes final : public kvt::catalog::BuildQuestions {
public:
  bool goOnAfterDirectoryError(const IString &text) override;
  bool goOnWithoutShelf(const IString &text) override;
};
