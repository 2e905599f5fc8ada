// What the accessibility client takes from other programs: places on the screens only, and
// replies and signals only in the shape asked for. The shapes come over a real D-Bus connection
// (peer to peer, no bus daemon), from a small server that answers each question as the case
// says, as a hostile program would.
#include "platform/atspi/atspireply.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServer>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTest>

#include <climits>
#include <functional>

using namespace platform::atspi;

namespace {

using Maker = std::function<QVariantList()>;

// Answers every call with the arguments that the case named by the method gives.
class Answers final : public QDBusVirtualObject {
public:
    // Keyed by method name alone; the maker runs when the call arrives, so each call gets freshly
    // built arguments.
    QHash<QString, Maker> replies;

    QString introspect(const QString&) const override { return {}; }
    // Path and interface are not looked at. A method without an entry gets an error reply, which
    // the error case relies on.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
        const auto it = replies.constFind(m.member());
        if (it == replies.constEnd())
            c.send(
                m.createErrorReply(QStringLiteral("org.example.Error.No"), QStringLiteral("no")));
        else
            c.send(m.createReply((*it)()));
        // True tells QtDBus that the call is dealt with, so it sends no error of its own.
        return true;
    }
};

// Packs the numbers into one D-Bus structure with as many int32 fields as the list has: four give
// (iiii), two give (ii).
QVariant rect(const QList<int>& v) {
    QDBusArgument a;
    a.beginStructure();
    for (int i : v)
        a << i;
    a.endStructure();
    return QVariant::fromValue(a);
}

// An object's reference, and (with a string where the path belongs) one in the wrong shape.
template <class Path> struct AnyRef {
    // The type of `path` alone decides the signature: (so) with an object path, (ss) with a
    // string.
    QString bus;
    Path path;
};
using Ref = AnyRef<QDBusObjectPath>;
using StringRef = AnyRef<QString>;
// QtDBus calls this when it marshals a registered type; the structure calls make the two fields
// one argument instead of two.
template <class Path> QDBusArgument& operator<<(QDBusArgument& a, const AnyRef<Path>& r) {
    a.beginStructure();
    a << r.bus << r.path;
    a.endStructure();
    return a;
}
// Registration needs this reader beside the writer, and the fields must be read in the order they
// were written.
template <class Path> const QDBusArgument& operator>>(const QDBusArgument& a, AnyRef<Path>& r) {
    a.beginStructure();
    a >> r.bus >> r.path;
    a.endStructure();
    return a;
}

// Gives n references as one array, a(so) or a(ss). The bus names count up from :1.0, so a test can
// tell by the name which element it got.
QVariant refs(int n, bool asStrings) {
    QList<Ref> list;
    QList<StringRef> strings;
    for (int i = 0; i < n; ++i) {
        list.append({QStringLiteral(":1.%1").arg(i), QDBusObjectPath(QStringLiteral("/p"))});
        strings.append({QStringLiteral(":1.%1").arg(i), QStringLiteral("/p")});
    }
    return asStrings ? QVariant::fromValue(strings) : QVariant::fromValue(list);
}

// Makes the value travel as a D-Bus variant, the way a property's value does, instead of as its
// bare type.
QVariant variantOf(const QVariant& v) {
    return QVariant::fromValue(QDBusVariant(v));
}

QVariant reference() {
    return QVariant::fromValue(Ref{QStringLiteral(":1.5"), QDBusObjectPath(QStringLiteral("/o"))});
}

} // namespace

// The macro has to stand at global scope, outside the unnamed namespace that holds the types.
Q_DECLARE_METATYPE(Ref)
Q_DECLARE_METATYPE(StringRef)

Q_DECLARE_METATYPE(std::optional<QRect>)

class TestAtspi : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this once before the test functions; if a check in it fails, they are not run.
    void initTestCase();
    void placesOnTheScreens_data();
    void placesOnTheScreens();
    void repliesOnlyInTheirShape();
    void signalsOnlyInTheirShape();

