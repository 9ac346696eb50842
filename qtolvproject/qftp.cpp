/*
 * Runs queued FTP commands one at a time over a control connection, with a separate data
 * connection for each listing or transfer. startNext takes a command from the queue, and m_step
 * records which reply or socket event it waits for. Replies go from onControlReadyRead through
 * onReply to onStepReply, which sends the next request or ends in succeed or fail. Both set
 * m_finishing, and deliverFinished later emits commandFinished from the event loop. m_awaiting and
 * m_discard count owed replies, so that those of a failed command are not taken for the next
 * one's.
 */
#include "qftp.h"

#include <QIODevice>
#include <QSignalBlocker>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcFtp, "tarn.ftp")

namespace {
// These bound the bytes held in memory. A socket with a full read buffer stops reading until some
// is taken out; pumpUpload adds a chunk only below UploadBacklog, so under 320 KiB wait to be
// sent.
constexpr qint64 ControlReadBuffer = 64 * 1024;
constexpr qint64 DataReadBuffer = 256 * 1024;
constexpr qint64 Chunk = 64 * 1024;
constexpr qint64 UploadBacklog = 256 * 1024;

bool holdsLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}
} // namespace

QFtp::QFtp(QObject *parent)
    : QObject(parent)
{
    // Needed for listInfo to carry its argument over a queued connection, for example to another
    // thread.
    qRegisterMetaType<QUrlInfo>();
    m_control = new QTcpSocket(this);
    m_control->setReadBufferSize(ControlReadBuffer);
    connect(m_control, &QTcpSocket::connected, this, &QFtp::onControlConnected);
    connect(m_control, &QTcpSocket::readyRead, this, &QFtp::onControlReadyRead);
    // A lost connection can raise both signals. After the first the command is already finishing,
    // so the second only closes again.
    connect(m_control, &QTcpSocket::disconnected, this, &QFtp::onControlLost);
    connect(m_control, &QTcpSocket::errorOccurred, this, &QFtp::onControlLost);
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, &QFtp::onWatchdog);
}

QFtp::~QFtp()
{
    // Closes the sockets without a commandFinished, even for a running command.
    closeControl();
}

void QFtp::setTimeout(int ms)
{
    m_timeoutMs = qMax(1, ms);
}

// ---- the queue

int QFtp::connectToHost(const QString &host, quint16 port)
{
    Pending p;
    p.command = ConnectToHost;
    p.argument = host;
    p.port = port;
    return enqueue(p);
}

int QFtp::login(const QString &user, const QString &password)
{
    Pending p;
    p.command = Login;
    p.argument = user;
    p.secret = password;
    return enqueue(p);
}

int QFtp::cd(const QString &dir)
{
    Pending p;
    p.command = Cd;
    p.argument = dir;
    return enqueue(p);
}

int QFtp::list(const QString &dir)
{
    Pending p;
    p.command = List;
    p.argument = dir;
    return enqueue(p);
}

// The device is checked in start(), so it must be open for writing when the command's turn comes,
// not yet when it is queued. The transfer type is not read: files go as TYPE I.
int QFtp::get(const QString &file, QIODevice *dev, TransferType)
{
    Pending p;
    p.command = Get;
    p.argument = file;
    p.device = dev;
    return enqueue(p);
}

int QFtp::put(QIODevice *dev, const QString &file, TransferType)
{
    Pending p;
    p.command = Put;
    p.argument = file;
    p.device = dev;
    return enqueue(p);
}

int QFtp::enqueue(Pending pending)
{
    pending.id = m_nextId++;
    m_queue.append(pending);
    // Queued, so the caller has the id before any signal about the command. The call goes by name,
    // so startNext must stay a slot or invokable.
    QMetaObject::invokeMethod(this, "startNext", Qt::QueuedConnection);
    return pending.id;
}

QFtp::Command QFtp::currentCommand() const
{
    // m_running stays set while commandFinished is emitted, so a slot can still ask which command
    // ended.
    return m_running ? m_current.command : None;
}

int QFtp::currentId() const
{
    return m_running ? m_current.id : 0;
}

void QFtp::abort()
{
    // Waiting commands vanish without a commandFinished; only the running one reports, through
    // fail. Before the greeting has come there is no session worth keeping, so the connection goes
    // too.
    m_queue.clear();
    if (m_running && !m_finishing)
        fail(tr("Aborted"), m_step == Step::TcpConnect || m_step == Step::Greeting);
}

void QFtp::startNext()
{
    // Replies owed for an ended command come first.
    if (m_running || m_discard > 0 || m_queue.isEmpty())
        return;
    m_current = m_queue.takeFirst();
    m_running = true;
    m_finishing = false;
    m_failed = false;
    start();
}

