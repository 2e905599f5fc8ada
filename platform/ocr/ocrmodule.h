#pragma once

#include "recognizer.h"

#include <QString>

#include <memory>

namespace platform::ocr {

// Where the program's text recognition module is: next to the program itself (its build
// tree), else in the program's own library directory, both found from the program's file as
// the kernel tells it, never from the working directory or the environment. Empty where the
// program's file cannot be told (deleted while it runs, as an update does).
QString modulePath();

// A recognizer from the module at `path` (an absolute path; no search), loaded locally and
// kept loaded while a recognizer made by it lives. Nothing, with the reason in `why`, where the
// module is not there, does not load, lacks its entry point or is of another version.
std::unique_ptr<Recognizer> loadRecognizer(const QString& path, const Tuning& tuning, QString* why);

} // namespace platform::ocr
