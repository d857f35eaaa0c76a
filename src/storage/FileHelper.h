#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The database, its converted copies and Config.ini (which holds the database key)
// are readable by their owner only, whatever the umask of the process.
inline constexpr mode_t kPrivateFileMode = 0600;

// The mode for a file that replaces `path`: private, or the mode of the file now
// at `path` where that is stricter.
mode_t ReplacementMode(const QString& path);

// Creates a new file (never opens an existing one) with exactly `mode`, and
// answers its open descriptor for writing, or -1 with the reason in `error`.
int CreatePrivateFile(const QString& path, mode_t mode, QString* error);

// Makes the entries of a folder (a created, renamed or removed file) durable.
bool SyncFolder(const QString& folder);

// Replaces the file at `path` with `bytes`: written to a private temporary file
// in the same folder, synced and renamed over it, so that a crash leaves either
// the old or the new content. A symbolic link is kept and its target replaced.
// The file's mode follows ReplacementMode. A file that may not be written is
// refused, and the folder is never created.
bool ReplaceFileAtomically(const QString& path, const QByteArray& bytes, QString* error);
