// Anchor source for targets whose code lives in object libraries.
