#pragma once

#include <QDBusMessage>
#include <QList>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// What programs on the accessibility bus send, taken apart only after its D-Bus signature has
// been checked: every other program is outside input, and a reply or signal of another shape is
// nothing (the caller treats the sender as one that answers wrongly).
namespace platform::atspi {

// An object on the accessibility bus: its program's bus name and its path.
struct ObjectRef {
    QString bus;
    QString path;
    bool operator==(const ObjectRef&) const = default;
};

// A rectangle as a program reports it: four 32-bit numbers, any of them.
struct RawRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// An event of org.a11y.atspi.Event.Object: its kind ("focused" for StateChanged), its two
// numbers, from the object that sent it (its sender's bus name and path).
struct Event {
    QString kind;
    int detail1 = 0;
    int detail2 = 0;
    ObjectRef source;
};

// A reply's arguments, where the message is a reply with exactly this signature.
bool isReply(const QDBusMessage& m, const char* signature);

std::optional<int> intReply(const QDBusMessage& m);            // "i"
std::optional<std::uint32_t> uintReply(const QDBusMessage& m); // "u"
std::optional<QString> stringReply(const QDBusMessage& m);     // "s"
// A property's value (org.freedesktop.DBus.Properties Get, "v") of the one type wanted.
std::optional<bool> boolProperty(const QDBusMessage& m);
std::optional<int> intProperty(const QDBusMessage& m);
std::optional<QString> stringProperty(const QDBusMessage& m);
// Component GetExtents "(iiii)" and Text GetCharacterExtents "iiii".
std::optional<RawRect> extentsReply(const QDBusMessage& m);
std::optional<RawRect> characterExtentsReply(const QDBusMessage& m);
// Accessible GetState "au": the state bits, as many words as the program sends (at most 4).
std::optional<std::vector<std::uint32_t>> stateReply(const QDBusMessage& m);
// Accessible GetChildren "a(so)", at most `limit` of them.
std::optional<std::vector<ObjectRef>> childrenReply(const QDBusMessage& m, int limit);

// Component GetAccessibleAtPoint "(so)": the accessible, or nothing where the reply names
// none (an empty path or AT-SPI's null object).
std::optional<ObjectRef> objectReply(const QDBusMessage& m);
// An object property such as Accessible Parent ("v" holding "(so)"), named as objectReply
// takes it.
std::optional<ObjectRef> objectProperty(const QDBusMessage& m);
// Text GetStringAtOffset "sii": the text and the offsets (in characters) where it starts and
// ends; nothing where they cannot be that text's (negative, reversed, or apart by more
// characters than it holds).
struct TextPart {
    QString text;
    int start = 0;
    int end = 0;
};
std::optional<TextPart> textPartReply(const QDBusMessage& m);

// A StateChanged or TextCaretMoved signal: "siiv" followed by the application's reference
// "(so)" or the properties "a{sv}" (at-spi2 2.46), or nothing more.
std::optional<Event> objectEvent(const QDBusMessage& m);
// The registry's ChildrenChanged on its root: whether a program came ("add") or went
// ("remove"), and which; the variant must hold a reference "(so)".
struct ChildChange {
    bool added = false;
    ObjectRef child;
};
std::optional<ChildChange> childrenChanged(const QDBusMessage& m);
// The bus's NameOwnerChanged "sss": the name that has lost its owner, where it did.
std::optional<QString> nameGone(const QDBusMessage& m);

// Whether a state word list holds a state (AT-SPI's numbering: FOCUSED 12, ...).
bool hasState(const std::vector<std::uint32_t>& states, int state);
constexpr int kStateActive = 1;
constexpr int kStateFocused = 12;
constexpr int kStateMultiLine = 17;
constexpr int kStateShowing = 25;
constexpr int kStateManagesDescendants = 31;

// A rectangle as large as a screen can be, or nothing where the numbers cannot be one: a size
// that is negative or zero in both directions, or beyond 1 << 16, or a corner beyond 1 << 24,
// so that scaling and adding can never overflow.
std::optional<QRect> plausible(const RawRect& r);

// A place a program reported as it can be shown: plausible, in device pixels at the program's
// scale, and on the screens (within its window where known; see platform::onScreens).
std::optional<QRect> shownPlace(const RawRect& r, double scale, const QList<QRect>& screens,
                                const std::optional<QRect>& window, bool whole);

} // namespace platform::atspi
