#pragma once
#include <QString>

// What the program asks the operating system directly: where its known
// folders are, and handing a file to the desktop. Windows answers through its
// shell; elsewhere the callers keep their own rules.
namespace os {

enum class KnownFolder {
    RoamingAppData, // the user's application data that follows them between machines
    CommonAppData,  // application data shared by all users of the machine
};

// The folder's current location as the system reports it, with native
// separators and no trailing separator; empty when the lookup fails or the
// system has no such folder (every system but Windows).
QString knownFolder(KnownFolder which);

// Replaces the system lookup (tests make it fail); nullptr puts the system's back.
using FolderLookup = QString (*)(KnownFolder);
void setFolderLookup(FolderLookup lookup);

// Hands `path` to the program the desktop has for its type, in a normal
// visible window. Whether that works is not reported: nothing waits for it.
void openWithDesktop(const QString &path);

} // namespace os
