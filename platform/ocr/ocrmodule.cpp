/*
 * Finds the shared library that holds the recognizer, opens it while the program runs and hands
 * back its recognizer in a wrapper that keeps the library open. modulePath() gives a path that
 * loadRecognizer() then checks, opens and asks for its entry point. A step that fails gives null
 * and closes what was opened.
 */
#include "ocrmodule.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace platform::ocr {

namespace {

// The module's recognizer, holding the module while it lives: the recognizer goes first.
class ModuleRecognizer final : public Recognizer {
public:
    ModuleRecognizer(std::shared_ptr<void> module, std::unique_ptr<Recognizer> inner)
        : m_module(std::move(module)), m_inner(std::move(inner)) {}

    bool start(const QString& languages) override { return m_inner->start(languages); }
    bool started() const override { return m_inner->started(); }
    void stop() override { m_inner->stop(); }
    std::optional<PointText> textAt(const QImage& picture, QPoint point,
                                    const std::function<bool()>& cancelled) override {
        return m_inner->textAt(picture, point, cancelled);
    }

private:
    // Members are destroyed in reverse order, so m_inner, whose destructor is code in the module,
    // goes before m_module can close it.
    std::shared_ptr<void> m_module;
    std::unique_ptr<Recognizer> m_inner;
};

QString dlReason() {
    const char* e = dlerror();
    return e != nullptr ? QString::fromLocal8Bit(e) : QStringLiteral("unknown");
}

} // namespace

QString modulePath() {
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (program.isEmpty() || !QDir::isAbsolutePath(program))
        return {};
    const QDir dir = QFileInfo(program).absoluteDir();
    const QString beside = dir.filePath(QStringLiteral(LUPE_OCR_MODULE_FILE));
    if (QFileInfo::exists(beside))
        return beside;
    // Not checked for existence here; loadRecognizer() reports a missing file with its path.
    return QDir::cleanPath(dir.filePath(QStringLiteral(LUPE_OCR_MODULE_INSTALLED)));
}

std::unique_ptr<Recognizer> loadRecognizer(const QString& path, const Tuning& tuning,
                                           QString* why) {
    const auto fail = [why](const QString& reason) {
        if (why != nullptr)
            *why = reason;
        return nullptr;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("the program's own place is not known"));
    // dlopen() would search the library directories for a name without a slash.
    if (!QDir::isAbsolutePath(path))
        return fail(path + QStringLiteral(" is no absolute path"));
    if (!QFileInfo::exists(path))
        return fail(path + QStringLiteral(" is missing"));
    dlerror();
    // RTLD_NOW makes unresolved functions fail here and not at a later call.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return fail(dlReason());
    // From here on a return that fails closes the module through this deleter.
    std::shared_ptr<void> module(handle, [](void* h) { dlclose(h); });
    const auto entry = reinterpret_cast<ModuleEntryFunction>(dlsym(handle, kModuleEntry));
    if (entry == nullptr)
        return fail(path + QStringLiteral(" has no entry point ") + QLatin1String(kModuleEntry));
    const ModuleEntry* e = entry();
    // The version is compared before `create` is touched, as another version may lay out the entry
    // differently; a null entry is reported as version 0.
    if (e == nullptr || e->version != kModuleVersion)
        return fail(path + QStringLiteral(" is of version %1, not %2")
                               .arg(e != nullptr ? e->version : 0)
                               .arg(kModuleVersion));
    std::unique_ptr<Recognizer> inner(e->create != nullptr ? e->create(tuning) : nullptr);
    if (!inner)
        return fail(path + QStringLiteral(" made no recognizer"));
    return std::make_unique<ModuleRecognizer>(std::move(module), std::move(inner));
}

} // namespace platform::ocr
