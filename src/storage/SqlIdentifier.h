#pragma once

#include <QString>

// True for a table or column name that may be put into SQL as it is: an ASCII
// letter or underscore, then letters, digits and underscores.
bool IsPlainIdentifier(const QString& name);
