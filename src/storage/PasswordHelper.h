#pragma once

#include <QString>

// Passwords are stored as salted Argon2id hashes in libsodium's string form. An
// empty stored password means the user has none.

// The stored form of a typed password: empty stays empty, anything else is hashed.
// Empty text when hashing fails (out of memory).
QString HashPassword(const QString& password);

// Whether `typed` opens an account whose stored password is `stored`. A stored
// value that is not a hash is a plain-text password; it matches when equal, and
// `*needsRehash` is then set so the caller can store the hash instead.
bool VerifyPassword(const QString& stored, const QString& typed, bool* needsRehash = nullptr);

bool IsPasswordHash(const QString& stored);
