#pragma once

// The internet site addresses kept in the suite's settings (the list that
// the source location window stores, most recent first).

class AProfileObject;

namespace kvt::foundation {

// A list an earlier version stored with the sites' passwords is written back
// without them (sourceaddresses.h: listWithoutPasswords) by whichever
// program reads the settings first; its passwords serve this process's
// transfers. Any other list stays as it stands. False when such a list
// could not be written back.
bool clearStoredSitePasswords();

// When profile's run would start from an internet address that cannot be
// used (sourceaddresses.h: siteAddressFault; a typo an earlier version
// stored), the address is left out of the list, and the list and source
// are stored at once: with no address left the run no longer reads from a
// site. True when one was left out.
bool leaveOutUnusableStartAddress(AProfileObject &profile);

}  // namespace kvt::foundation
