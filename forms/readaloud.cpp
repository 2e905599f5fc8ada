#include "readaloud.h"

#include "largetextview.h"

#include "components/application.h"
#include "components/exception.h"
#include "platform/speech.h"

#include <QCoreApplication>

#include <algorithm>

namespace {
// How far the point may be from the one the large text shows, for its text to be read.
constexpr int kNear = 4;
} // namespace

ReadAloud::ReadAloud(QObject* parent, LargeTextView* large) : QObject(parent), m_large(large) {}

bool ReadAloud::available() const {
    return platform::speaker().available() && platform::textReader().available();
}

QString ReadAloud::unavailableReason() const {
    if (!platform::speaker().available())
        return platform::speaker().unavailableReason();
    return QCoreApplication::translate(
        "Lupe", "Der Bus der Barrierefreiheit (AT-SPI) ist nicht erreichbar. Ohne ihn kann "
                "Lupe keinen Text lesen.");
}

void ReadAloud::readAt(QPoint point) {
    if (!available())
        return;
    platform::Speaker& s = platform::speaker();
    connect(&s, &platform::Speaker::wordStarted, this, &ReadAloud::wordStarted,
            Qt::UniqueConnection);
    connect(&s, &platform::Speaker::failed, this, &ReadAloud::failed, Qt::UniqueConnection);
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
    if (!m_asked || point != *m_asked)
        return;
    m_asked.reset();
    disconnect(&platform::textReader(), &platform::TextReader::answered, this,
               &ReadAloud::answered);
    if (text)
        readFrom(*text, text->wordStart);
}

void ReadAloud::readFrom(const platform::PointText& text, int from) {
    m_text = text;
    m_word = from;
    platform::speaker().setRate(m_rate);
    platform::speaker().read(text.text, from, text.language);
}

void ReadAloud::stop() {
    m_asked.reset();
    m_text.reset();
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
    m_word = start;
    const auto& shown = m_large->text();
    if (m_text && shown && shown->text == m_text->text)
        m_large->markWord(start, end);
}

void ReadAloud::failed(const QString& why) {
    m_text.reset();
    if (std::exchange(m_failTold, true) || Application == nullptr)
        return;
    Application->HandleException(
        Exception(QCoreApplication::translate("Lupe", "Die Sprachausgabe (speech-dispatcher) "
                                                      "ist nicht erreichbar: %1")
                      .arg(why)
                      .toStdString()));
}
