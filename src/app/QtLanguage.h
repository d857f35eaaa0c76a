#pragma once

#include <QString>

// Qt's own texts (message-box buttons, the print, page-setup and file dialogs,
// edit context menus) in Chinese, from the Qt translations the system has.
// Answers whether they were found.
bool LoadQtTranslations();

// Where the translations are looked for.
QString QtTranslationsFolder();
