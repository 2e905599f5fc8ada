// What reading aloud hands the speech server: the words from the one at the pointer on, each
// after its mark, and the language as the server names it.
#include "platform/speech.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;

using Words = std::vector<std::pair<int, int>>;
Q_DECLARE_METATYPE(Words)

class TestSpeech : public QObject {
    Q_OBJECT
private slots:
    void words_data();
    void words();
    void marks();
    void languages();
    void silentServer();
};

void TestSpeech::words_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<Words>("want");
    const QString t = QStringLiteral("Ein  Wort\tund\nnoch eins ");
    QTest::newRow("from the start")
        << t << 0 << Words{{0, 3}, {5, 9}, {10, 13}, {14, 18}, {19, 23}};
    QTest::newRow("inside a word: from its start")
        << t << 7 << Words{{5, 9}, {10, 13}, {14, 18}, {19, 23}};
    QTest::newRow("at a word's end") << t << 8 << Words{{5, 9}, {10, 13}, {14, 18}, {19, 23}};
    QTest::newRow("between words: the next")
        << t << 4 << Words{{5, 9}, {10, 13}, {14, 18}, {19, 23}};
    QTest::newRow("the last word") << t << 21 << Words{{19, 23}};
    QTest::newRow("past the end") << t << 99 << Words{};
    QTest::newRow("before the start")
        << t << -5 << Words{{0, 3}, {5, 9}, {10, 13}, {14, 18}, {19, 23}};
    QTest::newRow("only spaces") << QStringLiteral("   ") << 1 << Words{};
    QTest::newRow("empty") << QString() << 0 << Words{};
}

void TestSpeech::words() {
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(Words, want);
    QCOMPARE(wordsFrom(text, from), want);
}

// Each word after its mark, the text escaped; the marks read back, and nothing else taken for
// one.
void TestSpeech::marks() {
    const QString t = QStringLiteral("a<b & \"c\" d");
    const QByteArray ssml = markedSsml(t, wordsFrom(t, 0), 7);
    QCOMPARE(ssml, QByteArray("<speak><mark name=\"7_0\"/>a&lt;b <mark name=\"7_1\"/>&amp; "
                              "<mark name=\"7_2\"/>&quot;c&quot; <mark name=\"7_3\"/>d </speak>"));
    QCOMPARE(markOf("7_3"), std::make_optional(std::make_pair(7, 3)));
    for (const char* wrong : {"", "7", "7_", "_3", "a_b", "7_-1", "7_3_1"})
        QVERIFY2(!markOf(wrong), wrong);
    QVERIFY(!markOf(nullptr));
}

void TestSpeech::languages() {
    const std::pair<const char*, const char*> cases[] = {
        {"de", "de"}, {"de_DE", "de"},    {"de-DE", "de"}, {"en_GB.UTF-8", "en"},
        {"EN", "en"}, {"sr@latin", "sr"}, {"C", ""},       {"POSIX", ""},
        {"", ""},     {"C.UTF-8", ""},    {"d", ""},       {"de1", ""},
    };
    for (const auto& [name, want] : cases)
        QVERIFY2(speechLanguage(QString::fromLatin1(name)) == QLatin1String(want), name);
}

// A speech server that takes the connection and never answers: reading tells once that it
// cannot be reached, and the speaker still goes (the program still quits) without waiting for
// the server.
void TestSpeech::silentServer() {
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("speechd.sock")).toUtf8();
    // Listens and never accepts: connections wait in the backlog, what they send is never read.
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(server >= 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    QVERIFY(static_cast<std::size_t>(path.size()) < sizeof addr.sun_path);
    std::copy(path.begin(), path.end(), addr.sun_path);
    QVERIFY(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    QVERIFY(listen(server, 8) == 0);
    qputenv("SPEECHD_ADDRESS", "unix_socket:" + path);
    installSpeaker(nullptr);
    Speaker& s = speaker();
    if (!s.available())
        QSKIP("built without speech-dispatcher");
    QSignalSpy failed(&s, &Speaker::failed);
    s.read(QStringLiteral("Ein Satz zum Lesen."), 0, QStringLiteral("de"));
    QVERIFY(s.reading());
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 25000);
    QVERIFY(!s.reading());
    s.read(QStringLiteral("Noch einer."), 0, QString()); // told once, not again
    s.stop();
    QTest::qWait(200);
    QCOMPARE(failed.size(), 1);
    installSpeaker(nullptr); // must not wait for the server
    qunsetenv("SPEECHD_ADDRESS");
    close(server);
}

QTEST_GUILESS_MAIN(TestSpeech)
#include "test_speech.moc"
