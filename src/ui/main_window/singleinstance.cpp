#include "main_window/singleinstance.h"

#include <QDir>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <array>
#include <utility>

namespace trovix {
namespace {

constexpr char kMagic[] = "trovix1";
constexpr char kTaken[] = "ok\n";
// A request is a short line; anything longer is no request of trovix's.
constexpr qsizetype kLongestLine = 1 << 20;

constexpr std::array<std::pair<InstanceRequest::Kind, const char*>, 5> kKinds = {{
    {InstanceRequest::Kind::Show, "show"},
    {InstanceRequest::Kind::Toggle, "toggle"},
    {InstanceRequest::Kind::Search, "search"},
    {InstanceRequest::Kind::Folder, "folder"},
    {InstanceRequest::Kind::Settings, "settings"},
}};

}  // namespace

QByteArray InstanceRequest::encode() const {
    QByteArray line = kMagic;
    for (const auto& [k, word] : kKinds)
        if (k == kind) line += QByteArray(" ") + word;
    // Base64, so that a text with blanks or line ends stays one field; an
    // empty field is "-".
    for (const QString* field : {&text, &tab}) {
        const QByteArray bytes = field->toUtf8().toBase64();
        line += ' ' + (bytes.isEmpty() ? QByteArray("-") : bytes);
    }
    return line + '\n';
}

std::optional<InstanceRequest> InstanceRequest::decode(QByteArray line) {
    if (line.endsWith('\n')) line.chop(1);
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() != 4 || fields[0] != kMagic) return std::nullopt;
    InstanceRequest request;
    bool known = false;
    for (const auto& [k, word] : kKinds) {
        if (fields[1] != word) continue;
        request.kind = k;
        known = true;
    }
    if (!known) return std::nullopt;
    QString* texts[] = {&request.text, &request.tab};
    for (int i = 0; i < 2; ++i) {
        const QByteArray& field = fields[2 + i];
        if (field == "-") continue;
        if (field.isEmpty()) return std::nullopt;
        const auto decoded = QByteArray::fromBase64Encoding(field, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        *texts[i] = QString::fromUtf8(*decoded);
    }
    return request;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > kLongestLine) socket->abort();
                    return;
                }
                const auto request = InstanceRequest::decode(socket->readLine(kLongestLine));
                if (!request) {
                    socket->abort();
                    return;
                }
                // Taken first: the caller ends as soon as it reads this.
                socket->write(kTaken);
                socket->flush();
                socket->disconnectFromServer();
                emit requested(*request);
            });
        }
    });
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::deliver(const QString& name, const InstanceRequest& request, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(request.encode());
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(timeoutMs)) answer += socket.readAll();
    return answer.startsWith(kTaken);
}

bool SingleInstance::listen(const QString& name) {
    // Two starts at once take turns: a listen would replace the socket of
    // one that listens already (Qt renames a new socket into place).
    const QString lockFile =
        (QDir::isAbsolutePath(name) ? name : QDir::temp().filePath(name)) + QStringLiteral(".lock");
    QLockFile lock(lockFile);
    if (!lock.tryLock(3000)) return false;
    // Someone answers on the name: a trovix that runs. Else a name that
    // is there was left behind by a crashed one, and it is taken over.
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(1000)) return false;
    }
    QLocalServer::removeServer(name);
    return server_->listen(name);
}

QString SingleInstance::name() const { return server_->fullServerName(); }

}  // namespace trovix
