#include "PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace {
constexpr qint64 kMaxPrivateFile = 1 << 20;

// Closes a descriptor on every path out.
struct TFd {
    int Fd;
    ~TFd() {
        if (Fd >= 0) close(Fd);
    }
};

bool WriteAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        ssize_t n = write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}
}  // namespace

bool MakePrivateFolder(const QString& folder) {
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    mkdir(name.constData(), 0700);
    struct stat st {};
    // lstat: a link could lead anywhere, even to a folder of ours that must
    // not be opened up or used for secrets.
    if (lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    if ((st.st_mode & 077) == 0) return true;
    return chmod(name.constData(), 0700) == 0;
}

bool WritePrivateFile(const QString& fileName, const QByteArray& data, bool replace) {
    const QByteArray target = QFile::encodeName(fileName);
    QByteArray temp = target + ".XXXXXX";
    // mkstemp creates the file with mode 0600 and fails if the name exists.
    TFd fd{mkstemp(temp.data())};
    if (fd.Fd < 0) return false;
    bool ok = fchmod(fd.Fd, 0600) == 0 && WriteAll(fd.Fd, data) && fsync(fd.Fd) == 0;
    // link() refuses an existing name where rename() would replace it.
    if (ok)
        ok = replace ? rename(temp.constData(), target.constData()) == 0
                     : link(temp.constData(), target.constData()) == 0;
    if (!ok || !replace) unlink(temp.constData());
    return ok;
}

TPrivateState ReadPrivateFile(const QString& fileName, QByteArray& data) {
    data.clear();
    TFd fd{open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    if (fd.Fd < 0 || fstat(fd.Fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPrivateFile)
        return psMissing;
    data.resize(qsizetype(st.st_size));
    qsizetype got = 0;
    while (got < data.size()) {
        ssize_t n = read(fd.Fd, data.data() + got, size_t(data.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            data.clear();
            return psMissing;
        }
        if (n == 0) break;  // the file shrank while it was read
        got += n;
    }
    data.truncate(got);
    return st.st_uid == geteuid() && (st.st_mode & 077) == 0 ? psPrivate : psExposed;
}
