/*
 * Turns raw D-Bus messages into typed values, with an empty optional for whatever does not fit.
 * Each reader first compares the message's type and signature, and only then indexes or streams
 * its arguments, because those accesses rely on the shape being right. Compound values arrive as a
 * QDBusArgument and are read in order through the helpers at the top; basic ones are converted
 * directly. Nothing is kept between calls. The geometry functions at the end take numbers already
 * read and bound them before any arithmetic.
 */
#include "atspireply.h"

#include "platform/focus.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace platform::atspi {

namespace {

// The one value of a reply whose signature has been checked.
QVariant only(const QDBusMessage& m) {
    const QVariantList args = m.arguments();
    // The caller's signature check names one complete type, so one argument is expected; any other
    // count gives an invalid QVariant instead of an out-of-range access.
    return args.size() == 1 ? args.constFirst() : QVariant();
}

// A property's value, where it is of type T.
template <class T> std::optional<T> property(const QDBusMessage& m) {
    if (!isReply(m, "v"))
        return std::nullopt;
    const QVariant v = only(m).value<QDBusVariant>().variant();
    // The type must match exactly, since QVariant would otherwise convert: a number asked for as a
    // QString would come back as its digits.
    if (v.metaType() != QMetaType::fromType<T>())
        return std::nullopt;
    return v.value<T>();
}

// A QDBusArgument of exactly this signature.
std::optional<QDBusArgument> argumentOf(const QVariant& v, const char* signature) {
    // A value that Qt has already turned into another type cannot be streamed, so it counts as
    // nothing.
    if (v.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    auto arg = v.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String(signature))
        return std::nullopt;
    return arg;
}

// Reads one "(so)" at the argument's current position and moves past it, which is what lets
// childrenReply call it once per element. The caller must have checked the signature.
ObjectRef reference(const QDBusArgument& arg) {
    ObjectRef r;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> r.bus >> path;
    arg.endStructure();
    r.path = path.path();
    return r;
}

// A reference that names an object: not empty, not AT-SPI's null object.
std::optional<ObjectRef> named(const ObjectRef& o) {
    if (o.bus.isEmpty() || o.path.isEmpty() || o.path == QLatin1String("/org/a11y/atspi/null"))
        return std::nullopt;
    return o;
}

// The shape of org.a11y.atspi.Event.Object's signals, old and new.
bool isObjectSignal(const QDBusMessage& m) {
    const QString sig = m.signature();
    return m.type() == QDBusMessage::SignalMessage &&
           (sig == QLatin1String("siiv") || sig == QLatin1String("siiv(so)") ||
            sig == QLatin1String("siiva{sv}"));
}

} // namespace

bool isReply(const QDBusMessage& m, const char* signature) {
    return m.type() == QDBusMessage::ReplyMessage && m.signature() == QLatin1String(signature);
}

std::optional<int> intReply(const QDBusMessage& m) {
    if (!isReply(m, "i"))
        return std::nullopt;
    return only(m).toInt();
}

std::optional<std::uint32_t> uintReply(const QDBusMessage& m) {
    if (!isReply(m, "u"))
        return std::nullopt;
    return only(m).toUInt();
}

std::optional<QString> stringReply(const QDBusMessage& m) {
    if (!isReply(m, "s"))
        return std::nullopt;
    return only(m).toString();
}

std::optional<bool> boolProperty(const QDBusMessage& m) {
    return property<bool>(m);
}

std::optional<int> intProperty(const QDBusMessage& m) {
    return property<int>(m);
}

std::optional<QString> stringProperty(const QDBusMessage& m) {
    return property<QString>(m);
}

std::optional<RawRect> extentsReply(const QDBusMessage& m) {
    if (!isReply(m, "(iiii)"))
        return std::nullopt;
    const auto arg = argumentOf(only(m), "(iiii)");
    if (!arg)
        return std::nullopt;
    RawRect r;
    arg->beginStructure();
    *arg >> r.x >> r.y >> r.width >> r.height;
    arg->endStructure();
    return r;
}

std::optional<RawRect> characterExtentsReply(const QDBusMessage& m) {
    if (!isReply(m, "iiii"))
        return std::nullopt;
    // Here the four numbers are separate arguments, not one structure as in extentsReply; the
    // signature guarantees that indexes 0 to 3 exist.
    const QVariantList a = m.arguments();
    return RawRect{a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()};
}

std::optional<std::vector<std::uint32_t>> stateReply(const QDBusMessage& m) {
    if (!isReply(m, "au"))
        return std::nullopt;
    const auto arg = argumentOf(only(m), "au");
    if (!arg)
        return std::nullopt;
    std::vector<std::uint32_t> words;
    arg->beginArray();
    while (!arg->atEnd()) {
        // Words past the fourth are still read, then dropped: reading is what moves the argument
        // towards atEnd(), so skipping it would keep the loop from ending.
        std::uint32_t w = 0;
        *arg >> w;
        if (words.size() < 4)
            words.push_back(w);
    }
    arg->endArray();
    return words;
}

