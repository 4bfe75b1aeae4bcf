// Saves a remembered login larger than this process may write, so a test can
// watch what an interrupted save leaves on disk. A process of its own: the
// test program never forks itself (a forked Qt process is not safe to use).
//
// save_login_limited PATH kill|refuse|loop
//   kill:   the default action of SIGXFSZ ends the process mid-write
//   refuse: SIGXFSZ ignored, so the write fails with EFBIG instead
//   loop:   saves two large logins in turn until the process is ended from
//           outside (where there are no file-size limits, as on Windows)
// Exit status: 0 saved, 3 the save reported an error, 2 bad arguments.
#include "platform/Error.h"
#include "platform/storage/LoginStore.h"
#include <QString>
#include <csignal>
#include <cstring>
#ifndef _WIN32
#include <sys/resource.h>
#endif

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (std::strcmp(argv[2], "loop") == 0) {
        // Each company name fills most of the file, so a write takes long
        // enough to be cut in the middle.
        const QString a(150000, QLatin1Char('A')), b(150000, QLatin1Char('B'));
        for (unsigned i = 0;; ++i) {
            try {
                storage::saveLoginFile(path, storage::LoginRow{i % 2 ? b : a, QStringLiteral("ion")});
            } catch (const AppError &) {
                return 3;
            }
        }
    }
#ifdef _WIN32
    return 2;
#else
    if (std::strcmp(argv[2], "kill") != 0 && std::strcmp(argv[2], "refuse") != 0)
        return 2;
    const QString big(20000, QLatin1Char('x'));
    std::signal(SIGXFSZ, std::strcmp(argv[2], "kill") == 0 ? SIG_DFL : SIG_IGN);
    const rlimit lim{256, 256};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
        return 2;
    try {
        storage::saveLoginFile(path, storage::LoginRow{big, big});
    } catch (const AppError &) {
        return 3;
    }
    return 0;
#endif
}
