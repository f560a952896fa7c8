#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

class QLocalServer;

namespace trovix {

// What a start of trovix asks of the window: of its own, or of the one that
// runs already for the same folder of files.
struct InstanceRequest {
    enum class Kind { Show, Toggle, Search, Folder, Settings };
    Kind kind = Kind::Show;
    QString text;  // Search: the text; Folder: the folder's absolute path
    QString tab;   // Search: the tab's name; empty for the tab in front

    bool operator==(const InstanceRequest&) const = default;

    // One line of the local socket's protocol, and back; nothing for a line
    // that is not one.
    //   {Search, "tax 2024", "Docs"} -> "trovix1 search dGF4IDIwMjQ= RG9jcw==\n"
    [[nodiscard]] QByteArray encode() const;
    [[nodiscard]] static std::optional<InstanceRequest> decode(QByteArray line);
};

// SingleInstance keeps one trovix window per folder of files: the first
// start listens on a local socket named after the folder
// (platform.h: instanceServerName), a later one hands its request over the
// socket (deliver) and ends. Qt's QLocalSocket: a Unix domain socket, a
// named pipe on Windows. UI thread only.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands request to the trovix that listens on name and waits (at most
    // timeoutMs) for it to take it: true when it did. Needs no
    // QCoreApplication, so a start asks before it makes its window.
    [[nodiscard]] static bool deliver(const QString& name, const InstanceRequest& request, int timeoutMs = 3000);

    // Listens on name, for this user only. A name left by a trovix that
    // ended without closing it (a crash) is taken over; false when another
    // trovix listens on it, or it cannot be had.
    [[nodiscard]] bool listen(const QString& name);
    [[nodiscard]] QString name() const;

signals:
    // Another start asked for request.
    void requested(const trovix::InstanceRequest& request);

private:
    QLocalServer* server_;
};

}  // namespace trovix