std::optional<std::vector<ObjectRef>> childrenReply(const QDBusMessage& m, int limit) {
    if (!isReply(m, "a(so)"))
        return std::nullopt;
    const auto arg = argumentOf(only(m), "a(so)");
    if (!arg)
        return std::nullopt;
    std::vector<ObjectRef> children;
    arg->beginArray();
    // References are kept as sent, without the check in named(), so an entry may be the null
    // object. A limit of 0 gives an empty list, which differs from no answer.
    while (!arg->atEnd() && static_cast<int>(children.size()) < limit)
        children.push_back(reference(*arg));
    // What is beyond the limit is left unread.
    arg->endArray();
    return children;
}

std::optional<ObjectRef> objectReply(const QDBusMessage& m) {
    if (!isReply(m, "(so)"))
        return std::nullopt;
    const auto arg = argumentOf(only(m), "(so)");
    if (!arg)
        return std::nullopt;
    return named(reference(*arg));
}

std::optional<ObjectRef> objectProperty(const QDBusMessage& m) {
    if (!isReply(m, "v"))
        return std::nullopt;
    const auto arg = argumentOf(only(m).value<QDBusVariant>().variant(), "(so)");
    if (!arg)
        return std::nullopt;
    return named(reference(*arg));
}

std::optional<TextPart> textPartReply(const QDBusMessage& m) {
    if (!isReply(m, "sii"))
        return std::nullopt;
    const QVariantList a = m.arguments();
    TextPart t{a[0].toString(), a[1].toInt(), a[2].toInt()};
    // Characters, as the bus counts them (a pair of surrogates is one); no copy of a long text.
    qsizetype characters = t.text.size();
    // For an "a", one surrogate pair and a "b", size() is 4; the pair at index 1 lowers the count
    // to 3, and the extra ++i steps over its second half.
    for (qsizetype i = 0; i + 1 < t.text.size(); ++i)
        if (t.text.at(i).isHighSurrogate() && t.text.at(i + 1).isLowSurrogate())
            --characters, ++i;
    // The order matters: once both offsets are known to be non-negative and in order, the
    // subtraction cannot overflow. With 3 characters, 5 to 8 passes and 5 to 9 does not; a range
    // shorter than the text is accepted.
    if (t.start < 0 || t.end < t.start || t.end - t.start > characters)
        return std::nullopt;
    return t;
}

std::optional<Event> objectEvent(const QDBusMessage& m) {
    if (!isObjectSignal(m))
        return std::nullopt;
    const QVariantList a = m.arguments();
    Event e;
    e.kind = a[0].toString();
    e.detail1 = a[1].toInt();
    e.detail2 = a[2].toInt();
    // The source comes from the message's own sender and path; the reference that may follow in
    // "siiv(so)" is not used.
    e.source = {m.service(), m.path()};
    return e;
}

std::optional<ChildChange> childrenChanged(const QDBusMessage& m) {
    if (!isObjectSignal(m))
        return std::nullopt;
    const QVariantList a = m.arguments();
    const QString what = a[0].toString();
    if (what != QLatin1String("add") && what != QLatin1String("remove"))
        return std::nullopt;
    // The signature only says that a variant is there, so what it holds needs its own check.
    const auto child = argumentOf(a[3].value<QDBusVariant>().variant(), "(so)");
    if (!child)
        return std::nullopt;
    return ChildChange{what == QLatin1String("add"), reference(*child)};
}

std::optional<QString> nameGone(const QDBusMessage& m) {
    if (m.type() != QDBusMessage::SignalMessage || m.signature() != QLatin1String("sss"))
        return std::nullopt;
    const QVariantList a = m.arguments();
    // The arguments are the name, its old owner and its new one; a new owner means the name was
    // taken or handed over, not lost.
    if (!a[2].toString().isEmpty())
        return std::nullopt;
    return a[0].toString();
}

bool hasState(const std::vector<std::uint32_t>& states, int state) {
    // Each word holds 32 states, lowest bit first: state 12 is bit 12 of word 0, state 33 would be
    // bit 1 of word 1. A list too short for the state reads as not set. The state must not be
    // negative.
    const auto word = static_cast<std::size_t>(state / 32);
    return word < states.size() && (states[word] >> (state % 32) & 1U) != 0;
}

std::optional<QRect> plausible(const RawRect& r) {
    constexpr std::int32_t kCorner = 1 << 24;
    constexpr std::int32_t kSize = 1 << 16;
    // Zero in one direction alone passes, so a rectangle 0 wide and 20 high is kept; callers that
    // need an area must test isEmpty() themselves.
    if (r.width < 0 || r.height < 0 || (r.width == 0 && r.height == 0))
        return std::nullopt;
    // The limits themselves are allowed. The furthest edge is then about 16777216 + 65536 =
    // 16842752, far inside an int. Both signs are compared separately because negating the lowest
    // 32-bit number would overflow.
    if (r.width > kSize || r.height > kSize || r.x > kCorner || r.x < -kCorner || r.y > kCorner ||
        r.y < -kCorner)
        return std::nullopt;
    return QRect(r.x, r.y, r.width, r.height);
}

std::optional<QRect> shownPlace(const RawRect& r, double scale, const QList<QRect>& screens,
                                const std::optional<QRect>& window, bool whole) {
    // Bounded before scaling, so toDevicePixels is not given a program's unchecked numbers.
    const std::optional<QRect> logical = plausible(r);
    if (!logical)
        return std::nullopt;
    return onScreens(toDevicePixels(*logical, scale), screens, window, whole);
}

} // namespace platform::atspi
