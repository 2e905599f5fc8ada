#pragma once

#include <stdexcept>
#include <string>

// The failure type of the component library. Handlers raise it (or anything derived from
// std::exception); the application's dispatch catches it and shows it.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
