/*
 * Reads text aloud in a loop of signals: readAt() finds the text at a point, readFrom() hands it
 * to the speaker, each word begun is marked in the large text or has its place on the screen asked
 * for, and the end of a paragraph asks for the next one. m_text holds the paragraph in progress;
 * while it is empty, word, place and next-paragraph signals start nothing. The flags beside it let
 * an answer count only while one is awaited.
 */
#include "readaloud.h"

#include "largetextview.h"

#include "components/application.h"
#include "components/exception.h"
#include "platform/speech.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcReadAloud, "lupe.reading.aloud", QtWarningMsg)

namespace {
// How far the point may be from the one the large text shows, for its text to be read.
constexpr int kNear = 4;
} // namespace

ReadAloud::ReadAloud(QObject* parent, LargeTextView* large, std::function<void(QRect)> wordShown,
                     std::function<void()> started)
    : QObject(parent), m_large(large), m_wordShown(std::move(wordShown)),
      m_started(std::move(started)) {}

bool ReadAloud::available() const {
    return platform::speaker().available() && platform::textReader().available();
}

// Ask only after available() said no: with both services there, this would still name the bus.
QString ReadAloud::unavailableReason() const {
    if (!platform::speaker().available())
        return platform::speaker().unavailableReason();
    return QCoreApplication::translate(
        "Lupe", "Der Bus der Barrierefreiheit (AT-SPI) ist nicht erreichbar. Ohne ihn kann "
                "Lupe keinen Text lesen.");
}

void ReadAloud::readAt(QPoint point) {
    qCDebug(lcReadAloud) << "read at" << point << "speech" << platform::speaker().available()
                         << "text" << platform::textReader().available();
    if (!available())
        return;
    listen();
    if (m_started)
        m_started();
    // The distance is the sum of both axes: an offset of (3, 1) gives 4 and uses the shown text,
    // (3, 2) gives 5 and asks anew.
    if (m_large->isOn() && m_large->text() &&
        (m_large->text()->point - point).manhattanLength() <= kNear) {
        readFrom(*m_large->text(), m_large->text()->wordStart);
        return;
    }
    // Asked once, for this point.
    m_asked = point;
    connect(&platform::textReader(), &platform::TextReader::answered, this, &ReadAloud::answered,
            Qt::UniqueConnection);
    platform::textReader().ask(point);
}

void ReadAloud::answered(QPoint point, const std::optional<platform::PointText>& text) {
    // A later readAt() overwrites m_asked, so the answer for an earlier, different point is
    // dropped here.
    if (!m_asked || point != *m_asked)
        return;
    m_asked.reset();
    disconnect(&platform::textReader(), &platform::TextReader::answered, this,
               &ReadAloud::answered);
    qCDebug(lcReadAloud) << "text to read at" << point << ":" << bool(text);
    if (text)
        readFrom(*text, text->wordStart);
}

void ReadAloud::listen() {
    // Connected once, at the first reading: nothing is asked or told before.
    platform::Speaker& s = platform::speaker();
    connect(&s, &platform::Speaker::wordStarted, this, &ReadAloud::wordStarted,
            Qt::UniqueConnection);
    connect(&s, &platform::Speaker::finished, this, &ReadAloud::finished, Qt::UniqueConnection);
    connect(&s, &platform::Speaker::failed, this, &ReadAloud::failed, Qt::UniqueConnection);
    platform::TextReader& r = platform::textReader();
    connect(&r, &platform::TextReader::followed, this, &ReadAloud::followed, Qt::UniqueConnection);
    connect(&r, &platform::TextReader::placed, this, &ReadAloud::placed, Qt::UniqueConnection);
}

// `text` may be the very object in m_text, as stepRate() passes it, so m_text must not be reset
// before the speaker has the text.
void ReadAloud::readFrom(const platform::PointText& text, int from) {
    m_text = text;
    m_word = from;
    m_nextAsked = false;
    m_placeAsked = false;
    platform::speaker().setRate(m_rate);
    platform::speaker().read(text.text, from, text.language);
}

// The state is emptied before the speaker stops: a finished signal that follows finds no m_text
// and asks for no further paragraph.
void ReadAloud::stop() {
    m_asked.reset();
    m_text.reset();
    m_nextAsked = false;
    m_placeAsked = false;
    platform::speaker().stop();
}

void ReadAloud::stepRate(int step) {
    m_rate = std::clamp(m_rate + step * platform::Speaker::kRateStep, platform::Speaker::kRateMin,
                        platform::Speaker::kRateMax);
    // Heard at once: the reading goes on from the word being read.
    if (m_text && platform::speaker().reading())
        readFrom(*m_text, m_word);
    else
        platform::speaker().setRate(m_rate);
}

void ReadAloud::wordStarted(int start, int end) {
    if (!m_text)
        return;
    m_word = start;
    const auto& shown = m_large->text();
    // `start` and `end` count within m_text, so they would mark the wrong characters if the large
    // text showed another paragraph.
    if (m_large->isOn() && shown && shown->text == m_text->text) {
        m_large->markWord(start, end);
        return;
    }
    // The picture shows: where the word is, for the view to follow it.
    if (m_wordShown) {
        m_placeAsked = true;
        platform::textReader().askPlace(*m_text, start, end);
    }
}

void ReadAloud::placed(QRect where) {
    if (m_text && std::exchange(m_placeAsked, false) && m_wordShown)
        m_wordShown(where);
}

void ReadAloud::finished() {
    // The paragraph is read: on with the next one.
    if (!m_text)
        return;
    // Set before asking, so that even an answer given within the call is accepted.
    m_nextAsked = true;
    platform::textReader().askNext(*m_text);
}

void ReadAloud::followed(const std::optional<platform::PointText>& next) {
    // The exchange comes first, so the flag is cleared even when the reading has ended.
    if (!std::exchange(m_nextAsked, false) || !m_text)
        return;
    if (!next) {
        m_text.reset(); // the text ends here
        return;
    }
    // The large text that showed the paragraph read shows the next one.
    const auto& shown = m_large->text();
    // This must run before readFrom() replaces m_text, which is still the old paragraph here;
    // afterwards the words of the next one find their text shown.
    if (m_large->isOn() && shown && shown->text == m_text->text)
        m_large->show(*next);
    readFrom(*next, 0);
}

void ReadAloud::failed(const QString& why) {
    m_text.reset();
    // Only the first failure is told; later ones just end the reading.
    if (std::exchange(m_failTold, true) || Application == nullptr)
        return;
    Application->HandleException(
        Exception(QCoreApplication::translate("Lupe", "Die Sprachausgabe (speech-dispatcher) "
                                                      "ist nicht erreichbar: %1")
                      .arg(why)
                      .toStdString()));
}