void QFtp::start()
{
    m_gotPreliminary = false;
    m_gotFinal = false;
    m_dataDone = false;
    m_uploadClosing = false;
    m_done = 0;
    // -1 stands for an unknown total; the progress signal reports it as 0.
    m_total = -1;
    m_listLines.clear();

    const Pending &c = m_current;
    // A line break would end the command early and start another one.
    if (holdsLineBreak(c.argument) || holdsLineBreak(c.secret)) {
        fail(tr("The name holds a line break"));
        return;
    }
    if (c.command == ConnectToHost) {
        closeControl();
        // What the previous server could not do says nothing about the next one.
        m_noEpsv = false;
        m_step = Step::TcpConnect;
        touch();
        qCDebug(lcFtp) << "connecting to" << c.argument << c.port;
        m_control->connectToHost(c.argument, c.port);
        return;
    }
    if (!m_connected) {
        fail(tr("Not connected"));
        return;
    }
    switch (c.command) {
    case Login:
        m_step = Step::User;
        // The second text is what the log shows in place of the command.
        send("USER " + c.argument.toUtf8(), "USER ***");
        break;
    case Cd:
        m_step = Step::Cwd;
        send("CWD " + c.argument.toUtf8());
        break;
    case List:
        m_step = Step::Type;
        send("TYPE A");
        break;
    case Get:
        if (!c.device || !c.device->isWritable()) {
            fail(tr("The local file is not open for writing"));
            return;
        }
        m_step = Step::Type;
        send("TYPE I");
        break;
    case Put:
        if (!c.device || !c.device->isReadable()) {
            fail(tr("The local file is not open for reading"));
            return;
        }
        // Counts from the current position: a 1000-byte file positioned at 100 has a total of 900.
        m_total = c.device->isSequential() ? -1 : c.device->size() - c.device->pos();
        m_step = Step::Type;
        send("TYPE I");
        break;
    case None:
    case ConnectToHost:
        break;
    }
}

void QFtp::succeed()
{
    // The first result wins; later calls to succeed or fail for the same command do nothing.
    if (!m_running || m_finishing)
        return;
    m_failed = false;
    m_current.secret.clear();
    m_finishing = true;
    m_step = Step::Idle;
    if (m_discard == 0)
        m_watchdog.stop();
    // The result is delivered from the event loop, so a slot that deletes this object or queues
    // commands does not do so in the middle of a socket handler.
    QMetaObject::invokeMethod(this, "deliverFinished", Qt::QueuedConnection);
}

void QFtp::fail(const QString &reason, bool dropConnection)
{
    if (!m_running || m_finishing)
        return;
    m_failed = true;
    m_current.secret.clear();
    m_error = failureText(reason);
    qCInfo(lcFtp).noquote() << m_error;

    // Must be worked out before m_step is reset; it tells whether the server may still be busy
    // with the transfer and needs an ABOR.
    const bool transferInFlight = m_step == Step::Transfer && !m_gotFinal;
    closeData();
    if (dropConnection || !m_connected) {
        closeControl();
    } else if (m_awaiting > 0) {
        // The server still owes replies for this command; they are read and
        // dropped before the next command starts.
        if (transferInFlight)
            send("ABOR");
        // Read after send has counted the ABOR: a running RETR owes one final reply, ABOR a
        // second, so two are discarded.
        m_discard = m_awaiting;
    }
    // Commands queued behind a failed one are dropped and get no commandFinished of their own.
    m_queue.clear();
    m_finishing = true;
    m_step = Step::Idle;
    if (m_discard == 0)
        m_watchdog.stop();
    else
        m_watchdog.start(m_timeoutMs);
    QMetaObject::invokeMethod(this, "deliverFinished", Qt::QueuedConnection);
}

void QFtp::deliverFinished()
{
    if (!m_running || !m_finishing)
        return;
    // A slot may delete this object; the guard must be tested before any member is touched again.
    QPointer<QFtp> self(this);
    emit commandFinished(m_current.id, m_failed);
    if (!self)
        return;
    // Cleared only after the signal, so commands queued by a slot wait until this one is fully
    // over.
    m_running = false;
    m_finishing = false;
    m_current = Pending();
    startNext();
}

QString QFtp::failureText(const QString &reason) const
{
    switch (m_current.command) {
    case ConnectToHost:
        return tr("Connecting to host failed: %1").arg(reason);
    case Login:
        return tr("Login failed: %1").arg(reason);
    case Cd:
        return tr("Changing directory failed: %1").arg(reason);
    case List:
        return tr("Listing directory failed: %1").arg(reason);
    case Get:
        return tr("Downloading file failed: %1").arg(reason);
    case Put:
        return tr("Uploading file failed: %1").arg(reason);
    case None:
        break;
    }
    return reason;
}

