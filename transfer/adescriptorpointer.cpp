/*
 * Holds the one definition behind the header's extern declaration, initially null.
 */
#include "transfer/adescriptorpointer.h"

ADescriptor *aDescriptor = nullptr;
