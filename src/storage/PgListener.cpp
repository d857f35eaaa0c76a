/*
 * Carries news of changed receipts between desks, as small JSON payloads over PostgreSQL's
 * LISTEN/NOTIFY. The sending half splits receipt numbers into payloads and hands them to pg_notify
 * through the program's own database connection. The receiving half is a state machine on a second
 * connection: start() opens it, socket notifiers drive poll() until libpq is connected, listen()
 * subscribes, and from then on readNotifications() turns payloads into signals. Failures go
 * through lost(), which drops the connection and arms the retry timer that calls start() again.
 */
#include "storage/PgListener.h"

#include "storage/DbRunner.h"
#include "storage/ServerEdition.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <libpq-fe.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// The server refuses payloads of 8000 bytes or more.
constexpr qsizetype kPayloadLimit = 7900;
// Milliseconds for the whole attempt: start() arms the timer once and the steps in poll() do not
// extend it.
constexpr int kConnectTimeout = 10000;

// Keys of the payload, shared by ReceiptPayloads() and readNotifications(); desks understand each
// other only while these agree.
const QString kDesk = QStringLiteral("desk");
const QString kReceipts = QStringLiteral("receipts");
const QString kAll = QStringLiteral("all");

// Replaces libpq's default processor, which prints server notices to stderr.
void ignoreNotice(void*, const char*) {}

