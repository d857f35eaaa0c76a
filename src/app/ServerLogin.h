#pragma once

#include <QString>

class QWidget;

// Connects the network edition when Config.ini names a server, asking for the
// server password when no password file gives it (kept in memory only). Once a
// server is named the program never falls back to the local file: when the
// server cannot be reached the backend stays installed, every statement reports
// that and the next one tries again. Nothing happens without a server setting.
void ConnectServerEdition(QWidget* parent);

// "数据库: 单机版", or "数据库: 网络版 <host>/<database>".
QString DatabaseEditionText();
