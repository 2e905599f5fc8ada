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
// anything but one token (printable ASCII without spaces; a trailing line end is allowed).
std::optional<QString> readToken(const QString& path);

// Whether `token` is one the program keeps and passes on.
bool isValidToken(const QString& token);

// Stores `token` as the whole content of `path`, atomically (a new file renamed over the old
// one), readable by the user alone (0600); the directory is created 0700 where it is missing.
// Returns false when it could not, leaving any previous file as it was.
bool writeToken(const QString& path, const QString& token);

} // namespace platform::portal
