/*
 * Finds, checks, reads and stores a screen-sharing token as one small private file. Reading and
 * writing pass through the same check, so what writeToken stores readToken accepts.
 */
#include "screencasttoken.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace platform::portal {

namespace {
// Desktops hand out UUIDs; anything far longer is not a token.
constexpr qint64 kMaxToken = 256;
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

std::optional<QString> readToken(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Room for the longest token, a line end and one byte more: 256 + 2 = 258. Bytes left after
    // that mean the file is too long, without reading it whole.
    QByteArray data = f.read(kMaxToken + 2);
    if (!f.atEnd())
        return std::nullopt;
    if (data.endsWith('\n'))
        data.chop(1);
    // Latin-1 turns each byte into one character, so bytes from 0x80 up stay visible to
    // isValidToken and are refused.
    const QString token = QString::fromLatin1(data);
    if (!isValidToken(token))
        return std::nullopt;
    return token;
}

bool writeToken(const QString& path, const QString& token) {
    if (!isValidToken(token))
        return false;
    const QString dir = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(dir)) {
        if (!QDir().mkpath(dir))
            return false;
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
    }
    // Until commit() the bytes go to a temporary file, so each early return below leaves the old
    // token in place.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Before any byte is written: the token is never readable by others, not even briefly.
    if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    const QByteArray data = token.toLatin1();
    if (f.write(data) != data.size())
        return false;
    return f.commit();
}

} // namespace platform::portal