// ---- control connection

void QFtp::send(const QByteArray &command, const QByteArray &logged)
{
    qCDebug(lcFtp).noquote() << "->" << QString::fromUtf8(logged.isEmpty() ? command : logged);
    m_control->write(command + "\r\n");
    // Each command is owed exactly one final reply, which onReply counts down.
    ++m_awaiting;
    touch();
}

void QFtp::onControlConnected()
{
    if (m_step != Step::TcpConnect)
        return;
    m_peer = m_control->peerAddress();
    m_step = Step::Greeting;
    // The greeting is a reply the server owes without having been asked.
    m_awaiting = 1;
    touch();
}

void QFtp::onControlReadyRead()
{
    while (m_control->bytesAvailable() > 0 && m_control->state() == QAbstractSocket::ConnectedState) {
        const QByteArray chunk = m_control->read(16 * 1024);
        QList<ftpwire::Reply> replies;
        const ftpwire::ReplyReader::Result result = m_replies.feed(chunk, &replies);
        for (const ftpwire::Reply &reply : qAsConst(replies)) {
            onReply(reply);
            // Handling a reply can close the connection, and the replies left from the same chunk
            // then belong to nothing.
            if (m_control->state() != QAbstractSocket::ConnectedState)
                return;
        }
        if (result != ftpwire::ReplyReader::Ok) {
            const QString why = result == ftpwire::ReplyReader::Overlong
                                    ? tr("The server sent a reply line longer than %1 bytes").arg(ftpwire::MaxLine)
                                    : tr("The server sent a malformed reply");
            if (m_running && !m_finishing)
                fail(why, true);
            else
                closeControl();
            return;
        }
    }
}

void QFtp::onControlLost()
{
    if (m_control->state() == QAbstractSocket::ConnectedState
        && m_control->error() != QAbstractSocket::RemoteHostClosedError)
        return; // a passing error of a connected socket (none expected)
    QString why = m_control->error() == QAbstractSocket::RemoteHostClosedError
                      ? tr("Connection closed by the server")
                      : m_control->errorString();
    if (m_running && !m_finishing)
        fail(why, true);
    else
        closeControl();
}

void QFtp::closeControl()
{
    closeData();
    {
        // abort() emits disconnected, which would otherwise lead back into onControlLost.
        const QSignalBlocker blocker(m_control);
        m_control->abort();
    }
    m_connected = false;
    m_awaiting = 0;
    m_discard = 0;
    m_replies.clear();
    // A running command keeps its time limit, since start() also closes an old connection on the
    // way to a new one.
    if (!m_running || m_finishing)
        m_watchdog.stop();
}

void QFtp::onReply(const ftpwire::Reply &reply)
{
    qCDebug(lcFtp).noquote() << "<-" << reply.code << reply.text.left(200);
    // A 1xx reply only announces a final one still to come, so it settles nothing.
    if (!reply.isPreliminary() && m_awaiting > 0)
        --m_awaiting;
    touch();
    if (m_discard > 0) {
        if (!reply.isPreliminary() && --m_discard == 0) {
            if (!m_running)
                m_watchdog.stop();
            // startNext turned away while replies were owed, so it has to be called again once the
            // last has come.
            QMetaObject::invokeMethod(this, "startNext", Qt::QueuedConnection);
        }
        return;
    }
    if (!m_running || m_finishing) {
        if (reply.code == 421) // the server is closing the connection
            closeControl();
        return;
    }
    onStepReply(reply);
}

