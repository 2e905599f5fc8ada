// Form descriptions read when the window is created, through Qt's .ui loader. The program's own
// descriptions are compiled in; this reads the ones given with TForm::overrideDescription (tests
// load broken or altered descriptions), so only what calls that links Qt's loader.

#include "controls.h"
#include "exception.h"
#include "form.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QUiLoader>
#include <QXmlStreamReader>

namespace {

QHash<QString, QByteArray>& given() {
    static QHash<QString, QByteArray> map;
    return map;
}

// Creates the library's own controls by class name; the root of the description is the form
// being loaded itself.
class FormLoader final : public QUiLoader {
public:
    explicit FormLoader(TForm* form) : m_form(form) {}

    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        if (!m_rootDone) {
            m_rootDone = true;
            m_form->setObjectName(name);
            return m_form;
        }
        QWidget* w = createControl(className, parent);
        if (w == nullptr)
            return QUiLoader::createWidget(className, parent, name);
        w->setObjectName(name);
        return w;
    }

private:
    TForm* m_form;
    bool m_rootDone = false;
};

} // namespace

void TForm::overrideDescription(const QString& name, const QByteArray& ui) {
    if (ui.isNull())
        given().remove(name);
    else
        given().insert(name, ui);
    s_givenReader = &TForm::readGiven;
}

bool TForm::readGiven(TForm* form) {
    const auto it = given().constFind(form->m_name);
    if (it == given().cend())
        return false;
    QByteArray ui = *it;
    QXmlStreamReader xml(ui);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name() == QLatin1String("tabstop"))
            form->m_tabStops << xml.readElementText();
    QBuffer buffer(&ui);
    buffer.open(QIODevice::ReadOnly);
    // The loader would load every Designer plugin installed (Qt Quick's among them) only to
    // look for custom widgets; the forms use none, so it gets no plugin paths to search.
    const QStringList libraryPaths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    FormLoader loader(form);
    QCoreApplication::setLibraryPaths(libraryPaths);
    // A property the loader cannot set raises only once the loader has returned.
    SetterFailures failures;
    QWidget* root = loader.load(&buffer, nullptr);
    failures.raiseKept();
    if (root != form)
        throw Exception("Die Formularbeschreibung \"" + form->m_name.toStdString() +
                        "\" kann nicht geladen werden: " + loader.errorString().toStdString());
    return true;
}