public slots:
    // Kept out of the private slots, which QTest runs as tests. It must stay a slot, since the
    // D-Bus connection finds it by its name and signature.
    void signalArrived(const QDBusMessage& m) { m_signals.append(m); }

private:
    QDBusMessage ask(const QString& member);

    // Has to outlive initTestCase, as the tests go on talking over the connection it accepted.
    std::unique_ptr<QDBusServer> m_server;
    Answers m_answers;
    // Empty until the client has connected; signals are sent from this end.
    std::optional<QDBusConnection> m_serverSide;
    // Signals received by the client end; cleared before each one sent, so index 0 is the latest.
    QList<QDBusMessage> m_signals;
};

// Builds the link that the reply and signal tests share: register the types, start the server,
// connect the client, wait for the server's end, then subscribe to the test signal.
void TestAtspi::initTestCase() {
    // QtDBus can marshal these types only once they are registered, so this comes before any reply
    // is made.
    qDBusRegisterMetaType<QList<uint>>();
    qDBusRegisterMetaType<Ref>();
    qDBusRegisterMetaType<StringRef>();
    qDBusRegisterMetaType<QList<Ref>>();
    qDBusRegisterMetaType<QList<StringRef>>();
    // Listens on a socket with a name of its own under /tmp; address() below gives the full
    // address for the client.
    m_server = std::make_unique<QDBusServer>(QStringLiteral("unix:tmpdir=/tmp"));
    QVERIFY(m_server->isConnected());
    // Has to be set before the client connects, as it governs how that connection is let in.
    m_server->setAnonymousAuthenticationAllowed(true);
    connect(m_server.get(), &QDBusServer::newConnection, this, [this](const QDBusConnection& c) {
        // The copy keeps the accepted connection open after the handler returns. SubPath lets the
        // object at / answer for every path below it, such as the /x that ask() calls.
        m_serverSide = c;
        m_serverSide->registerVirtualObject(QStringLiteral("/"), &m_answers,
                                            QDBusConnection::SubPath);
    });
    // The local variable may go: the connection stays registered as "client", and later code gets
    // it again by that name.
    const QDBusConnection client =
        QDBusConnection::connectToPeer(m_server->address(), QStringLiteral("client"));
    QVERIFY2(client.isConnected(), qPrintable(client.lastError().message()));
    // The server reports its connection through the event loop, so this wait must run it. Without
    // the wait m_serverSide could still be empty when a signal is to be sent.
    QTRY_VERIFY(m_serverSide.has_value());
    // The service is empty because a peer connection has no bus names. Path, interface and member
    // must match those of the signals built in signalsOnlyInTheirShape.
    QVERIFY(QDBusConnection(QStringLiteral("client"))
                .connect(QString(), QStringLiteral("/e"), QStringLiteral("org.example.T"),
                         QStringLiteral("Ev"), this, SLOT(signalArrived(QDBusMessage))));
}

// Calls a method of m_answers and returns whatever came back, an error reply included. If the wait
// itself runs out, the result is an empty message of invalid type.
QDBusMessage TestAtspi::ask(const QString& member) {
    QDBusMessage call = QDBusMessage::createMethodCall(QString(), QStringLiteral("/x"),
                                                       QStringLiteral("org.example.T"), member);
    // The call is asynchronous because the answering object lives in this same thread: a blocking
    // call would stop the event loop that has to run handleMessage.
    QDBusPendingCallWatcher w(QDBusConnection(QStringLiteral("client")).asyncCall(call, 2000));
    // Waits longer than the call's own 2000 ms limit, so an unanswered call ends as an error reply
    // first.
    if (!QTest::qWaitFor([&] { return w.isFinished(); }, 3000))
        return {};
    return w.reply();
}