void QFtp::onStepReply(const ftpwire::Reply &reply)
{
    const bool positive = reply.isPositive();
    if (reply.isPreliminary()) {
        if (m_step == Step::Transfer) {
            // Upload data waits for this 1xx reply, the server's word that it accepts the file;
            // pumpUpload does nothing before it.
            m_gotPreliminary = true;
            pumpUpload();
        }
        return;
    }
    switch (m_step) {
    case Step::Greeting:
        if (positive) {
            m_connected = true;
            succeed();
        } else {
            fail(reply.text, true);
        }
        break;
    case Step::User:
        // 331 asks for a password; a 2xx reply means that the user name alone was enough.
        if (reply.code == 331) {
            m_step = Step::Pass;
            send("PASS " + m_current.secret.toUtf8(), "PASS ***");
            m_current.secret.clear();
        } else if (reply.code >= 200 && reply.code < 300) {
            succeed();
        } else {
            fail(reply.text);
        }
        break;
    case Step::Pass:
    case Step::Cwd:
        if (reply.code >= 200 && reply.code < 300)
            succeed();
        else
            fail(reply.text);
        break;
    case Step::Type:
        if (!positive) {
            fail(reply.text);
        } else if (m_current.command == Get) {
            m_step = Step::Size;
            send("SIZE " + m_current.argument.toUtf8());
        } else {
            enterPassive();
        }
        break;
    case Step::Size:
        // Without a size the transfer runs with an unknown total.
        if (reply.code == 213)
            m_total = ftpwire::sizeReply(reply.text);
        enterPassive();
        break;
    case Step::Epsv:
        if (reply.code == 229 && ftpwire::epsvPort(reply.text) != 0) {
            openData(ftpwire::epsvPort(reply.text));
        } else if (reply.code >= 500 || reply.code == 229) {
            // Remembered for the rest of the connection, so later transfers go straight to PASV. A
            // 4xx reply to EPSV fails the command instead.
            m_noEpsv = true;
            m_step = Step::Pasv;
            send("PASV");
        } else {
            fail(reply.text);
        }
        break;
    case Step::Pasv:
        if (reply.code != 227)
            fail(reply.text);
        else if (ftpwire::pasvPort(reply.text) == 0)
            fail(tr("The passive-mode reply names no port"));
        else
            openData(ftpwire::pasvPort(reply.text));
        break;
    case Step::Transfer:
        if (reply.code >= 200 && reply.code < 300) {
            // The final reply and the end of the data may come in either order; checkTransferDone
            // waits for both.
            m_gotFinal = true;
            checkTransferDone();
        } else {
            fail(reply.text);
        }
        break;
    // No final reply is expected in these steps, so one that comes ends the command.
    case Step::DataConnect:
    case Step::TcpConnect:
    case Step::Idle:
        fail(reply.text.isEmpty() ? tr("Unexpected reply %1").arg(reply.code) : reply.text);
        break;
    }
}

// ---- data connection

void QFtp::enterPassive()
{
    if (!m_noEpsv) {
        m_step = Step::Epsv;
        send("EPSV");
    } else {
        m_step = Step::Pasv;
        send("PASV");
    }
}

void QFtp::openData(quint16 port)
{
    closeData();
    m_data = new QTcpSocket(this);
    m_data->setReadBufferSize(DataReadBuffer);
    connect(m_data, &QTcpSocket::connected, this, &QFtp::onDataConnected);
    connect(m_data, &QTcpSocket::readyRead, this, &QFtp::onDataReadyRead);
    connect(m_data, &QTcpSocket::disconnected, this, &QFtp::onDataClosed);
    connect(m_data, &QTcpSocket::errorOccurred, this, &QFtp::onDataError);
    // Each block sent makes room for more, which keeps an upload going and its time limit from
    // running out.
    connect(m_data, &QTcpSocket::bytesWritten, this, [this] {
        touch();
        pumpUpload();
    });
    m_step = Step::DataConnect;
    touch();
    m_data->connectToHost(m_peer, port);
}

void QFtp::closeData()
{
    if (!m_data)
        return;
    QTcpSocket *data = m_data;
    // Cleared and disconnected before abort(), so no handler acts on a dying socket. Deletion is
    // deferred because this may run inside one of that socket's own signals.
    m_data = nullptr;
    data->disconnect(this);
    data->abort();
    data->deleteLater();
}

void QFtp::onDataConnected()
{
    if (m_step != Step::DataConnect)
        return;
    // The transfer command goes out only once the data connection stands, and from here on
    // onDataReadyRead accepts data.
    m_step = Step::Transfer;
    const QByteArray name = m_current.argument.toUtf8();
    switch (m_current.command) {
    case List:
        send(name.isEmpty() ? QByteArray("LIST") : "LIST " + name);
        break;
    case Get:
        send("RETR " + name);
        break;
    case Put:
        send("STOR " + name);
        break;
    default:
        break;
    }
}

