/*
 * Hashes passwords with libsodium and checks a typed one against what is stored: a hash, plain
 * text or nothing.
 */
#include "storage/PasswordHelper.h"

#include <sodium.h>

namespace {

bool sodiumReady()
{
    // sodium_init answers 1 when the library is already initialised, so only a negative result is
    // a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

bool IsPasswordHash(const QString& stored)
{
    return stored.startsWith(QLatin1String("$argon2"));
}

QString HashPassword(const QString& password)
{
    if (password.isEmpty())
        return QString();
    if (!sodiumReady())
        return QString();
    const QByteArray bytes = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, bytes.constData(), bytes.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return QString();
    return QString::fromLatin1(hash);
}

bool VerifyPassword(const QString& stored, const QString& typed, bool* needsRehash)
{
    if (needsRehash)
        *needsRehash = false;
    // Returning here keeps *needsRehash false; the plain-text branch would set it when both texts
    // are empty.
    if (stored.isEmpty())
        return typed.isEmpty();
    if (!IsPasswordHash(stored)) {
        const bool match = stored == typed;
        if (needsRehash)
            *needsRehash = match;
        return match;
    }
    if (!sodiumReady())
        return false;
    // The salt and cost limits are read from the hash itself, so hashes made under other limits
    // than HashPassword's still verify.
    const QByteArray hash = stored.toLatin1();
    const QByteArray bytes = typed.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), bytes.constData(), bytes.size()) == 0;
}
