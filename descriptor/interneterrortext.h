#pragma once

// The English text of an HTTP status code or of an internet error number
// (12001..12172), as the descriptor library and the main library's internet
// fetcher store, trace and show it. Codes outside the table give
// "Unknown internet error".

#include "platform/base/istring.h"

IString internetErrorText(int code);