void QFtp::onDataReadyRead()
{
    if (m_step != Step::Transfer || !m_data)
        return;
    QPointer<QFtp> self(this);
    while (m_data && m_data->bytesAvailable() > 0) {
        const QByteArray chunk = m_data->read(Chunk);
        touch();
        if (m_current.command == List) {
            QList<QByteArray> lines;
            const bool fits = m_listLines.feed(chunk, &lines);
            const QDate today = QDate::currentDate();
            for (const QByteArray &line : qAsConst(lines)) {
                QUrlInfo info;
                if (ftpwire::parseListLine(line, today, &info)) {
                    emit listInfo(info);
                    // A slot may have deleted this object or aborted the command, so both are
                    // tested after each signal.
                    if (!self || m_step != Step::Transfer)
                        return;
                }
            }
            if (!fits) {
                fail(tr("The server sent a listing line longer than %1 bytes").arg(ftpwire::MaxLine));
                return;
            }
        } else if (m_current.command == Get) {
            QIODevice *dev = m_current.device;
            if (!dev) {
                fail(tr("The local file went away"));
                return;
            }
            // A short write counts as a failure, since going on would leave a gap in the file.
            if (dev->write(chunk) != chunk.size()) {
                fail(tr("Unable to write the local file: %1").arg(dev->errorString()));
                return;
            }
            m_done += chunk.size();
            // The total never falls below the amount done: with a SIZE of 1000 and 1200 bytes
            // received, both are reported as 1200.
            emit dataTransferProgress(m_done, m_total < 0 ? 0 : qMax(m_total, m_done));
            if (!self || m_step != Step::Transfer)
                return;
        }
    }
}

void QFtp::onDataClosed()
{
    if (!m_data || m_step != Step::Transfer)
        return;
    if (m_current.command == Put) {
        // In an upload this side closes first; a close before that means that the server broke
        // off.
        if (!m_uploadClosing) {
            fail(tr("The server closed the data connection"));
            return;
        }
    } else {
        // Bytes that came before the close may still be buffered and must be taken before the
        // transfer counts as complete.
        onDataReadyRead();
        if (!m_data || m_step != Step::Transfer)
            return;
        if (m_current.command == List) {
            // The last entry may lack its line end, so the unterminated rest is tried as a line
            // too.
            const QByteArray rest = m_listLines.takeRest();
            QUrlInfo info;
            if (!rest.isEmpty() && ftpwire::parseListLine(rest, QDate::currentDate(), &info)) {
                QPointer<QFtp> self(this);
                emit listInfo(info);
                if (!self || m_step != Step::Transfer)
                    return;
            }
        }
    }
    m_dataDone = true;
    checkTransferDone();
}

void QFtp::onDataError()
{
    // For a listing or download the server's close is the normal end; onDataClosed judges it.
    if (!m_data || m_data->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    if (m_step == Step::DataConnect || m_step == Step::Transfer)
        fail(tr("Data connection failed: %1").arg(m_data->errorString()));
}

void QFtp::pumpUpload()
{
    // Called both for the 1xx reply and for bytes written, so it checks for itself that everything
    // needed is in place.
    if (m_step != Step::Transfer || m_current.command != Put || !m_gotPreliminary || m_uploadClosing || !m_data
        || m_data->state() != QAbstractSocket::ConnectedState)
        return;
    QIODevice *dev = m_current.device;
    if (!dev) {
        fail(tr("The local file went away"));
        return;
    }
    QPointer<QFtp> self(this);
    QByteArray buffer(int(Chunk), Qt::Uninitialized);
    while (m_data && m_data->bytesToWrite() < UploadBacklog) {
        const qint64 n = dev->read(buffer.data(), Chunk);
        if (n < 0) {
            fail(tr("Unable to read the local file: %1").arg(dev->errorString()));
            return;
        }
        if (n == 0) {
            // A read of 0 bytes is taken as the end of the file. Closing is how the server learns
            // of it; disconnectFromHost first sends what is still queued, and onDataClosed then
            // sees the flag.
            m_uploadClosing = true;
            m_data->disconnectFromHost();
            return;
        }
        m_data->write(buffer.constData(), n);
        m_done += n;
        emit dataTransferProgress(m_done, m_total < 0 ? 0 : qMax(m_total, m_done));
        // A slot may run the event loop (a modal progress dialog does), and
        // with it this function again.
        if (!self || m_step != Step::Transfer || m_uploadClosing)
            return;
    }
}

void QFtp::checkTransferDone()
{
    if (m_gotFinal && m_dataDone) {
        closeData();
        succeed();
    }
}

// ---- time limits

void QFtp::touch()
{
    // Restarts the limit at each sign of progress, so it measures silence and not the length of a
    // transfer.
    if ((m_running && !m_finishing) || m_discard > 0)
        m_watchdog.start(m_timeoutMs);
}

void QFtp::onWatchdog()
{
    if (m_running && !m_finishing) {
        // The connection is dropped, because a late reply could no longer be matched to its
        // command.
        fail(tr("Connection timed out"), true);
    } else if (m_discard > 0) {
        qCInfo(lcFtp) << "no reply to an ended command; closing the connection";
        closeControl();
        QMetaObject::invokeMethod(this, "startNext", Qt::QueuedConnection);
    }
}