// Two screens side by side, the right one higher. Places come as the program's int32 numbers;
// a caret must lie on one screen, a field is cut to the screen that shows most of it.
void TestAtspi::placesOnTheScreens_data() {
    // x, y, width and height, in that order, before scaling.
    QTest::addColumn<QList<int>>("raw");
    QTest::addColumn<double>("scale");
    // True for a caret, which must fit on one screen entirely; false for a field, which may be
    // cut.
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QRect>("window");
    QTest::addColumn<std::optional<QRect>>("want");
    const std::optional<QRect> none;
    // A null rectangle stands for "no window"; the test turns it into nullopt.
    const QRect noWindow;
    // A width of 0 is a valid caret as long as it has a height.
    QTest::newRow("caret on the left screen") << QList<int>{100, 100, 0, 16} << 1.0 << true
                                              << noWindow << std::optional(QRect(100, 100, 0, 16));
    QTest::newRow("caret on the right screen")
        << QList<int>{1500, 1050, 8, 16} << 1.0 << true << noWindow
        << std::optional(QRect(1500, 1050, 8, 16));
    // Inside the rectangle around both screens but on neither: the left one ends at y 1024, the
    // right one begins at x 1280.
    QTest::newRow("caret below the left screen, beside the right one")
        << QList<int>{300, 1040, 8, 16} << 1.0 << true << noWindow << none;
    QTest::newRow("1e9") << QList<int>{1000000000, 1000000000, 200, 24} << 1.0 << false << noWindow
                         << none;
    // x + width would be 4294967294, more than an int holds; a wrapped sum must not pass for a
    // place on a screen.
    QTest::newRow("INT_MAX everywhere")
        << QList<int>{INT_MAX, INT_MAX, INT_MAX, INT_MAX} << 1.0 << false << noWindow << none;
    QTest::newRow("INT_MIN corner")
        << QList<int>{INT_MIN, INT_MIN, 200, 24} << 1.0 << true << noWindow << none;
    // The raw x fits an int, but scaled it is 2147483637 * 2 = 4294967274, which does not.
    QTest::newRow("near INT_MAX, scaled")
        << QList<int>{INT_MAX - 10, 300, 200, 24} << 2.0 << true << noWindow << none;
    // The right screen spans x 1280 to 3199, so 3250 lies past it.
    QTest::newRow("right of every screen")
        << QList<int>{3250, 300, 200, 24} << 1.0 << false << noWindow << none;
    // Under the left screen, which ends at 1024; the field reaches only to x 500, short of the
    // right screen.
    QTest::newRow("below every screen")
        << QList<int>{300, 1100, 200, 24} << 1.0 << false << noWindow << none;
    // The corner is on the left screen and a field may be cut, yet a size like this is refused,
    // not trimmed.
    QTest::newRow("size 1e9") << QList<int>{100, 100, 1000000000, 1000000000} << 1.0 << false
                              << noWindow << none;
    QTest::newRow("zero size") << QList<int>{100, 100, 0, 0} << 1.0 << false << noWindow << none;
    QTest::newRow("negative size")
        << QList<int>{100, 100, -5, 16} << 1.0 << true << noWindow << none;
    // Of x 1200 to 1399, 80 pixels are on the left screen and 120 on the right, so the right part
    // is the one kept.
    QTest::newRow("field across both screens: the larger part")
        << QList<int>{1200, 100, 200, 24} << 1.0 << false << noWindow
        << std::optional(QRect(1280, 100, 120, 24));
    // 1276 + 8 = 1284 passes the edge at 1280, and a caret is not cut.
    QTest::newRow("caret across both screens")
        << QList<int>{1276, 100, 8, 16} << 1.0 << true << noWindow << none;
    // The scale applies to position and size alike.
    QTest::newRow("scaled onto the screen") << QList<int>{100, 100, 8, 16} << 2.0 << true
                                            << noWindow << std::optional(QRect(200, 200, 16, 32));
    // Unscaled it would be on the left screen. Scaled, the corner is (1400, 1200), just under the
    // right screen, whose last row is 1199.
    QTest::newRow("scaled off the screen")
        << QList<int>{700, 600, 8, 16} << 2.0 << true << noWindow << none;
    // On the left screen, but the window ends at 400 both ways.
    QTest::newRow("caret outside its window")
        << QList<int>{500, 500, 8, 16} << 1.0 << true << QRect(0, 0, 400, 400) << none;
    // The field would reach x 500; the window ends at 400, which leaves 100 of its 200 pixels.
    QTest::newRow("field cut to its window")
        << QList<int>{300, 100, 200, 24} << 1.0 << false << QRect(0, 0, 400, 400)
        << std::optional(QRect(300, 100, 100, 24));
}

