// The address by which a file is handed to the desktop's handler keeps every
// byte of its path, also bytes that are not UTF-8.
#include "platform.h"

#include <QDir>
#include <QUrl>
#include <QtTest>
#include <string>

namespace {

class PlatformTest : public QObject {
    Q_OBJECT

private slots:
#ifdef _WIN32
    void localFileUrlKeepsEveryByte() {
        QSKIP("Windows hands files to cmd's start by their paths (wincmd), not by file:// addresses");
    }
#else
    void localFileUrlKeepsEveryByte_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("url");
        QTest::newRow("plain") << QByteArray("/data/a.txt") << QByteArray("file:///data/a.txt");
        QTest::newRow("Latin-1") << QByteArray("/cv/r\xE9sum\xE9 1.txt") << QByteArray("file:///cv/r%E9sum%E9%201.txt");
        QTest::newRow("UTF-8") << QByteArray("/caf\xC3\xA9/%#?.txt") << QByteArray("file:///caf%C3%A9/%25%23%3F.txt");
        QTest::newRow("relative") << QByteArray("docs/a.txt")
                                  << ("file://" + QUrl::toPercentEncoding(QDir::currentPath().toUtf8(), "/") +
                                      "/docs/a.txt");
    }

    void localFileUrlKeepsEveryByte() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, url);
        const std::string got = trovix::localFileUrl(path.toStdString());
        QCOMPARE(QByteArray::fromStdString(got), url);
        // What the desktop's handler is given: the same bytes, through QUrl.
        const QUrl parsed = QUrl::fromEncoded(url, QUrl::StrictMode);
        QVERIFY(parsed.isValid());
        QCOMPARE(parsed.toEncoded(), url);
        QVERIFY(parsed.isLocalFile());
    }
#endif
};

}  // namespace

QTEST_APPLESS_MAIN(PlatformTest)
#include "platform_test.moc"
