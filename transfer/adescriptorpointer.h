#pragma once

// The receiver's descriptor object. The receiver's entry functions create
// it before the views are built, set it here and delete it when the views
// have closed; the copy process takes the shelf table and the internet
// operations from it. Null while no receiver runs.

class ADescriptor;

extern ADescriptor *aDescriptor;