void TestAtspi::placesOnTheScreens() {
    QFETCH(QList<int>, raw);
    QFETCH(double, scale);
    QFETCH(bool, whole);
    QFETCH(QRect, window);
    QFETCH(std::optional<QRect>, want);
    // These bounds are what the rows are worked out from: x 0 to 1279 and y 0 to 1023 on the left,
    // x 1280 to 3199 and y 0 to 1199 on the right.
    const QList<QRect> screens{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1200)};
    const RawRect r{raw[0], raw[1], raw[2], raw[3]};
    const auto got = shownPlace(r, scale, screens,
                                window.isNull() ? std::nullopt : std::optional(window), whole);
    QCOMPARE(got, want);
}

// Each reply is taken only in its own shape; an error answer is nothing.
void TestAtspi::repliesOnlyInTheirShape() {
    // Most entries have a near twin that differs in one respect, such as a structure against bare
    // numbers, so that a refusal can be put down to that difference.
    m_answers.replies = {
        {QStringLiteral("Extents"),
         [] {
             return QVariantList{rect({1, 2, 3, 4})};
         }},
        {QStringLiteral("ShortExtents"),
         [] {
             return QVariantList{rect({1, 2})};
         }},
        {QStringLiteral("FlatExtents"),
         [] {
             return QVariantList{1, 2, 3, 4};
         }},
        {QStringLiteral("State"),
         [] {
             // Two 32-bit words; bit 12 of the first is the state the test looks for as
             // kStateFocused.
             return QVariantList{QVariant::fromValue(QList<uint>{1U << 12, 0})};
         }},
        {QStringLiteral("StateAsStrings"),
         [] { return QVariantList{QStringList{QStringLiteral("focused")}}; }},
        {QStringLiteral("Children"), [] { return QVariantList{refs(5, false)}; }},
        {QStringLiteral("ChildrenAsStrings"), [] { return QVariantList{refs(5, true)}; }},
        {QStringLiteral("IntProperty"), [] { return QVariantList{variantOf(7)}; }},
        {QStringLiteral("BareInt"), [] { return QVariantList{7}; }},
        {QStringLiteral("AtPoint"), [] { return QVariantList{reference()}; }},
        {QStringLiteral("Parent"), [] { return QVariantList{variantOf(reference())}; }},
        {QStringLiteral("AtPointNull"),
         [] {
             return QVariantList{QVariant::fromValue(Ref{
                 QStringLiteral(":1.5"), QDBusObjectPath(QStringLiteral("/org/a11y/atspi/null"))})};
         }},
        {QStringLiteral("AtPointString"),
         [] {
             return QVariantList{
                 QVariant::fromValue(StringRef{QStringLiteral(":1.5"), QStringLiteral("/o")})};
         }},
        // Offsets count characters: the emoji is one, though two UTF-16 units.
        {QStringLiteral("Part"),
         [] {
             // Three characters in four UTF-16 units: 13 - 10 = 3 agrees with the characters only.
             return QVariantList{QString::fromUtf8("a\U0001F600b"), 10, 13};
         }},
        {QStringLiteral("PartReversed"),
         [] {
             return QVariantList{QStringLiteral("abc"), 13, 10};
         }},
        {QStringLiteral("PartTooLong"),
         [] {
             // The offsets claim five characters where the text has two.
             return QVariantList{QStringLiteral("ab"), 0, 5};
         }},
        {QStringLiteral("PartNegative"),
         [] {
             // The length agrees, 0 - -2 = 2, so only the negative start can be the ground for
             // refusal.
             return QVariantList{QStringLiteral("ab"), -2, 0};
         }},
        {QStringLiteral("PartUnsigned"),
         [] {
             // Offsets and length agree; only the type, uint32 instead of int32, is wrong.
             return QVariantList{QStringLiteral("ab"), 0u, 2u};
         }},
        {QStringLiteral("TwoStrings"),
         [] {
             return QVariantList{QStringLiteral("a"), QStringLiteral("b")};
         }},
    };
    const auto ok = [this](const char* member) { return ask(QLatin1String(member)); };

    QDBusMessage m = ok("Extents");
    QVERIFY(extentsReply(m).has_value());
    QCOMPARE(extentsReply(m)->width, 3);
    // The same four numbers inside a structure are not the flat shape that characterExtentsReply
    // takes.
    QVERIFY(!characterExtentsReply(m));
    QVERIFY(!stateReply(m) && !intReply(m) && !childrenReply(m, 10));

    QVERIFY(!extentsReply(ok("ShortExtents")));
    m = ok("FlatExtents");
    QVERIFY(!extentsReply(m));
    QCOMPARE(characterExtentsReply(m)->height, 4);

    m = ok("State");
    QVERIFY(stateReply(m) && hasState(*stateReply(m), kStateFocused));
    QVERIFY(!hasState(*stateReply(m), kStateShowing));
    QVERIFY(!stateReply(ok("StateAsStrings")));

    m = ok("Children");
    QCOMPARE(childrenReply(m, 10)->size(), 5u);
    // The second argument is an upper limit: the list is cut to it, not refused.
    QCOMPARE(childrenReply(m, 3)->size(), 3u); // no more than asked for
    QCOMPARE(childrenReply(m, 10)->at(2),
             (ObjectRef{QStringLiteral(":1.2"), QStringLiteral("/p")}));
    QVERIFY(!childrenReply(ok("ChildrenAsStrings"), 10));

    QCOMPARE(objectReply(ok("AtPoint")), (ObjectRef{QStringLiteral(":1.5"), QStringLiteral("/o")}));
    QVERIFY(!objectReply(ok("AtPointNull"))); // AT-SPI's "none here"
    QVERIFY(!objectReply(ok("AtPointString")));
    // A list of references is not taken for a single one.
    QVERIFY(!objectReply(ok("Children")));
    // Accessible Parent: a property that holds a reference, nothing else.
    QCOMPARE(objectProperty(ok("Parent")),
             (ObjectRef{QStringLiteral(":1.5"), QStringLiteral("/o")}));
    QVERIFY(!objectProperty(ok("AtPoint")) && !objectProperty(ok("IntProperty")));
    // objectReply does not open a variant; only objectProperty does.
    QVERIFY(!objectReply(ok("Parent")));

    const auto part = textPartReply(ok("Part"));
    QVERIFY(part.has_value());
    QCOMPARE(part->start, 10);
    QCOMPARE(part->end, 13);
    for (const char* wrong :
         {"PartReversed", "PartTooLong", "PartNegative", "PartUnsigned", "TwoStrings"})
        QVERIFY2(!textPartReply(ok(wrong)), wrong);

    m = ok("IntProperty");
    QCOMPARE(intProperty(m), 7);
    QVERIFY(!boolProperty(m) && !stringProperty(m));
    QVERIFY(!intProperty(ok("BareInt")));
    // The same 7 is an intReply when bare and an intProperty when in a variant, and the line above
    // shows that the two do not mix.
    QCOMPARE(intReply(ok("BareInt")), 7);
    // A first argument of the right type is not enough when a second one follows.
    QVERIFY(!stringReply(ok("TwoStrings")));

    m = ok("Unknown"); // an error answer
    // Tells an error answer from the invalid message that ask() returns when its wait runs out.
    QCOMPARE(m.type(), QDBusMessage::ErrorMessage);
    QVERIFY(!extentsReply(m) && !stateReply(m) && !intProperty(m) && !stringReply(m));
}

