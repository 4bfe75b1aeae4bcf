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

// `path` in the form Windows' file functions take whatever its length. An
// absolute path (drive "C:\..." or share "\\server\share\...") that is
// kLongPathFrom characters or longer once cleaned comes back with the "\\?\"
// prefix ("\\?\UNC\" for a share), backslashes only, and no "." or ".."
// parts: with the prefix Windows takes the path as it is, past MAX_PATH,
// whether or not the machine allows long paths, but no longer resolves those
// parts itself. Shorter paths, relative ones and paths already in the prefixed
// form come back with backslashes and otherwise as they were, so the
// system's ordinary rules still apply to them. Plain text work, the same on
// every system (tested on Linux).
QString longPath(const QString &path);
// From this length on a path gets the prefix: MAX_PATH (260) less the 12 a
// folder's path must leave for an 8.3 file name in it, the shortest of the
// system's limits (CreateDirectory's).
inline constexpr int kLongPathFrom = 248;

// Points the libraries' run-time configuration at `programFolder`: OpenSSL's
// configuration file and modules folder (OPENSSL_CONF = folder\openssl.cnf,
// OPENSSL_MODULES = folder\ossl-modules) and libpq's configuration folder
// (PGSYSCONFDIR, where it looks for pg_service.conf), each in Windows' form.
// A variable the user has set (not empty) is left as it is: an administrator
// may point the libraries somewhere on purpose. Plain environment work, the
// same on every system (tested on Linux).
void setLibraryFolders(const QString &programFolder);

// Called once at start, before the first connection. On Windows the
// libraries were built with folders of a fixed drive ("C:/Program Files/
// Common Files/..."); where Windows is on another drive, any user may create
// such a folder and hand the program a configuration or a module. The
// program's own installation folder is as protected as the program, so the
// libraries look there (setLibraryFolders). Elsewhere the system's libraries
// keep the system's configuration and nothing is set.
void useOwnLibraryFolders();

// Hands `path` to the program the desktop has for its type, in a normal
// visible window. Whether that works is not reported: nothing waits for it.
void openWithDesktop(const QString &path);

} // namespace os
