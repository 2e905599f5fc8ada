#pragma once

#include <QString>

#include <optional>

namespace platform::portal {

// The screen-sharing permission a desktop hands out once the user has allowed it: a short text
// that lets later starts share the screen without asking again. It is kept in one file, the only
// one the program writes by itself.

// $XDG_STATE_HOME/lupe/screencast-token, or ~/.local/state/lupe/screencast-token where
// XDG_STATE_HOME is unset, empty or not an absolute path.
QString tokenPath();

// The token in `path`, or nothing when the file is missing, unreadable, too long or holds
// anything but one token (printable ASCII without spaces; a trailing line end is allowed). Only
// a regular file is read: a symbolic link is not followed and a named pipe not waited on. When
// something is at the path but gives no token, `problem` (where given) is told what.
std::optional<QString> readToken(const QString& path, QString* problem = nullptr);

// Whether `token` is one the program keeps and passes on.
bool isValidToken(const QString& token);

// Stores `token` as the whole content of `path`, atomically (a new file renamed over the old
// one, which replaces a symbolic link itself, never what it points to), readable by the user
// alone (0600); the directory is created 0700 where it is missing. Returns false when it could
// not, leaving whatever was at the path as it was, and tells `problem` (where given) why.
bool writeToken(const QString& path, const QString& token, QString* problem = nullptr);

} // namespace platform::portal