// The events, the registry's news of programs and the bus's news of names, each only in its
// own shape.
void TestAtspi::signalsOnlyInTheirShape() {
    // Each signal in turn, named for what it holds.
    const auto send = [this](const char*, const QVariantList& args) {
        QDBusMessage s = QDBusMessage::createSignal(
            QStringLiteral("/e"), QStringLiteral("org.example.T"), QStringLiteral("Ev"));
        s.setArguments(args);
        // Cleared before sending, so that the count of 1 below can only come from this signal.
        m_signals.clear();
        m_serverSide->send(s);
        // Delivery needs the event loop, which this wait runs until the signal is there.
        QTRY_COMPARE(m_signals.size(), 1);
    };
    const QVariantMap props;
    // The full shape of an event: a string, two int32 numbers, a variant and a map of properties.
    send("New", {QStringLiteral("focused"), 1, 0, variantOf(0), props});
    const auto e = objectEvent(m_signals[0]);
    QVERIFY(e.has_value());
    QCOMPARE(e->kind, QStringLiteral("focused"));
    QCOMPARE(e->detail1, 1);
    // The source path is that of the signal itself, not one of its arguments.
    QCOMPARE(e->source.path, QStringLiteral("/e"));
    // A reference in the fifth place instead of the map is accepted too.
    send("Old", {QStringLiteral("focused"), 1, 0, variantOf(0), reference()});
    QVERIFY(objectEvent(m_signals[0]).has_value());
    send("Short", {QStringLiteral("focused"), 1, 0});
    QVERIFY(!objectEvent(m_signals[0]));
    // The first detail is the text "1" where an int32 belongs.
    send("Strings", {QStringLiteral("focused"), QStringLiteral("1"), 0, variantOf(0)});
    QVERIFY(!objectEvent(m_signals[0]));

    send("Added", {QStringLiteral("add"), 0, 0, variantOf(reference()), props});
    const auto added = childrenChanged(m_signals[0]);
    QVERIFY(added && added->added);
    QCOMPARE(added->child.bus, QStringLiteral(":1.5"));
    // The variant holds a bare bus name instead of a reference, so there is no child to report.
    send("AddedString", {QStringLiteral("add"), 0, 0, variantOf(QStringLiteral(":1.5")), props});
    QVERIFY(!childrenChanged(m_signals[0]));
    // The same arguments with "remove" are still a valid change, with `added` false.
    send("Removed", {QStringLiteral("remove"), 0, 0, variantOf(reference()), props});
    QVERIFY(childrenChanged(m_signals[0]) && !childrenChanged(m_signals[0])->added);

    // Three strings, as in the bus's NameOwnerChanged: the name, its old owner and its new owner.
    send("Gone", {QStringLiteral(":1.9"), QStringLiteral(":1.9"), QString()});
    QCOMPARE(nameGone(m_signals[0]), QStringLiteral(":1.9"));
    // Here the third string names a new owner, so the name was taken, not given up.
    send("Owned", {QStringLiteral("org.x"), QString(), QStringLiteral(":1.9")});
    QVERIFY(!nameGone(m_signals[0]));
    send("GoneShort", {QStringLiteral(":1.9"), QString()});
    QVERIFY(!nameGone(m_signals[0]));
}

// The D-Bus waits need an application's event loop but no window system, so a QCoreApplication is
// enough.
QTEST_GUILESS_MAIN(TestAtspi)

#include "test_atspi.moc"
