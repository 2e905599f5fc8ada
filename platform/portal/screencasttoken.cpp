#include "screencasttoken.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::portal {

namespace {

// Desktops hand out UUIDs; anything far longer is not a token.
constexpr qint64 kMaxToken = 256;
// The most of the file that is read: a file larger than this holds no token.
constexpr qint64 kMaxFile = 4096;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The descriptor of an open file, closed as it goes.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes it now; false (errno set) when the system reports a failure.
    bool close() {
        const int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

QString kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("is a directory");
    if (S_ISFIFO(mode))
        return QStringLiteral("is a named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("is a socket");
    return QStringLiteral("is not a regular file");
}

bool writeAll(int fd, const QByteArray& data) {
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n =
            ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

QString tokenPath() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/lupe/screencast-token");
}

bool isValidToken(const QString& token) {
    if (token.isEmpty() || token.size() > kMaxToken)
        return false;
    for (const QChar c : token)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return false;
    return true;
}

std::optional<QString> readToken(const QString& path, QString* problem) {
    const auto unusable = [problem](const QString& why) -> std::optional<QString> {
        if (problem != nullptr)
            *problem = why;
        return std::nullopt;
    };
    // Neither a link followed to where it points nor a pipe waited on: only a regular file of
    // the program's own is read.
    Fd fd(::open(QFile::encodeName(path).constData(),
                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt; // none kept yet
        return unusable(errno == ELOOP ? QStringLiteral("is a symbolic link")
                                       : QStringLiteral("cannot be read: ") + systemError(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return unusable(QStringLiteral("cannot be read: ") + systemError(errno));
    if (!S_ISREG(st.st_mode))
        return unusable(kindOf(st.st_mode));
    const QString tooLarge = QStringLiteral("holds more than %1 bytes").arg(kMaxFile);
    if (st.st_size > kMaxFile)
        return unusable(tooLarge);
    // One byte more than allowed tells a file that grew since.
    QByteArray data(kMaxFile + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < data.size()) {
        const ssize_t n =
            ::read(fd.get(), data.data() + got, static_cast<size_t>(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unusable(QStringLiteral("cannot be read: ") + systemError(errno));
        if (n == 0)
            break;
        got += n;
    }
    if (got > kMaxFile)
        return unusable(tooLarge);
    data.truncate(got);
    if (data.endsWith('\n'))
        data.chop(1);
    const QString token = QString::fromLatin1(data);
    if (!isValidToken(token))
        return unusable(QStringLiteral("holds no token"));
    return token;
}

bool writeToken(const QString& path, const QString& token, QString* problem) {
    const auto unusable = [problem](const QString& why) {
        if (problem != nullptr)
            *problem = why;
        return false;
    };
    if (!isValidToken(token))
        return unusable(QStringLiteral("would not hold a token"));
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    if (!QFileInfo::exists(dir)) {
        if (!QDir().mkpath(dir))
            return unusable(QStringLiteral("cannot be written: no directory %1").arg(dir));
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
    }
    // A new file of its own beside the path, readable by the user alone from its first moment,
    // renamed over the path once it is on the disk: whatever was at the path (a link included,
    // never what it points to) is replaced whole or stays as it was.
    QByteArray temporary;
    int created = -1;
    for (int attempt = 0; created < 0 && attempt < 16; ++attempt) {
        temporary =
            QFile::encodeName(dir + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
                              QString::number(QRandomGenerator::global()->generate64(), 16));
        created = ::open(temporary.constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (created < 0 && errno != EEXIST)
            break;
    }
    if (created < 0)
        return unusable(QStringLiteral("cannot be written in %1: %2").arg(dir, systemError(errno)));
    Fd fd(created);
    const bool done = ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), token.toLatin1()) &&
                      ::fsync(fd.get()) == 0 && fd.close() &&
                      ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0;
    if (done)
        return true;
    const int error = errno;
    ::unlink(temporary.constData());
    return unusable(error == EISDIR ? QStringLiteral("is a directory")
                                    : QStringLiteral("cannot be written: ") + systemError(error));
}

} // namespace platform::portal
