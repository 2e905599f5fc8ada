#pragma once

#include <stdexcept>
#include <string>

// The failure type of the component library. Handlers raise it (or anything derived from
// std::exception); the application's dispatch catches it and shows it.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A property's setter failed: raises e, or keeps it while a form description is being loaded.
void setterFailed(const Exception& e);

// Runs the work of a property's setter. What it raises propagates, except while a form
// description is being loaded: Qt's loader sets the properties from its own frames, which a
// failure must not unwind, so the first failure is kept (the property stays as it was) and the
// loading window raises it once the loader has returned.
template <class F> void settingProperty(F&& work) {
    try {
        work();
    } catch (const Exception& e) {
        setterFailed(e);
    }
}

// While one lives, failures of property setters are kept instead of raised.
class SetterFailures {
public:
    SetterFailures();
    ~SetterFailures();
    SetterFailures(const SetterFailures&) = delete;
    SetterFailures& operator=(const SetterFailures&) = delete;

    // Raises the first failure kept since this one began, if any.
    void raiseKept();

private:
    SetterFailures* m_outer;
    std::string m_first;
    bool m_failed = false;

    friend void setterFailed(const Exception& e);
};