// The listener only reads, so a server that vanished without closing the
// connection (power, network) would go unnoticed for hours with the system's
// keepalive times; these find it in about a minute. A local socket has no such
// options, and refuses them harmlessly.
void keepAlive(int socket)
{
    // First probe after 30 idle seconds, then 3 probes 10 seconds apart: 30 + 3 * 10 = 60 seconds.
    const int on = 1, idle = 30, interval = 10, count = 3;
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QString ReceiptsChannel()
{
    return QStringLiteral("tabiro_receipts");
}

QString DeskToken()
{
    // Made on the first call and kept: 2 words of 8 bytes give 32 hex digits.
    static const QString token = [] {
        quint64 words[2];
        QRandomGenerator::system()->generate(std::begin(words), std::end(words));
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
    }();
    return token;
}

QStringList ReceiptPayloads(const QString& desk, const QStringList& numbers, bool all)
{
    QStringList payloads;
    const QJsonObject everything{{kDesk, desk}, {kAll, true}};
    if (all)
        return {QString::fromUtf8(compact(everything))};

    // Bytes of a payload with an empty array. A 32-digit token makes this 57; "R-17" then adds 6
    // with its quotes, and each further number of that length 7 with its comma. 1120 of them reach
    // 7896 bytes, and the next one would pass 7900 and opens a new payload.
    const qsizetype frame = compact(QJsonObject{{kDesk, desk}, {kReceipts, QJsonArray()}}).size();
    QJsonArray chunk;
    qsizetype size = frame;
    const auto flush = [&] {
        if (!chunk.isEmpty())
            payloads << QString::fromUtf8(compact(QJsonObject{{kDesk, desk}, {kReceipts, chunk}}));
        chunk = QJsonArray();
        size = frame;
    };
    // One oversized number does not hold back the others: they are still sent by number, and the
    // payload for everything follows last.
    bool tooLong = false;
    for (const QString& number : numbers) {
        if (number.isEmpty())
            continue;
        // Its encoded form: the array of it without the brackets.
        const qsizetype item =
            QJsonDocument(QJsonArray{number}).toJson(QJsonDocument::Compact).size() - 2;
        if (frame + item > kPayloadLimit) {
            // No payload can carry it; the other desks read everything again.
            tooLong = true;
            continue;
        }
        const qsizetype added = item + (chunk.isEmpty() ? 0 : 1);
        if (size + added > kPayloadLimit)
            flush();
        // The comma is counted anew, because flush() may just have emptied the chunk.
        size += item + (chunk.isEmpty() ? 0 : 1);
        chunk.append(number);
    }
    flush();
    if (tooLong)
        payloads << QString::fromUtf8(compact(everything));
    return payloads;
}

namespace {

bool sendPayloads(const QStringList& payloads)
{
    if (!OnServer())
        return true;
    // pg_notify() is used because the NOTIFY statement takes no bound parameters. The first
    // refusal ends the loop.
    for (const QString& payload : payloads) {
        DbQuery query;
        if (!GetQuery(query, QStringLiteral("select pg_notify(?, ?)"),
                      {ReceiptsChannel(), payload}))
            return false;
    }
    return true;
}

} // namespace

bool NotifyReceiptsChanged(const QStringList& numbers)
{
    // An empty list yields no payload and counts as success.
    return !OnServer() || sendPayloads(ReceiptPayloads(DeskToken(), numbers));
}

bool NotifyAllReceiptsChanged()
{
    return !OnServer() || sendPayloads(ReceiptPayloads(DeskToken(), {}, true));
}

PgListener::PgListener(const PgSettings& settings, QObject* parent)
    : QObject(parent), m_settings(settings), m_retry(new QTimer(this)), m_timeout(new QTimer(this))
{
    m_retry->setSingleShot(true);
    m_retry->setInterval(3000);
    connect(m_retry, &QTimer::timeout, this, &PgListener::start);
    m_timeout->setSingleShot(true);
    m_timeout->setInterval(kConnectTimeout);
    connect(m_timeout, &QTimer::timeout, this,
            [this] { lost(QStringLiteral("the server did not answer in time")); });
}

PgListener::~PgListener()
{
    // Not stop(), which could emit listeningChanged from an object being destroyed.
    drop();
}

int PgListener::retryInterval() const
{
    return m_retry->interval();
}

void PgListener::setRetryInterval(int milliseconds)
{
    // If a retry is already pending, its wait begins again with the new length.
    m_retry->setInterval(milliseconds);
}

void PgListener::start()
{
    if (m_conn)
        return;
    // A call by hand may come while a retry is pending; that retry is no longer needed.
    m_retry->stop();
    QString error;
    m_conn = StartPgConnection(m_settings, PgConnect::Start, &error);
    if (!m_conn) {
        lost(error);
        return;
    }
    // A non-null connection can already have failed, and its message must be copied before lost()
    // frees it.
    if (PQstatus(m_conn) == CONNECTION_BAD) {
        lost(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
        return;
    }
    m_connecting = true;
    m_timeout->start();
    // As if PQconnectPoll had asked to write, as libpq's own loop starts.
    watch(false, true);
}

void PgListener::stop()
{
    const bool was = m_listening;
    drop();
    m_retry->stop();
    if (was)
        emit listeningChanged(false);
}

void PgListener::watch(bool read, bool write)
{
    const int socket = PQsocket(m_conn);
    if (socket < 0) {
        lost(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
        return;
    }
    const auto set = [this, socket](QSocketNotifier*& notifier, QSocketNotifier::Type type,
                                    bool wanted) {
        // libpq may open another socket while it connects.
        if (notifier && int(notifier->socket()) != socket) {
            notifier->setEnabled(false);
            notifier->deleteLater(); // may be the one whose signal is being handled
            notifier = nullptr;
        }
        // Notifiers are made when first wanted and afterwards only switched. The write one must be
        // off once connected, since an idle socket is nearly always writable and would keep waking
        // the event loop.
        if (wanted && !notifier) {
            notifier = new QSocketNotifier(socket, type, this);
            connect(notifier, &QSocketNotifier::activated, this, &PgListener::socketReady);
        }
        if (notifier)
            notifier->setEnabled(wanted);
    };
    set(m_reader, QSocketNotifier::Read, read);
    set(m_writer, QSocketNotifier::Write, write);
}

void PgListener::socketReady()
{
    if (m_connecting)
        poll();
    else
        readNotifications();
}

void PgListener::poll()
{
    if (!m_conn || !m_connecting)
        return;
    switch (PQconnectPoll(m_conn)) {
    case PGRES_POLLING_READING:
        watch(true, false);
        break;
    case PGRES_POLLING_WRITING:
        watch(false, true);
        break;
    case PGRES_POLLING_OK:
        m_timeout->stop();
        // Cleared before listen(), so that later socket events go to readNotifications().
        m_connecting = false;
        listen();
        break;
    default:
        lost(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
        break;
    }
}

void PgListener::listen()
{
    PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
    keepAlive(PQsocket(m_conn));
    const QByteArray channel = ReceiptsChannel().toUtf8();
    // Quoting keeps the name exactly as pg_notify() receives it, with no case folding.
    char* name = PQescapeIdentifier(m_conn, channel.constData(), size_t(channel.size()));
    if (!name) {
        lost(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
        return;
    }
    PGresult* result = PQexec(m_conn, QByteArray("listen " + QByteArray(name)).constData());
    PQfreemem(name);
    // A null result also counts as a failure here: PQresultStatus() reports it as a fatal error.
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    const QString error = ok ? QString() : QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    PQclear(result);
    if (!ok) {
        lost(error);
        return;
    }
    m_listening = true;
    m_error.clear();
    // This can end in lost(), which nulls m_conn, hence the check before anything is announced.
    watch(true, false);
    if (!m_conn)
        return;
    emit listeningChanged(true);
    if (m_wasListening)
        emit allReceiptsChanged();
    // Never reset, not even by stop(), so every later connection asks for a full reload.
    m_wasListening = true;
    // Anything that arrived with the answer to LISTEN.
    readNotifications();
}

void PgListener::readNotifications()
{
    if (!m_conn || !m_listening)
        return;
    // The outcome is kept for later: notifications received before a break are still handed out
    // below.
    const bool read = PQconsumeInput(m_conn) == 1;
    QStringList numbers;
    QSet<QString> seen;
    bool all = false;
    const QString me = DeskToken();
    while (PGnotify* notice = PQnotifies(m_conn)) {
        // The text is copied before the notice is freed. Malformed JSON gives an empty object,
        // which has no desk and is skipped.
        const QJsonObject payload = QJsonDocument::fromJson(QByteArray(notice->extra)).object();
        PQfreemem(notice);
        // News of this desk, or not from a desk at all, is passed over.
        if (payload.value(kDesk).toString() == me || !payload.value(kDesk).isString())
            continue;
        if (payload.value(kAll).toBool())
            all = true;
        for (const QJsonValue& value : payload.value(kReceipts).toArray()) {
            const QString number = value.toString();
            // Order of first arrival is kept: payloads with 12, 13 and then 13, 14 give 12, 13,
            // 14.
            if (!number.isEmpty() && !seen.contains(number)) {
                seen.insert(number);
                numbers << number;
            }
        }
    }
    const bool gone = !read || PQstatus(m_conn) != CONNECTION_OK;
    const QString error = gone ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() : QString();
    if (gone)
        lost(error.isEmpty() ? QStringLiteral("the server closed the connection") : error);
    // Emitted last, when m_conn is no longer used, as a slot may call stop(). News of everything
    // replaces the single numbers.
    if (all)
        emit allReceiptsChanged();
    else if (!numbers.isEmpty())
        emit receiptsChanged(numbers);
}

void PgListener::lost(const QString& error)
{
    // Read first, because drop() clears it; a failed attempt to connect therefore emits nothing.
    const bool was = m_listening;
    drop();
    m_error = error;
    // Armed before the signal, so a slot that calls stop() also cancels the retry.
    m_retry->start();
    if (was)
        emit listeningChanged(false);
}

void PgListener::drop()
{
    // Switched off before PQfinish() closes their socket, and deleted later because one of them
    // may be delivering the signal that led here.
    for (QSocketNotifier** notifier : {&m_reader, &m_writer}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
        }
        *notifier = nullptr;
    }
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
    m_connecting = false;
    m_listening = false;
    m_timeout->stop();
}
