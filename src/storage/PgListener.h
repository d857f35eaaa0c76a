#pragma once

#include "storage/PgConnection.h"

#include <QObject>
#include <QStringList>

class QSocketNotifier;
class QTimer;

// The network edition's desks tell each other which receipts changed, through
// the server's LISTEN/NOTIFY on one channel of their database. A payload names
// the desk that sent it (a random token per process, so that a desk passes
// over its own news: its lists were updated as it wrote) and either the
// receipt numbers or that every receipt may have changed.

// The channel the desks of one database speak on.
QString ReceiptsChannel();
// This process's token, the same for its whole life.
QString DeskToken();

// The payloads that announce `numbers` from `desk`, each short enough for the
// server (under 8000 bytes); with `all`, one that says every receipt changed.
QStringList ReceiptPayloads(const QString& desk, const QStringList& numbers, bool all = false);

// Tells the other desks that these receipts were saved, changed or deleted,
// through the helpers: inside the transaction that is open, so that the news
// goes out when it commits and not at all when it is rolled back. Nothing is
// sent in the single-machine edition. False when the server refused (reported
// as any failure of the helpers).
bool NotifyReceiptsChanged(const QStringList& numbers);
// Every receipt may have changed (all were deleted).
bool NotifyAllReceiptsChanged();

// Listens for the other desks' news on a connection of its own, made with the
// same settings as the program's. Notifications are read as they arrive, from
// the event loop; nothing waits on the server. When the server goes away the
// listener connects again, quietly, every retryInterval(), and then says that
// every receipt may have changed, since news sent meanwhile is lost.
class PgListener : public QObject
{
    Q_OBJECT

public:
    explicit PgListener(const PgSettings& settings, QObject* parent = nullptr);
    ~PgListener() override;

    // Connects and listens; returns at once. Safe to call again.
    void start();
    void stop();
    // Connected and listening.
    bool isListening() const { return m_listening; }
    // The last failure to connect or listen; empty while listening.
    QString lastError() const { return m_error; }

    int retryInterval() const;
    void setRetryInterval(int milliseconds);

signals:
    // Another desk changed these receipts (each number once per signal).
    void receiptsChanged(const QStringList& numbers);
    // Another desk changed every receipt, or news may have been missed.
    void allReceiptsChanged();
    void listeningChanged(bool listening);

private:
    void socketReady();
    void poll();
    void watch(bool read, bool write);
    void listen();
    void readNotifications();
    void lost(const QString& error);
    void drop();

    PgSettings m_settings;
    pg_conn* m_conn = nullptr;
    QSocketNotifier* m_reader = nullptr;
    QSocketNotifier* m_writer = nullptr; // while connecting
    QTimer* m_retry;
    QTimer* m_timeout; // a connection attempt that hangs is given up
    bool m_connecting = false;
    bool m_listening = false;
    bool m_wasListening = false; // a later connection may have missed news
    QString m_error;
};
