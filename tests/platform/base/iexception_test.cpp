/*
 * Checks the exception classes through the macros that throw them. ITHROW, IRETHROW and the
 * assertion macros record where they were used, while handlers add texts and read back name, id,
 * severity and locations.
 */
#include "platform/base/iexception.h"

#include <gtest/gtest.h>

namespace {

void failWithParameter(int n) { IASSERTPARM(n > 0); }

TEST(IException, CarriesTextsIdSeverityAndLocations) {
  try {
    ITHROW(IAccessError("cannot open", 5, IException::recoverable));
    FAIL() << "not thrown";
  } catch (IException &e) {
    // The newest text takes index 0 and pushes the original message to index 1.
    e.appendText("while reading the profile");
    EXPECT_STREQ(e.name(), "IAccessError");
    EXPECT_EQ(e.textCount(), 2u);
    EXPECT_STREQ(e.text(), "while reading the profile");
    EXPECT_STREQ(e.text(1), "cannot open");
    EXPECT_EQ(e.text(2), nullptr);
    EXPECT_EQ(e.errorId(), 5u);
    EXPECT_TRUE(e.isRecoverable());
    ASSERT_EQ(e.locationCount(), 1u);
    // Google Test places the body of each TEST in a method called TestBody, which is the function
    // name recorded at the throw.
    EXPECT_STREQ(e.locationAtIndex(0)->functionName(), "TestBody");
    EXPECT_NE(std::string(e.locationAtIndex(0)->fileName()).find("iexception_test.cpp"), std::string::npos);
    EXPECT_GT(e.locationAtIndex(0)->lineNumber(), 0u);
    EXPECT_EQ(e.locationAtIndex(1), nullptr);
  }
}

TEST(IException, KeepsTheThrownNameInACopy) {
  try {
    ITHROW(IOutOfMemory("no memory"));
  } catch (const IResourceExhausted &e) {
    // The copy slices the object down to IException, so the name has to be stored as data rather
    // than come from the dynamic type.
    IException copy = e;  // as a handler that takes IException by value
    EXPECT_STREQ(copy.name(), "IOutOfMemory");
    EXPECT_STREQ(copy.what(), "no memory");
    EXPECT_FALSE(copy.isRecoverable());
  }
}

TEST(IException, AssertionsThrowTheirTypes) {
  EXPECT_THROW(failWithParameter(0), IInvalidParameter);
  EXPECT_NO_THROW(failWithParameter(1));
  EXPECT_THROW(IASSERTSTATE(1 == 2), IInvalidRequest);
  try {
    try {
      ITHROW(IDeviceError("drive not ready"));
    } catch (IException &e) {
      // Rethrowing through a base reference must keep the dynamic type, or the outer handler would
      // not match, and it adds a second location to the one from ITHROW.
      IRETHROW(e);
    }
  } catch (const IDeviceError &e) {
    EXPECT_EQ(e.locationCount(), 2u);
  }
}

}  // namespace
