#pragma once

// Turn the database file from plain into encrypted with the key setting, and back.
// The converted copy is written beside the file and moved over it only when it is
// complete and opens, so a failure leaves the original untouched. Failures are
// reported with ShowErrorReport and answer false. Neither touches DBPwdEmpty or
// Config.ini; the developer commands keep those in step.
bool EncryptSQLite();
bool DecryptSQLite();
