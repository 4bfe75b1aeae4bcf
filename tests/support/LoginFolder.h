#pragma once
#include "platform/os/Os.h"
#include <QDir>
#include <QString>

// Keeps a test program's remembered login in `folder`, away from the user's
// own: the configuration folder on Linux, the roaming application-data
// folder on Windows (asked from the shell, so the lookup is answered here).
namespace testsupport {

inline QString g_loginFolder;
inline QString g_commonFolder;

inline void keepRememberedLoginIn(const QString &folder)
{
    qputenv("XDG_CONFIG_HOME", folder.toUtf8());
#ifdef Q_OS_WIN
    os::setFolderLookup(nullptr);
    g_commonFolder = os::knownFolder(os::KnownFolder::CommonAppData);
    g_loginFolder = QDir::toNativeSeparators(folder);
    os::setFolderLookup([](os::KnownFolder which) {
        return which == os::KnownFolder::RoamingAppData ? g_loginFolder : g_commonFolder;
    });
#endif
}

} // namespace testsupport
